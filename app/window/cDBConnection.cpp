/*
 * Fills the connection dialog from the DATA switches, turns its entries back into connection
 * items, tests them and writes them to the per-user store. Created prefills the widgets, and
 * SetReason then works on the filled dialog. TestConnection and Save both get their items from
 * DataItems and hand them to TryConnection, which composes and checks a connection string. Save
 * runs validation, the override warning, a trial connection, password placement and the store
 * write in that order; each step can end it with the dialog still open. FUserUnreadable, set while
 * prefilling, later tells DataItems that an empty user field stands for a stored user.
 */
#include "cDBConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "fDBConnection.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uCommandLine.h"
#include "uConnectionCheck.h"
#include "uCreateDB.h"
#include "uCryptDecrypt.h"
#include "uDBExtenderParam.h"
#include "uError.h"
#include "uFiles.h"
#include "uGuiApplication.h"
#include "uMsg.h"
#include "uODBCDrivers.h"
#include "uPasswordStore.h"
#include "uProgramSwitch.h"
#include "uRegistry.h"
#include "uRegistryWrite.h"
#include "uSecretStore.h"

namespace {

// Shared by the switch lookups, the store key and the login timeout, so that reading and saving
// address the same section.
constexpr char kSection[] = "DATA";
// Serves as label text, as the wrapping message in SetReason and as the prefix of TryConnection's
// result. Save cuts that prefix off again by comparing text, so both places must use this one
// constant.
const char* const kConnectionFailed =
    "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden:";
const char* const kDatabaseFilter =
    "SQLite-Datenbanken (*.db *.sqlite *.sqlite3);;Alle Dateien (*)";

// Gives the value after all sources are weighed, which may come from an ini file or the command
// line. Code that needs what the store itself holds reads TRegistry instead.
std::string Switch(const std::string& name) {
  return ProgramSwitch()->GetParameter(name, kSection)->AsString();
}

// The store's key of the section, where the switch registry reads it.
std::string StoreKey() {
  // No separator is put between root key and section, so RootKey has to end with its own.
  return ProgramSwitch()->RegistrySource().RootKey() + kSection + "\\";
}

// The text of an entry as the store can hold it, or a German refusal.
std::string FieldText(const QLineEdit* edit, const std::string& caption) {
  const QString text = edit->text();
  const std::string ansi = QStringToAnsi(text);
  // A character without an ANSI counterpart does not survive the way there and back, so the
  // comparison finds it before it is stored as something else.
  if (AnsiToQString(ansi) != text)
    throw Exception("Das Feld \"" + caption +
                    "\" enth\xE4lt Zeichen, die das Programm nicht speichern kann.");
  // The bytes must be unsigned here: as a signed char, an umlaut such as 0xE4 would be negative,
  // fall below 0x20 and be refused as a control character.
  for (unsigned char c : ansi)
    if (c < 0x20 || c == 0x7F)
      throw Exception("Das Feld \"" + caption +
                      "\" darf keine Zeilenumbr\xFC"
                      "che oder Steuerzeichen enthalten.");
  return ansi;
}

// Stored in the clear, a value with two "%" would be read as a macro.
void RefuseMacro(const std::string& value, const std::string& caption) {
  // A single percent sign passes, as in "a%b"; "%NAME%" has two and is refused, and so is "5%6%",
  // although no macro is meant there.
  if (std::count(value.begin(), value.end(), '%') >= 2)
    throw Exception("Das Feld \"" + caption +
                    "\" darf h\xF6"
                    "chstens ein Prozentzeichen enthalten (%NAME% steht f\xFCr ein Makro).");
}

// By name or by its library, as the engine tells them.
bool IsFreeTds(const std::string& driver) {
  return IsFreeTdsDriver(driver);
}

// Ignores case and surrounding blanks. An empty value gives false, so a caller whose default is
// yes must test for empty first, as Prefill does for Encrypt.
bool IsYes(const std::string& value) {
  for (const char* yes : {"yes", "true", "mandatory", "strict", "1"})
    if (AnsiSameText(Trim(value), yes)) return true;
  return false;
}

// Makes a configured "{FreeTDS}" comparable with the bare names of the driver list. The size test
// comes first because front and back must not be called on an empty string.
std::string WithoutBraces(std::string driver) {
  if (driver.size() >= 2 && driver.front() == '{' && driver.back() == '}')
    driver = driver.substr(1, driver.size() - 2);
  return driver;
}

// Sets name and section on the source it is given, so a caller passes an object of its own that
// may be changed.
std::string AskSource(TParameter& source, const std::string& name) {
  source.SetName(name);
  source.SetSection(kSection);
  return source.GetValue();
}

// The highest source above the per-user store that gives the item a value,
// by name, and that value; an empty name when none does.
std::pair<std::string, std::string> HigherSource(const std::string& name) {
  sofProgramSwitch* switches = ProgramSwitch();
  std::pair<std::string, std::string> found;
  auto askIni = [&](const TINIParameter& ini) {
    // Works on a copy because AskSource changes its source, and the switch registry's own ini
    // source has to stay as it is.
    TINIParameter copy(ini.FileName());
    copy.SetIniPath(ini.IniPath());
    copy.SetIniFile(ini.IniFile());
    const std::string value = AskSource(copy, name);
    if (!value.empty()) found = {copy.FileName(), value};
  };
  // The sources are asked from lowest to highest and each hit replaces the one before: an item set
  // in both ini files and on the command line is reported as coming from the command line.
  if (switches->UseCommonIni()) askIni(switches->CommonIniSource());
  if (switches->UseIni()) askIni(switches->IniSource());
  if (switches->UseCommandLine()) {
    TCommandParameter commandLine;
    commandLine.SetCommandLine(CommandLineEntries());
    const std::string value = AskSource(commandLine, name);
    if (!value.empty()) found = {"der Kommandozeile", value};
  }
  return found;
}

// Where a first database goes unless the user says otherwise.
std::string ProposedDatabaseFile() {
  return IncludeTrailingPathDelimiter(HomeDirectory()) + "importdgepc/naehrwerte.db";
}

// A file as the user means it: "~" is the home folder, as in a shell.
std::string UserFile(const std::string& file) {
  // For "~/a.db" the tilde is cut and "/a.db" appended to the home folder. A form such as
  // "~name/a.db" does not match and goes to ExpandFileName unchanged.
  if (file == "~" || file.rfind("~/", 0) == 0)
    return ExpandFileName(HomeDirectory() + file.substr(1));
  return ExpandFileName(file);
}

// FreeTDS ends a value at "};" whatever the quoting: the rest would become
// items of their own.
void RefuseFreeTdsCut(const std::string& value, const std::string& caption) {
  // Only the two characters side by side matter: "a};b" is refused, "a}b;c" passes.
  if (value.find("};") != std::string::npos)
    throw Exception("Das Feld \"" + caption +
                    "\" enth\xE4lt das Zeichen \"}\" direkt vor \";\"; der ODBC-Treiber FreeTDS "
                    "kann es so nicht lesen.");
}

}  // namespace

TDBConnectionController::~TDBConnectionController() = default;

// The cast is unchecked, so this controller may only be attached to a TfrmDBConnection.
TfrmDBConnection* TDBConnectionController::Dialog() const {
  return static_cast<TfrmDBConnection*>(FForm);
}

// What was encrypted under one key needs the same key for reading; Prefill handles the case that
// the key has changed since.
std::string TDBConnectionController::CryptKey() const {
  return ProgramSwitch()->GetParameter("CryptKey", kSection, kDefaultCryptKey)->AsString();
}

// The name must start with "ODBC Driver", not just contain it, because PreferredOdbcDriver reads
// the version at a fixed offset.
bool TDBConnectionController::IsMicrosoftDriver(const std::string& driver) {
  return AnsiPosText("ODBC Driver", driver) == 1 && AnsiPosText("for SQL Server", driver) > 0;
}

// The first FreeTDS entry in list order wins at once, before Microsoft versions are compared.
std::string TDBConnectionController::PreferredOdbcDriver(const std::vector<std::string>& drivers) {
  for (const std::string& d : drivers)
    if (IsFreeTds(d)) return d;
  std::string best;
  // Starts below zero so that a Microsoft driver without a readable number, for which strtol gives
  // 0, still beats having none. Versions are compared as numbers: with 17 and 18 in the list, 18
  // replaces 17 in either order, and of two equal ones the first stays.
  long bestVersion = -1;
  for (const std::string& d : drivers) {
    if (!IsMicrosoftDriver(d)) continue;
    // "ODBC Driver 18 for SQL Server": the number after the first 11 characters.
    const long version = std::strtol(d.c_str() + 11, nullptr, 10);
    if (version > bestVersion) {
      best = d;
      bestVersion = version;
    }
  }
  if (!best.empty()) return best;
  return drivers.empty() ? std::string() : drivers.front();
}

void TDBConnectionController::Created() {
  TBaseController::Created();
  TfrmDBConnection* dlg = Dialog();
  // Both functions keep a plain pointer to the form and must not be called once it is destroyed.
  AskDatabaseFile = [dlg]() -> std::optional<std::string> {
    const QString start = dlg->odFile->text().isEmpty()
                              ? QDir::homePath()
                              : QFileInfo(dlg->odFile->text()).absolutePath();
    const QString file = QFileDialog::getOpenFileName(
        dlg, AnsiToQString("Datenbankdatei w\xE4hlen"), start, kDatabaseFilter);
    // Qt returns an empty name when the user cancels; the caller is told so by nullopt and leaves
    // the field alone.
    if (file.isEmpty()) return std::nullopt;
    return QStringToAnsi(file);
  };
  AskNewDatabaseFile = [dlg]() -> std::optional<std::string> {
    // The program refuses an existing file itself, with its own message.
    const QString proposal =
        dlg->odFile->text().isEmpty() ? AnsiToQString(ProposedDatabaseFile()) : dlg->odFile->text();
    const QString file =
        QFileDialog::getSaveFileName(dlg, AnsiToQString("Neue Datenbank anlegen"), proposal,
                                     kDatabaseFilter, nullptr, QFileDialog::DontConfirmOverwrite);
    if (file.isEmpty()) return std::nullopt;
    return QStringToAnsi(file);
  };
  Prefill();
  dlg->lblPasswordStore->setText(
      AnsiToQString(SecretServiceAvailable() ? "Das Kennwort wird im Schl\xFCsselbund gespeichert."
                                             : kNoKeyringText));
  // Called directly so that page and check boxes match the prefilled state, whether or not filling
  // the widgets raised their change events. Both read what Prefill has set and so must follow it.
  EngineChanged();
  DriverChanged();
  TMessageController::ScaleDialog(dlg);
}

// The provider decides the engine first, since it determines which of the remaining items are
// shown. The driver list is filled for either engine, so that a user of an embedded database can
// switch to a server.
void TDBConnectionController::Prefill() {
  TfrmDBConnection* dlg = Dialog();
  const std::string provider =
      AnsiUpperCase(ConnectionItemValue(ParseConnectionString(Switch("Provider")), {"Provider"}));
  // Prefixes are compared, so "SQLOLEDB.1" counts as a server. Any other provider, an empty one
  // included, selects the embedded engine.
  const bool server = provider.rfind("SQLOLEDB", 0) == 0 || provider.rfind("SQLNCLI", 0) == 0 ||
                      provider.rfind("MSOLEDBSQL", 0) == 0;
  // The other items as the engine reads them, in the order it joins them.
  std::string rest;
  // The semicolon in front of each part keeps neighbours apart; an empty switch leaves just a bare
  // semicolon, which the parser has to accept.
  for (const char* name :
       {"Server", "Database", "AdditionalInfo1", "AdditionalInfo2", "AdditionalInfo3"})
    rest += ";" + Switch(name);
  const std::vector<TConnectionItem> items = ParseConnectionString(rest);
  const std::string configuredDriver = WithoutBraces(ConnectionItemValue(items, {"Driver"}));

  std::vector<std::string> drivers = InstalledOdbcDrivers();
  // A configured driver that is not installed is still offered and selected below. Otherwise
  // opening and saving the dialog would silently change the driver.
  if (server && !configuredDriver.empty() &&
      std::none_of(drivers.begin(), drivers.end(),
                   [&](const std::string& d) { return AnsiSameText(d, configuredDriver); }))
    drivers.insert(drivers.begin(), configuredDriver);
  // Reached only when no driver is installed and no server configuration names one, as a
  // configured driver has been added above.
  if (drivers.empty()) {
    // The engine's default driver, so that saving still names one.
    drivers.push_back("FreeTDS");
    dlg->lblDriverHint->setText(
        AnsiToQString("Kein ODBC-Treiber installiert. FreeTDS: sudo apt install tdsodbc"));
    dlg->lblDriverHint->show();
  }
  for (const std::string& d : drivers) dlg->cmbDriver->addItem(AnsiToQString(d));
  const std::string chosen =
      server && !configuredDriver.empty() ? configuredDriver : PreferredOdbcDriver(drivers);
  for (int i = 0; i < dlg->cmbDriver->count(); ++i)
    if (AnsiSameText(QStringToAnsi(dlg->cmbDriver->itemText(i)), chosen))
      dlg->cmbDriver->setCurrentIndex(i);

  (server ? dlg->rbServer : dlg->rbEmbedded)->setChecked(true);
  // Set before the embedded case returns, so that a user who changes to a server finds encryption
  // switched on.
  dlg->cbEncrypt->setChecked(true);
  if (!server) {
    dlg->odFile->setText(AnsiToQString(ConnectionItemValue(items, {"Data Source"})));
    return;
  }
  std::string host = ConnectionItemValue(items, {"Data Source", "Server"});
  const std::string port = ConnectionItemValue(items, {"Port"});
  // Undoes the split that DataItems makes for FreeTDS: host "db1" with Port 1433 is shown as
  // "db1,1433". A host that already has a comma keeps it, so no second port is added.
  if (IsFreeTds(chosen) && !port.empty() && host.find(',') == std::string::npos) host += "," + port;
  dlg->edServer->setText(AnsiToQString(host));
  dlg->edDatabase->setText(
      AnsiToQString(ConnectionItemValue(items, {"Initial Catalog", "Database"})));
  const std::string encrypt = ConnectionItemValue(items, {"Encrypt"});
  // A missing Encrypt shows as switched on, while a missing TrustServerCertificate below shows as
  // switched off.
  dlg->cbEncrypt->setChecked(encrypt.empty() || IsYes(encrypt));
  dlg->cbTrustServerCertificate->setChecked(
      IsYes(ConnectionItemValue(items, {"TrustServerCertificate"})));

  // The user is shown, the password never: an empty field keeps it.
  std::string userItem = Switch("UserCrypt");
  // The encrypted user takes precedence over the plain one. Either holds a whole item such as
  // "User ID=...", which is why the result is parsed before it is shown.
  try {
    userItem = userItem.empty() ? Switch("User") : TCryptDecrypt(CryptKey()).Decrypt(userItem);
  } catch (const std::exception&) {
    // When Decrypt throws, userItem still holds the encrypted text; without clearing it, that text
    // would go on to the parser as if it were a user item.
    userItem.clear();
    FUserUnreadable = true;
    dlg->edUser->setPlaceholderText(
        AnsiToQString("(gespeichert, mit diesem CryptKey nicht lesbar; leer lassen, um ihn zu "
                      "behalten)"));
  }
  dlg->edUser->setText(AnsiToQString(ConnectionItemValue(ParseConnectionString(userItem),
                                                         {"User ID", "UID", "User", "User Name"})));
  if (!Switch("PasswordCrypt").empty() || !Switch("Password").empty() ||
      !Trim(Switch("PasswordStore")).empty())
    dlg->edPassword->setPlaceholderText(
        AnsiToQString("(gespeichert; leer lassen, um es zu behalten)"));
}

// Asks the resolved switches, so an entry in an ini file or on the command line also counts as
// configured. A user, a password or driver options alone do not.
bool TDBConnectionController::NothingConfigured() {
  for (const char* name : {"Provider", "Server", "Database", "AdditionalInfo1"})
    if (!Trim(Switch(name)).empty()) return false;
  return true;
}

void TDBConnectionController::SetReason(const std::exception& reason) {
  TfrmDBConnection* dlg = Dialog();
  if (NothingConfigured()) {
    // A first start is no failure: a welcome and a proposal, no engine text.
    dlg->lblReason->setText(
        AnsiToQString("Es ist noch keine Datenbank eingerichtet. Legen Sie eine neue Datenbank "
                      "an oder w\xE4hlen Sie eine vorhandene."));
    dlg->imgReason->setPixmap(
        dlg->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32));
    // FReason is not set on this path, so there would be no details to show.
    dlg->pbDetails->hide();
    dlg->rbEmbedded->setChecked(true);
    if (dlg->odFile->text().isEmpty()) dlg->odFile->setText(AnsiToQString(ProposedDatabaseFile()));
    dlg->pnlReason->show();
    return;
  }
  try {
    // The call is there for the EError it throws around the reason. That object ends with the
    // catch block, hence the clone, which ShowDetails uses later.
    RaiseError(&reason, kConnectionFailed);
  } catch (const EError& wrapped) {
    FReason = wrapped.Clone();
  }
  dlg->lblReason->setText(AnsiToQString(std::string(kConnectionFailed) + "\n" + reason.what()));
  dlg->imgReason->setPixmap(dlg->style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32));
  dlg->pnlReason->show();
}

void TDBConnectionController::ShowDetails() {
  // Without a stored reason, as on a first start, the click does nothing.
  if (FReason) TGuiApplication::HandleException(Dialog(), *FReason);
}

void TDBConnectionController::EngineChanged() {
  TfrmDBConnection* dlg = Dialog();
  dlg->pgEngine->setCurrentWidget(dlg->rbEmbedded->isChecked() ? dlg->tabEmbedded : dlg->tabServer);
}

void TDBConnectionController::DriverChanged() {
  TfrmDBConnection* dlg = Dialog();
  // Driver 18 encrypts and checks the server's certificate by default; the
  // two settings are what it needs in practice.
  const bool microsoft = IsMicrosoftDriver(QStringToAnsi(dlg->cmbDriver->currentText()));
  // The boxes are hidden, not reset: their state survives a change of driver and back. DataItems
  // reads them only for a Microsoft driver, so hidden settings do not reach the items.
  dlg->cbEncrypt->setVisible(microsoft);
  dlg->cbTrustServerCertificate->setVisible(microsoft);
}

void TDBConnectionController::BrowseFile() {
  // The function is empty until Created has set it, and calling an empty std::function throws.
  if (!AskDatabaseFile) return;
  if (std::optional<std::string> file = AskDatabaseFile())
    Dialog()->odFile->setText(AnsiToQString(*file));
}

// Creates the file and enters it in the dialog, but stores no setting; that takes a later Save.
void TDBConnectionController::CreateDatabase() {
  if (!AskNewDatabaseFile) return;
  const std::optional<std::string> file = AskNewDatabaseFile();
  if (!file || Trim(*file).empty()) return;
  // Made absolute once, so that the existence check, the creation, the messages and the field all
  // name the same file.
  const std::string path = ExpandFileName(*file);
  if (FileExists(path) || DirectoryExists(path)) {
    ShowError("Die Datei " + path + " existiert bereits.");
    return;
  }
  try {
    CreateNutritionDatabase(path);
  } catch (const std::exception& e) {
    ShowError("Die Datenbank " + path + " konnte nicht angelegt werden: " + e.what());
    return;
  }
  TfrmDBConnection* dlg = Dialog();
  dlg->rbEmbedded->setChecked(true);
  dlg->odFile->setText(AnsiToQString(path));
  ShowInfo("Datenbank angelegt: " + path);
}

// Lists the managed items for either engine, unused ones with an empty value. Leaving one out
// instead would let its old value survive the save, and TryConnection would fall back to the
// switch.
std::vector<TDBConnectionController::TItem> TDBConnectionController::DataItems(bool forSave) const {
  TfrmDBConnection* dlg = Dialog();
  std::vector<TItem> items;
  if (dlg->rbEmbedded->isChecked()) {
    const std::string file = Trim(FieldText(dlg->odFile, "Datenbankdatei"));
    if (file.empty()) throw Exception("Bitte die Datenbankdatei angeben.");
    RefuseMacro(file, "Datenbankdatei");
    // All server, user and password items are emptied here, so that changing to an embedded
    // database leaves no remains of a server in the store.
    items = {{"Provider", "Provider=SQLite"},
             {"Server", "Data Source=" + QuoteConnectionItemValue(UserFile(file))},
             {"Database", {}},
             {"User", {}},
             {"UserCrypt", {}},
             {"Password", {}},
             {"PasswordCrypt", {}},
             {"PasswordStore", {}},
             {"AdditionalInfo1", {}},
             {"AdditionalInfo2", {}}};
    return items;
  }

  std::string host = Trim(FieldText(dlg->edServer, "Server"));
  if (host.empty()) throw Exception("Bitte den Server angeben.");
  const std::string database = Trim(FieldText(dlg->edDatabase, "Datenbank"));
  const std::string user = Trim(FieldText(dlg->edUser, "Benutzer"));
  // Not trimmed, unlike the other entries, since blanks may belong to a password.
  const std::string password = FieldText(dlg->edPassword, "Kennwort");
  const std::string driver = Trim(QStringToAnsi(dlg->cmbDriver->currentText()));
  // User and password are not checked for macros because they are stored encrypted.
  RefuseMacro(host, "Server");
  RefuseMacro(database, "Datenbank");
  RefuseMacro(driver, "ODBC-Treiber");
  const bool microsoft = IsMicrosoftDriver(driver);

  std::string options;
  if (microsoft) {
    // Encrypt is written even when it is "no": driver 18 encrypts by default, so leaving the item
    // out would switch encryption on.
    options = std::string("Encrypt=") + (dlg->cbEncrypt->isChecked() ? "yes" : "no");
    if (dlg->cbTrustServerCertificate->isChecked()) options += ";TrustServerCertificate=yes";
  } else if (IsFreeTds(driver)) {
    RefuseFreeTdsCut(host, "Server");
    RefuseFreeTdsCut(database, "Datenbank");
    RefuseFreeTdsCut(user, "Benutzer");
    RefuseFreeTdsCut(password, "Kennwort");
    // FreeTDS takes the port as an item of its own.
    const size_t comma = host.rfind(',');
    // "db1,1433" becomes host "db1" and "Port=1433". With "db1," or "db1,abc" the part after the
    // last comma is no number, and the host stays as entered.
    if (comma != std::string::npos) {
      const std::string port = Trim(host.substr(comma + 1));
      if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) {
        options = "Port=" + port;
        host = Trim(host.substr(0, comma));
      }
    }
  }

  TCryptDecrypt crypt(CryptKey());
  std::string userCrypt =
      user.empty() ? std::string() : crypt.Encrypt("User ID=" + QuoteConnectionItemValue(user));
  // The stored text is passed on still encrypted, as it cannot be read with the present key. A
  // user typed in replaces it.
  if (user.empty() && FUserUnreadable) userCrypt = Switch("UserCrypt");
  std::string passwordCrypt;
  std::string passwordPlain;
  std::string passwordStore;
  if (!password.empty()) {
    // Save moves it to the keyring where there is one.
    passwordCrypt = crypt.Encrypt("Password=" + QuoteConnectionItemValue(password));
  } else if (forSave) {
    // The stored password stays; one stored in the clear is stored encrypted.
    TRegistry store;
    // Reads the store itself and not the switches, so that a password given in an ini file or on
    // the command line is not copied into the store by saving.
    if (store.OpenKeyReadOnly(StoreKey())) {
      passwordCrypt = store.ReadString("PasswordCrypt");
      passwordStore = store.ReadString("PasswordStore");
      const std::string plain = store.ReadString("Password");
      // Encrypted as it stands, while an entered password gets "Password=" in front: the clear
      // value is taken to be a whole item already.
      if (passwordCrypt.empty() && !plain.empty()) passwordCrypt = crypt.Encrypt(plain);
    }
  } else {
    // A test uses the password the program would get at its next start, from whichever source
    // provides it.
    passwordCrypt = Switch("PasswordCrypt");
    passwordPlain = Switch("Password");
    passwordStore = Switch("PasswordStore");
  }

  // Prefill recognises both provider names as a server. The plain User is always empty and the
  // plain Password is empty when saving, so writing the items removes both from the store.
  items = {{"Provider", microsoft ? "Provider=MSOLEDBSQL" : "Provider=SQLOLEDB.1"},
           {"Server", "Data Source=" + QuoteConnectionItemValue(host)},
           {"Database", database.empty() ? std::string()
                                         : "Initial Catalog=" + QuoteConnectionItemValue(database)},
           {"User", {}},
           {"UserCrypt", userCrypt},
           {"Password", passwordPlain},
           {"PasswordCrypt", passwordCrypt},
           {"PasswordStore", passwordStore},
           {"AdditionalInfo1",
            driver.empty() ? std::string() : "Driver=" + QuoteConnectionItemValue(driver)},
           {"AdditionalInfo2", options}};
  return items;
}

// Only warns: compares each item to be saved with the sources that outrank the store. Save shows
// the lines and lets the user decide.
std::vector<std::string> TDBConnectionController::Overrides(const std::vector<TItem>& items) const {
  std::vector<std::string> lines;
  if (!ProgramSwitch()->UseRegistry())
    lines.push_back("Die pers\xF6nlichen Einstellungen werden nicht gelesen (REGOFF).");
  auto valueOf = [&items](const std::string& name) {
    for (const TItem& item : items)
      if (item.Name == name) return item.Value;
    return std::string();
  };
  for (const TItem& item : items) {
    // A plain item counts only where its encrypted form is not saved.
    if (item.Value.empty() && ((item.Name == "User" && !valueOf("UserCrypt").empty()) ||
                               (item.Name == "Password" && !valueOf("PasswordCrypt").empty())))
      continue;
    const auto [source, value] = HigherSource(item.Name);
    // A source that says the same does no harm.
    if (source.empty() || value == item.Value) continue;
    // An empty item is to be removed but still gets a value from above, so it is "gesetzt"; one
    // with a value of its own is "überschrieben".
    lines.push_back("[DATA] " + item.Name + " wird von " + source +
                    (item.Value.empty() ? " gesetzt."
                                        : " \xFC"
                                          "berschrieben."));
  }
  return lines;
}

void TDBConnectionController::Save() {
  TfrmDBConnection* dlg = Dialog();
  std::vector<TItem> items;
  try {
    items = DataItems(true);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  if (dlg->rbEmbedded->isChecked()) {
    // Resolved in the same way as in DataItems, so the file checked here is the one that gets
    // stored.
    const std::string file = UserFile(Trim(QStringToAnsi(dlg->odFile->text())));
    if (!FileExists(file)) {
      ShowError("Die Datei " + file +
                " gibt es nicht. \"Neue Datenbank anlegen...\" legt eine neue Datenbank an.");
      return;
    }
  }
  const std::vector<std::string> overrides = Overrides(items);
  if (!overrides.empty()) {
    std::string text;
    for (const std::string& line : overrides) text += line + "\n";
    text +=
        "\nDie gespeicherten Werte wirken erst, wenn diese Eintr\xE4ge dort entfernt sind. "
        "Trotzdem speichern?";
    if (MessageController->ShowDialog(text, TMsgDlgType::mtWarning,
                                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
      return;
  }
  // Entries that do not connect replace working ones only when the user says so.
  int origins = 0;
  bool cancelled = false;
  // The items are built anew for the test: with an empty password field they carry the password
  // from the switches, whereas those for saving carry the store's.
  std::string failure = TryConnection(DataItems(false), origins, cancelled);
  // Giving up the wait also gives up saving; neither keyring nor store has been touched so far.
  if (cancelled) return;
  if (!failure.empty()) {
    const std::string prefix = std::string(kConnectionFailed) + " ";
    // The question below has its own introduction, which would otherwise be followed by the same
    // statement again.
    if (failure.rfind(prefix, 0) == 0) failure = failure.substr(prefix.size());
    if (MessageController->ShowDialog(
            "Die Verbindung konnte nicht aufgebaut werden: " + failure + " Trotzdem speichern?",
            TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) != mrYes)
      return;
  }
  std::string placed;
  if (!dlg->rbEmbedded->isChecked()) {
    try {
      // Must come before the changes are collected, because it rewrites the password items, and
      // before the store is written, because it reads the previous server, database and user from
      // there.
      placed = PlaceEnteredPassword(items);
    } catch (const std::exception& e) {
      ShowError(e.what());
      return;
    }
  }
  std::vector<TRegistryChange> changes;
  // An empty value becomes nullopt, which stands for removing the entry instead of storing an
  // empty one.
  for (const TItem& item : items)
    changes.push_back(
        {item.Name, item.Value.empty() ? std::nullopt : std::optional<std::string>(item.Value)});
  try {
    RegistryWriteValues(StoreKey(), changes);
  } catch (const std::exception& e) {
    ShowError(std::string("Die Einstellungen konnten nicht gespeichert werden: ") + e.what());
    return;
  }
  if (!placed.empty()) ShowInfo(placed);
  // Reached only after the store has been written; all earlier exits leave the dialog open with
  // the entries intact.
  dlg->accept();
}

std::string TDBConnectionController::PlaceEnteredPassword(std::vector<TItem>& items) const {
  // Returns a reference into the caller's vector, so the assignments at the end change what Save
  // writes. A missing name throws, so that no password item gets lost unnoticed.
  auto item = [&items](const std::string& name) -> std::string& {
    for (TItem& i : items)
      if (i.Name == name) return i.Value;
    throw Exception("Eintrag " + name + " fehlt.");
  };
  TCryptDecrypt crypt(CryptKey());
  std::string userItem = item("UserCrypt");
  // The keyring entry is found by the user item in the clear, so the encrypted form is opened
  // first.
  if (!userItem.empty()) userItem = crypt.Decrypt(userItem);
  const TSecretKey key = TDBExtenderParam::PasswordKey(item("Server"), item("Database"), userItem);
  const std::string password = FieldText(Dialog()->edPassword, "Kennwort");
  if (password.empty()) {
    // A password kept in the keyring follows a changed server, database or user.
    if (item("PasswordStore").empty()) return {};
    TRegistry store;
    std::string oldUser;
    if (!store.OpenKeyReadOnly(StoreKey())) return {};
    oldUser = store.ReadString("UserCrypt");
    oldUser = oldUser.empty() ? store.ReadString("User") : crypt.Decrypt(oldUser);
    // The store still holds the values from before this save, which gives the key under which the
    // password was kept until now.
    const TSecretKey old = TDBExtenderParam::PasswordKey(store.ReadString("Server"),
                                                         store.ReadString("Database"), oldUser);
    // With server, database and user unchanged, the kept password is already under the right key.
    if (old.Server == key.Server && old.Database == key.Database && old.User == key.User) return {};
    if (const std::optional<std::string> kept = SecretLookupPassword(old))
      SecretStorePassword(key, *kept);
    return {};
  }
  const TPasswordPlacement placement = PlacePassword(key, password, crypt);
  item("PasswordCrypt") = placement.PasswordCrypt;
  item("PasswordStore") = placement.PasswordStore;
  item("Password").clear();
  // The label said where it goes; only a keyring that refused is news.
  return placement.Refusal.empty() ? std::string() : placement.Text;
}

std::string TDBConnectionController::TryConnection(const std::vector<TItem>& items, int& origins,
                                                   bool& cancelled) const {
  // What is entered, and for the rest (AdditionalInfo3) what the switches give.
  auto value = [&items](const std::string& key) {
    // An item that is present but empty is returned as empty and does not fall back to the switch.
    // A database name the user has cleared is thus tested as cleared.
    for (const TItem& item : items)
      if (item.Name == key) return item.Value;
    return Switch(key);
  };
  cancelled = false;
  try {
    TCryptDecrypt crypt(CryptKey());
    const std::string connectionString = TDBExtenderParam::ComposeConnectionString(value, crypt);
    // The dialog keeps answering while a server takes its time, and the
    // user can give up waiting.
    QProgressDialog progress(AnsiToQString("Verbindung wird gepr\xFC"
                                           "ft ..."),
                             AnsiToQString("Abbrechen"), 0, 0, Dialog());
    progress.setObjectName("dlgConnecting");
    progress.setWindowTitle(Dialog()->windowTitle());
    // Blocks the connection dialog while events are processed below, so that the entries cannot
    // change or a second test start during the check.
    progress.setWindowModality(Qt::WindowModal);
    // Shows the window at once; by default QProgressDialog waits a few seconds.
    progress.setMinimumDuration(0);
    // Handed to the check as its sign to go on: each call lets the windows react and returns false
    // once the user has pressed "Abbrechen".
    auto keepWaiting = [&progress, &cancelled] {
      QApplication::processEvents();
      cancelled = progress.wasCanceled();
      return !cancelled;
    };
    origins = CheckNutritionDatabase(
        connectionString, TDBExtenderParam::LoginTimeoutOfSection(kSection), keepWaiting);
  } catch (const EError& e) {
    // An EError is passed on with its own text, while other exceptions get the general prefix. An
    // empty result means success, so callers look at cancelled first.
    return e.what();
  } catch (const std::exception& e) {
    return std::string(kConnectionFailed) + " " + e.what();
  }
  return std::string();
}

void TDBConnectionController::TestConnection() {
  std::vector<TItem> items;
  try {
    // Tests the entries without storing them; with an empty password field the password comes from
    // the switches.
    items = DataItems(false);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  int origins = 0;
  bool cancelled = false;
  const std::string failure = TryConnection(items, origins, cancelled);
  // Checked before the result, because an abandoned attempt is neither a success nor a failure
  // worth reporting.
  if (cancelled) return;
  if (failure.empty())
    ShowInfo(ConnectionSuccessText(origins));
  else
    ShowError(failure);
}

void TDBConnectionController::ShowError(const std::string& text) const {
  MessageController->ShowDialog(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

void TDBConnectionController::ShowInfo(const std::string& text) const {
  MessageController->ShowDialog(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
}
