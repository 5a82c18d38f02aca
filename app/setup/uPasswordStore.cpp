#include "uPasswordStore.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "uADODB.h"
#include "uAnsi.h"
#include "uCommandLine.h"
#include "uCryptDecrypt.h"
#include "uDBExtenderParam.h"
#include "uProgramSwitch.h"
#include "uRegistryWrite.h"
#include "uTerminalInput.h"

const char* const kNoKeyringText =
    "Kein Schl\xFCsselbund verf\xFCgbar: das Kennwort wird nur verschleiert in "
    "~/.config/VELK/Importdgepc.conf gespeichert.";

TPasswordPlacement PlacePassword(const TSecretKey& key, const std::string& password,
                                 TCryptDecrypt& crypt) {
  TPasswordPlacement placement;
  if (SecretServiceAvailable()) {
    try {
      SecretStorePassword(key, password);
      placement.Keyring = true;
      placement.PasswordStore = "keyring";
      placement.Text = "Das Kennwort ist im Schl\xFCsselbund gespeichert (Dienst " +
                       std::string(kSecretServiceName) + "; " +
                       TDBExtenderParam::DescribePasswordKey(key) + ").";
      return placement;
    } catch (const std::exception& e) {
      placement.Refusal = e.what();
    }
  }
  // The whole connection item is encrypted, not the bare password, the same form that --encrypt
  // expects as its input (Password=geheim).
  placement.PasswordCrypt = crypt.Encrypt("Password=" + QuoteConnectionItemValue(password));
  placement.Text =
      placement.Refusal.empty() ? kNoKeyringText : placement.Refusal + "\n" + kNoKeyringText;
  return placement;
}

bool StorePasswordRequested() {
  for (const std::string& entry : CommandLineEntries())
    if (AnsiSameText(Trim(entry), "store-password")) return true;
  return false;
}

namespace {

constexpr char kSection[] = "DATA";

std::string Switch(const std::string& name, const std::string& defaultValue = {}) {
  return ProgramSwitch()->GetParameter(name, kSection, defaultValue)->AsString();
}

void PrintError(const std::string& ansi) {
  std::fprintf(stderr, "%s\n", AnsiToUtf8(ansi).c_str());
}

}  // namespace

int RunStorePassword() {
  try {
    TCryptDecrypt crypt(Switch("CryptKey", kDefaultCryptKey));
    std::string user = Switch("UserCrypt");
    // UserCrypt wins over User. The name becomes part of the keyring key, so it is needed in the
    // clear here.
    user = user.empty() ? Switch("User") : crypt.Decrypt(user);
    const TSecretKey key =
        TDBExtenderParam::PasswordKey(Switch("Server"), Switch("Database"), user);
    const std::string password =
        ReadQuietLine("Kennwort f\xFCr " + TDBExtenderParam::DescribePasswordKey(key) + ": ");
    if (password.empty()) {
      PrintError("Kein Kennwort auf der Standardeingabe.");
      return 2;
    }
    const TPasswordPlacement placement = PlacePassword(key, password, crypt);
    // All three names are passed in either case, so that nothing from an earlier placement stays
    // beside the new one: with the keyring only PasswordStore gets a value, otherwise only
    // PasswordCrypt.
    RegistryWriteValues(
        ProgramSwitch()->RegistrySource().RootKey() + kSection + "\\",
        {{"PasswordStore",
          placement.Keyring ? std::optional<std::string>("keyring") : std::nullopt},
         {"Password", std::nullopt},
         {"PasswordCrypt",
          placement.Keyring ? std::nullopt : std::optional<std::string>(placement.PasswordCrypt)}});
    std::fprintf(stdout, "%s\n", AnsiToUtf8(placement.Text).c_str());
    return 0;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return 2;
  }
}
