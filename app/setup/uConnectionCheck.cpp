/*
 * Tries a connection from end to end and turns the outcome into one line of German text.
 * RunCheckConnection builds the string from the [DATA] switches, CheckNutritionDatabase opens it
 * on a connection of its own, and CountOrigins proves that the tables can be read. Both steps wrap
 * the engine's error in a sentence of their own, and the command passes that text through Masked
 * before printing it. The switches must be loaded first, which main.cpp does with
 * SetCommandLineArguments and StartFrameworkCore.
 */
#include "uConnectionCheck.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <vector>

#include "uADODB.h"
#include "uAnsi.h"
#include "uCommandLine.h"
#include "uDBExtenderParam.h"
#include "uError.h"

namespace {

const char* const kConnectionFailed =
    "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden: ";

// The values of the user and password items, for masking: a server may name
// the user in its refusal.
std::vector<std::string> SecretValues(const std::vector<std::string>& items) {
  // An item is a whole entry such as Password=geheim, while a server's message names only the
  // value, so geheim alone is collected. An empty value is left out: it would turn each '' in a
  // message into '***'.
  std::vector<std::string> values;
  for (const std::string& item : items)
    for (const TConnectionItem& parsed : ParseConnectionString(item))
      if (!parsed.Value.empty()) values.push_back(parsed.Value);
  return values;
}

std::string Masked(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    // The quoted forms matter for values under four characters: a user sa is masked in 'sa', yet
    // the same letters inside Versand stay readable. From four characters on, the bare replacement
    // below would cover them too.
    text = StringReplaceAll(text, "'" + s + "'", "'***'");
    text = StringReplaceAll(text, "\"" + s + "\"", "\"***\"");
    // Bare only when long enough not to hit ordinary words.
    if (s.size() >= 4) text = StringReplaceAll(text, s, "***");
  }
  return text;
}

}  // namespace

int CountOrigins(TADOConnection& connection) {
  try {
    TADOConnection::TResultSet result;
    connection.OpenResultSet("select count(*) from tblherkunft", result);
    // The test keeps front() off an empty vector. Zero origins is a success, not an error: the
    // tables are there but hold no origin yet.
    if (result.Rows.empty() || result.Rows.front().empty()) return 0;
    return static_cast<int>(result.Rows.front().front().AsInt64());
  } catch (const std::exception& e) {
    RaiseError(&e,
               "Die Datenbank enth\xE4lt die N\xE4hrwerttabellen nicht (tblherkunft ist nicht "
               "lesbar): " +
                   std::string(e.what()));
  }
}

int CheckNutritionDatabase(const std::string& connectionString, int loginTimeout,
                           const std::function<bool()>& keepWaiting) {
  TADOConnection connection;
  connection.SetLoginPrompt(false);
  connection.SetLoginTimeout(loginTimeout);
  connection.OnConnectWait = keepWaiting;
  // A check leaves an embedded database's file as it was (ADO's read-only mode).
  connection.SetConnectionString(connectionString + ";Mode=Read");
  try {
    connection.Open();
  } catch (const std::exception& e) {
    RaiseError(&e, kConnectionFailed + std::string(e.what()));
  }
  const int origins = CountOrigins(connection);
  connection.Close();
  return origins;
}

std::string ConnectionSuccessText(int origins) {
  return "Verbindung erfolgreich (" + IntToStr(origins) +
         (origins == 1 ? " Herkunft)" : " Herk\xFCnfte)");
}

bool CheckConnectionRequested() {
  for (const std::string& entry : CommandLineEntries())
    if (AnsiSameText(Trim(entry), "check-connection")) return true;
  return false;
}

int RunCheckConnection(int& argc, char** argv) {
  // The database drivers are Qt plugins.
  QCoreApplication app(argc, argv);
  std::vector<std::string> secrets;
  try {
    const std::string connectionString =
        TDBExtenderParam::ConnectionStringOfSection("DATA", &secrets);
    int origins = 0;
    // This inner handler adds no introduction because CheckNutritionDatabase has already put a
    // German sentence in front. The outer one, reached when the connection string cannot be built,
    // adds kConnectionFailed itself.
    try {
      origins =
          CheckNutritionDatabase(connectionString, TDBExtenderParam::LoginTimeoutOfSection("DATA"));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", AnsiToUtf8(Masked(e.what(), SecretValues(secrets))).c_str());
      return 2;
    }
    std::fprintf(stdout, "%s\n", AnsiToUtf8(ConnectionSuccessText(origins)).c_str());
    return 0;
  } catch (const std::exception& e) {
    // UserCrypt or PasswordCrypt that cannot be decrypted.
    std::fprintf(stderr, "%s\n", AnsiToUtf8(kConnectionFailed + std::string(e.what())).c_str());
    return 2;
  }
}
