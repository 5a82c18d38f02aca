#pragma once
// Passwords where the desktop keeps them: the Secret Service of the session
// (GNOME Keyring, KWallet, KeePassXC), under the service name "importdgepc"
// and the attributes server, database and user. Text is Windows-1252 on this
// side and UTF-8 in the keyring.

#include <optional>
#include <string>

struct TSecretKey {
  std::string Server;
  std::string Database;
  std::string User;
};

// The service name the items are stored under.
extern const char* const kSecretServiceName;

// True when a Secret Service answers on the session bus. Without a session
// bus (cron, a service) this is false at once.
bool SecretServiceAvailable();

// Stores or replaces the password of the key. Raises Exception with the
// service's reason (German lead) when it cannot be stored.
void SecretStorePassword(const TSecretKey& key, const std::string& password);

// The stored password of the key; nullopt when none is stored. Raises
// Exception when the service cannot be asked.
std::optional<std::string> SecretLookupPassword(const TSecretKey& key);

// Removes the password of the key, if any. Raises as SecretLookupPassword.
void SecretClearPassword(const TSecretKey& key);
