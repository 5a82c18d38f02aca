/*
 * Builds a connection string from the switches of a section and opens the connection with it.
 * ComposeConnectionString does the building from any lookup function, so the constructor and the
 * static ConnectionStringOfSection share the same rules. Decrypted or looked-up credentials are
 * handed back as secrets, which BuildConnectionString registers for log masking before the base
 * class logs the string.
 */
#include "uDBExtenderParam.h"

#include "uADODB.h"
#include "uAnsi.h"
#include "uException.h"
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
  // The base class was default-constructed, so nothing is open yet; the login timeout has to be
  // set before Create opens the connection.
  connection->SetLoginTimeout(LoginTimeoutOfSection(section));
  Create(connection, BuildConnectionString(section));
}

TDBExtenderParam::~TDBExtenderParam() = default;

std::string TDBExtenderParam::BuildConnectionString(const std::string& section) {
  std::vector<std::string> secrets;
  std::string result =
      ComposeConnectionString([&section](const std::string& key) { return Switch(key, section); },
                              *FCryptDecrypt, &secrets);
  for (std::string& secret : secrets) AddSecret(std::move(secret));
  return result;
}

std::string TDBExtenderParam::ComposeConnectionString(
    const std::function<std::string(const std::string& key)>& value, TCryptDecrypt& crypt,
    std::vector<std::string>* secrets) {
  // An encrypted value takes precedence; the plain switch is read only when the encrypted one is
  // empty.
  std::string user = value("UserCrypt");
  if (!user.empty())
    user = crypt.Decrypt(user);
  else
    user = value("User");
  std::string password = value("PasswordCrypt");
  if (!password.empty())
    password = crypt.Decrypt(password);
  else
    password = value("Password");
  const std::string store = Trim(value("PasswordStore"));
  // Checked even when a password is given, so a mistyped store name raises in either case.
  if (!store.empty() && !AnsiSameText(store, "keyring"))
    throw Exception("Ung\xFCltiger Wert f\xFCr PasswordStore: \"" + store +
                    "\" (erlaubt ist keyring)");
  // A password given as a switch wins: that is what whoever gave it means.
  if (password.empty() && !store.empty()) {
    // The user is already decrypted here, so the lookup uses the readable name whichever switch
    // supplied it.
    const TSecretKey key = PasswordKey(value("Server"), value("Database"), user);
    const std::optional<std::string> stored = SecretLookupPassword(key);
    if (!stored)
      throw Exception("Im Schl\xFCsselbund ist kein Kennwort f\xFCr " + DescribePasswordKey(key) +
                      " gespeichert (PasswordStore=keyring); \"importdgepc --store-password\" "
                      "speichert es.");
    // The key ring holds the bare password while the other parts are complete items, so the key
    // name is added here; quoting keeps a character such as ";" from ending the item early.
    password = "Password=" + QuoteConnectionItemValue(*stored);
  }
  if (secrets) {
    // These are whole items as they stand in the string, and either may be empty; AddSecret skips
    // empty ones.
    secrets->push_back(user);
    secrets->push_back(password);
  }
  const std::string server = value("Server");
  const std::string database = value("Database");
  const std::string provider = value("Provider");
  const std::string info1 = value("AdditionalInfo1");
  const std::string info2 = value("AdditionalInfo2");
  const std::string info3 = value("AdditionalInfo3");
  std::string result = provider;
  // Each part brings its own semicolon, so empty ones leave no gap: "Provider=P" and "Server=S"
  // alone give "Provider=P;Server=S".
  for (const std::string& part : {user, password, server, database, info1, info2, info3})
    if (!part.empty()) result += ";" + part;
  return result;
}

TSecretKey TDBExtenderParam::PasswordKey(const std::string& serverItem,
                                         const std::string& databaseItem,
                                         const std::string& userItem) {
  // An item is "Key=value"; a bare value counts as it stands.
  auto valueOf = [](const std::string& item, std::initializer_list<std::string_view> keys) {
    if (item.find('=') == std::string::npos) return Trim(item);
    // Both "Server=S" and a bare "S" yield S, so the two ways of writing a switch lead to the same
    // stored password.
    return ConnectionItemValue(ParseConnectionString(item), keys);
  };
  return {valueOf(serverItem, {"Data Source", "Server", "Address", "Addr", "Network Address"}),
          valueOf(databaseItem, {"Initial Catalog", "Database"}),
          valueOf(userItem, {"User ID", "UID", "User", "User Name"})};
}

std::string TDBExtenderParam::DescribePasswordKey(const TSecretKey& key) {
  std::string text;
  auto add = [&text](const char* what, const std::string& value) {
    if (value.empty()) return;
    if (!text.empty()) text += ", ";
    text += std::string(what) + " " + value;
  };
  add("Server", key.Server);
  add("Datenbank", key.Database);
  add("Benutzer", key.User);
  return text.empty() ? "die Verbindung" : text;
}

int TDBExtenderParam::LoginTimeoutOfSection(const std::string& section) {
  std::string text = Trim(Switch("LoginTimeout", section));
  // The general switch is asked only when the section's own is blank; an unusable text in the
  // section goes straight to the default.
  if (text.empty()) text = Trim(Switch("LoginTimeout", {}));
  // At most six digits and nothing else, so stoi can neither fail nor overflow. "30" gives 30,
  // while "30s", "-5" and "0" give 15.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return 15;
  const int seconds = std::stoi(text);
  return seconds >= 1 ? seconds : 15;
}

std::string TDBExtenderParam::ConnectionStringOfSection(const std::string& section,
                                                        std::vector<std::string>* secrets) {
  // A cipher of its own, because no wrapper object exists here to lend one.
  TCryptDecrypt crypt(Switch("CryptKey", section, kDefaultCryptKey));
  return ComposeConnectionString(
      [&section](const std::string& key) { return Switch(key, section); }, crypt, secrets);
}
