#pragma once
// Where a connection's password is kept: in the desktop's keyring (Secret
// Service) where the session has one, the settings then holding only
// PasswordStore=keyring; else obfuscated (PasswordCrypt) in the per-user
// settings, as the connection dialog always stored it. The dialog and the
// command "--store-password" place passwords the same way.

#include <string>

#include "uSecretStore.h"

class TCryptDecrypt;

// What the dialog and the command say when there is no keyring.
extern const char* const kNoKeyringText;

struct TPasswordPlacement {
  bool Keyring = false;
  std::string PasswordStore;  // "keyring", or empty
  std::string PasswordCrypt;  // the obfuscated item "Password=...", empty in the keyring
  std::string Text;           // where it went, for the user
  std::string Refusal;        // why a keyring that was there did not take it
};

// Stores the password (Windows-1252) in the keyring under key, or, when no
// keyring takes it, obfuscates it with crypt. Raises nothing for a missing
// keyring; Text then is kNoKeyringText, after the service's reason when one
// was there and refused.
TPasswordPlacement PlacePassword(const TSecretKey& key, const std::string& password,
                                 TCryptDecrypt& crypt);

// True when the command line holds the entry "store-password".
bool StorePasswordRequested();
// Reads a password from standard input and places it for the user, server
// and database the [DATA] switches configure; writes the per-user settings
// and prints where it went. 0, or 2 with a German reason on stderr.
int RunStorePassword();
