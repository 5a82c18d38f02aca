#include "uDBExtenderParam.h"

#include "uProgramSwitch.h"

namespace {

std::string Switch(const std::string& name, const std::string& section,
                   const std::string& defaultValue = {}) {
  return ProgramSwitch()->GetParameter(name, section, defaultValue)->AsString();
}

}  // namespace

TDBExtenderParam::TDBExtenderParam(TADOConnection* connection, const std::string& section)
    : FCryptDecrypt(
          std::make_unique<TCryptDecrypt>(Switch("CryptKey", section, kDefaultCryptKey))) {
  Create(connection, BuildConnectionString(section));
}

TDBExtenderParam::~TDBExtenderParam() = default;

std::string TDBExtenderParam::BuildConnectionString(const std::string& section) {
  std::string user = Switch("UserCrypt", section);
  if (!user.empty())
    user = FCryptDecrypt->Decrypt(user);
  else
    user = Switch("User", section);
  std::string password = Switch("PasswordCrypt", section);
  if (!password.empty())
    password = FCryptDecrypt->Decrypt(password);
  else
    password = Switch("Password", section);
  AddSecret(user);
  AddSecret(password);
  const std::string server = Switch("Server", section);
  const std::string database = Switch("Database", section);
  const std::string provider = Switch("Provider", section);
  const std::string info1 = Switch("AdditionalInfo1", section);
  const std::string info2 = Switch("AdditionalInfo2", section);
  const std::string info3 = Switch("AdditionalInfo3", section);
  std::string result = provider;
  for (const std::string& part : {user, password, server, database, info1, info2, info3})
    if (!part.empty()) result += ";" + part;
  return result;
}
