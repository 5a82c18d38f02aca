#pragma once
// Whether a connection reaches a nutrition database: open it, read the
// origins (tblherkunft), close it. The connection dialog's "Verbindung
// testen" and the command "--check-connection" use it; neither writes.

#include <functional>
#include <string>

class TADOConnection;

// The number of rows of tblherkunft on an open connection. Raises
// EApplicationError "Die Datenbank enthält die Nährwerttabellen nicht
// (tblherkunft ist nicht lesbar): " + the engine's reason, which it holds.
int CountOrigins(TADOConnection& connection);

// Opens a connection on the string, read-only ("Mode=Read": an embedded
// database's file stays as it was), waiting at most loginTimeout seconds for
// it (keepWaiting as TADOConnection::OnConnectWait), CountOrigins, closes it.
// Raises EApplicationError "Die Verbindung mit der Datenbank konnte nicht
// aufgebaut werden: " + the engine's reason, or the one of CountOrigins.
int CheckNutritionDatabase(const std::string& connectionString, int loginTimeout = 15,
                           const std::function<bool()>& keepWaiting = {});

// "Verbindung erfolgreich (N Herkünfte)", "(1 Herkunft)" for one.
std::string ConnectionSuccessText(int origins);

// True when the command line holds the entry "check-connection".
bool CheckConnectionRequested();
// Checks the connection that the [DATA] switches of every source configure:
// prints ConnectionSuccessText and returns 0, or prints the German failure
// with its reason to standard error and returns 2. Never prints the user or
// the password, in the clear or decrypted.
int RunCheckConnection(int& argc, char** argv);
