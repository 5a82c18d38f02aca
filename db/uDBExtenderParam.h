#pragma once
// The connection wrapper that builds its connection string from the switches
// of one section (Provider, User/UserCrypt, Password/PasswordCrypt, Server,
// Database, AdditionalInfo1..3), each value a complete connection-string item.
// UserCrypt and PasswordCrypt are decrypted with the key of the switch
// CryptKey in the same section (default: the key stored values were made
// with). With PasswordStore=keyring and neither Password nor PasswordCrypt
// given, the password comes from the desktop's Secret Service. The connection
// gets the section's LoginTimeout. Owns its cipher.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBExtender.h"
#include "uCryptDecrypt.h"
#include "uSecretStore.h"

class TDBExtenderParam : public TDBExtender {
 public:
  // Decrypt errors pass to the caller before the connection is touched; open
  // errors as for TDBExtender.
  TDBExtenderParam(TADOConnection* connection, const std::string& section);
  ~TDBExtenderParam() override;

  // provider[;user][;password][;server][;database][;info1][;info2][;info3],
  // each part only when its value is not empty.
  std::string BuildConnectionString(const std::string& section);

  // The same string from any source of the items: value(key) answers
  // "Provider", "UserCrypt", "User", ... as the switches of a section would.
  // The decrypted user and password are added to secrets when given. Raises
  // the Decrypt errors. Opens nothing.
  static std::string ComposeConnectionString(
      const std::function<std::string(const std::string& key)>& value, TCryptDecrypt& crypt,
      std::vector<std::string>* secrets = nullptr);
  // The key the Secret Service keeps a connection's password under: the
  // values of its server, database and (decrypted) user items.
  static TSecretKey PasswordKey(const std::string& serverItem, const std::string& databaseItem,
                                const std::string& userItem);
  // "Server S, Datenbank D, Benutzer U", the parts that are not empty.
  static std::string DescribePasswordKey(const TSecretKey& key);
  // ComposeConnectionString over the switches of a section, with the key of
  // its CryptKey switch: the string a wrapper on that section would open.
  static std::string ConnectionStringOfSection(const std::string& section,
                                               std::vector<std::string>* secrets = nullptr);
  // The seconds a connect may take (switch LoginTimeout of the section, else
  // of [PARAMETERS]); 15 when neither gives a whole number of at least 1.
  static int LoginTimeoutOfSection(const std::string& section);

 private:
  std::unique_ptr<TCryptDecrypt> FCryptDecrypt;
};
