#pragma once
// The connection wrapper that builds its connection string from the switches
// of one section (Provider, User/UserCrypt, Password/PasswordCrypt, Server,
// Database, AdditionalInfo1..3), each value a complete connection-string item.
// UserCrypt and PasswordCrypt are decrypted with the key of the switch
// CryptKey in the same section (default: the key stored values were made
// with). Owns its cipher.

#include <memory>
#include <string>

#include "DBExtender.h"
#include "uCryptDecrypt.h"

class TDBExtenderParam : public TDBExtender {
 public:
  // Decrypt errors pass to the caller before the connection is touched; open
  // errors as for TDBExtender.
  TDBExtenderParam(TADOConnection* connection, const std::string& section);
  ~TDBExtenderParam() override;

  // provider[;user][;password][;server][;database][;info1][;info2][;info3],
  // each part only when its value is not empty.
  std::string BuildConnectionString(const std::string& section);

 private:
  std::unique_ptr<TCryptDecrypt> FCryptDecrypt;
};
