/*
 * Brings up and takes down what surrounds a program's main work: the log, the program switches,
 * the application object and the GUI units. AttachGlobalLogFile and RunEncrypt read their settings
 * through ProgramSwitch(), so StartFrameworkCore has to run before them. Console messages are held
 * as ANSI text and converted to UTF-8 just before they go to stderr. Outcomes are handed back as a
 * bool or as a code, 0 for success and 2 for failure.
 */
#include "uStartup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "cError.h"
#include "uAnsi.h"
#include "uCommandLine.h"
#include "uCryptDecrypt.h"
#include "uFiles.h"
#include "uFormularTranslator.h"
#include "uGuiApplication.h"
#include "uImport.h"
#include "uLog.h"
#include "uMsg.h"
#include "uProgramSwitch.h"
#include "uSingleton.h"
#include "uTerminalInput.h"
#include "uVersion.h"

void StartFrameworkCore() {
  InitLogUnit();
  InitProgramSwitchUnit();
}

// Takes the units down in reverse order, with the singletons released in between. The log goes
// last, so it still exists while the others are being torn down.
void StopFrameworkCore() {
  DoneProgramSwitchUnit();
  TSingleton::ReleaseInstances();
  DoneLogUnit();
}

void AttachGlobalLogFile() {
  const std::string path = ProgramSwitch()->GetParameter("GlobalLogFile")->AsString();
  // A blank switch means no log file, and the level then stays untouched as well.
  if (Trim(path).empty()) return;
  const int level =
      TImport::LogLevelFromSwitch(ProgramSwitch()->GetParameter("LOGLEVEL", {}, "N")->AsString());
  // A negative level keeps the current one. The test must precede the cast, since -1 would become
  // 255 as uint8_t.
  if (level >= 0) GlobalLog->SetLevel(static_cast<uint8_t>(level));
  GlobalLog->AddWriter(std::make_unique<TFileLogWriter>(path));
}

namespace {
void PrintLine(const std::string& ansi) {
  std::fprintf(stderr, "%s\n", AnsiToUtf8(ansi).c_str());
}
}  // namespace

bool SideFilesSafe() {
  bool safe = true;
  for (const std::string& file : TImport::SideFilesOfSwitches()) {
    if (!IsForeignLink(file)) continue;
    PrintLine("Die Datei " + file +
              " ist eine symbolische Verkn\xFCpfung eines anderen Benutzers; das Programm "
              "schreibt nicht hinein und bricht ab.");
    // The loop carries on after a hit, so each foreign link gets its own message; a single one is
    // enough for a false result.
    safe = false;
  }
  return safe;
}

int ReportWriteFailures() {
  const std::vector<TWriteFailure> failures = WriteFailures();
  for (const TWriteFailure& f : failures)
    PrintLine("Die Datei " + f.Path +
              " konnte nicht geschrieben werden: " + ExternalToAnsi(f.Reason));
  return failures.empty() ? 0 : 2;
}

// The whole trimmed entry has to match, so "encrypt=1" does not count as a request.
bool EncryptRequested() {
  for (const std::string& entry : CommandLineEntries())
    if (AnsiSameText(Trim(entry), "encrypt")) return true;
  return false;
}

namespace {

void PrintError(const std::string& ansi) {
  std::fprintf(stderr, "%s\n", AnsiToUtf8(ansi).c_str());
}

}  // namespace

int RunEncrypt() {
  try {
    const std::string text = ReadQuietLine("Zu verschleiernder Eintrag (z. B. Password=geheim): ");
    if (text.empty()) {
      PrintError("Kein Text zum Verschleiern auf der Standardeingabe.");
      return 2;
    }
    const std::string key =
        ProgramSwitch()->GetParameter("CryptKey", "DATA", kDefaultCryptKey)->AsString();
    std::fprintf(stdout, "%s\n", TCryptDecrypt(key).Encrypt(text).c_str());
    // Stored values are whole connection-string items; a bare password would
    // land in the connection string without its keyword.
    if (text.find('=') == std::string::npos)
      PrintError(
          "Hinweis: UserCrypt und PasswordCrypt enthalten den ganzen Eintrag mit Schl\xFCsselwort, "
          "z. B. \"User ID=name\" oder \"Password=geheim\".");
    // A missing '=' only brings the hint: for "geheim" the encrypted line is still printed and the
    // result is 0. Hint and errors go to stderr, which keeps them out of redirected output.
    return 0;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return 2;
  }
}

// The caller owns the result. Qt keeps referring to argc and argv, so both must outlive the
// returned object.
std::unique_ptr<QCoreApplication> CreateApplicationObject(int& argc, char** argv,
                                                          bool interactive) {
  std::unique_ptr<QCoreApplication> app;
  if (interactive) {
    app = std::make_unique<TGuiApplication>(argc, argv);
    // The program speaks German whatever the system's language: Qt's own
    // dialogs and buttons too (qt6-translations-l10n; English without it).
    auto* translator = new QTranslator(app.get());
    // As a child of app the translator is deleted along with it, even when loading fails and it is
    // never installed.
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      app->installTranslator(translator);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  // Qt's setlocale(LC_ALL, "") changes nothing when one category names a
  // locale the system lacks (LC_NUMERIC=de_DE.UTF-8 works from Qt's own data
  // without it). The character set must still apply: an ODBC driver without
  // wide-character entry points gets text in it.
  std::setlocale(LC_CTYPE, "");
  return app;
}

void StartFrameworkGui() {
  InitFormularTranslatorUnit();
  InitErrorDialogUnit();
  InitMessageUnit();
  InitVersionUnit();
}

// Mirrors StartFrameworkGui in reverse, so a unit goes down before those started ahead of it.
void StopFrameworkGui() {
  DoneVersionUnit();
  DoneMessageUnit();
  DoneErrorDialogUnit();
  DoneFormularTranslatorUnit();
}

// Without a registered handler this returns silently.
void ShowUnhandledError(const std::exception& e) {
  if (TGuiApplication::HasExceptionHandler()) TGuiApplication::HandleException(nullptr, e);
}
