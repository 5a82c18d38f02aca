/*
 * Matches module versions given as text, such as "Stock12.3", against the change log table, and
 * adds or removes rows there. One list of handled names, shared by all TVersionControl objects,
 * makes a module count once per run: CheckVersion and RegisterVersion both add to it, and both
 * skip a module found there, while the switch queries answer false for it. Whichever of the two
 * runs first therefore settles the module, and its switches have to be read before that.
 * InitVersionUnit must have run before the first TVersionControl is made.
 */
#include "uVersion.h"

#include <cstdio>
#include <vector>

#include "fVersion.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uError.h"
#include "uException.h"
#include "uLocale.h"
#include "uMsg.h"
#include "uProgramSwitch.h"
#include "uSQLProvider.h"
#include "uStringRoutines.h"

// Holds upper-cased names without duplicates; null before InitVersionUnit and after
// DoneVersionUnit.
TStringList* HandledModules = nullptr;
bool AllVersionsShown = false;

namespace {

const char* const kAll = "ALL";

TStringList& Handled() {
  if (!HandledModules) throw Exception("The module version unit is not started!");
  return *HandledModules;
}

// The dialog needs a window system; an unattended run says so instead.
bool CanShowDialog(const std::string& what) {
  if (Application().Interactive()) return true;
  std::fprintf(
      stderr, "%s\n",
      AnsiToUtf8("Versionsanzeige " + what + " ist ohne Fenster nicht m\xF6glich.").c_str());
  std::fflush(stderr);
  return false;
}

}  // namespace

TVersionControl::TVersionControl(TADOConnection* connection) : FConnection(connection) {
  FQuery = std::make_unique<TADOQuery>();
  FQuery->SetConnection(FConnection);
  if (AllVersionsShown) return;
  if (VersionInfoRequested(kAll) && CanShowDialog("(VERSIONINFO_ALL)")) {
    auto dialog = std::make_unique<TfrmDlgVersionTree>();
    dialog->ShowAll(FConnection);
    dialog->exec();
  }
  // Reached also when the switch is off or there is no window, so later instances do not ask
  // again; an exception while filling the dialog skips it, and the next instance tries once more.
  AllVersionsShown = true;
}

TVersionControl::~TVersionControl() {
  if (FQuery) FQuery->Close();
}

void TVersionControl::ParseVersionText(const std::string& text, std::string& name, int32_t& major,
                                       int32_t& minor) {
  major = 0;
  minor = 0;
  size_t majorEnd = text.size();  // the major part is text[0, majorEnd)
  // LastPos counts from 1, so dot is also the index just past the dot. For "Stock12.3" it is 8:
  // minor becomes 3, majorEnd 7, and the digit scan below stops at 5, giving 12 and "Stock". If no
  // integer follows the dot, as in "My.Module", the dot stays in the name and minor is 0.
  if (const int32_t dot = LastPos(".", text); dot > 0) {
    int value = 0;
    if (TryStrToInt(text.substr(static_cast<size_t>(dot)), value)) {
      minor = value;
      majorEnd = static_cast<size_t>(dot) - 1;
    }
  }
  size_t digitsStart = majorEnd;
  while (digitsStart > 0 && text[digitsStart - 1] >= '0' && text[digitsStart - 1] <= '9')
    --digitsStart;
  if (digitsStart < majorEnd) {
    int value = 0;
    // Digits too large for an int leave major at 0 but are still cut off the name.
    if (TryStrToInt(text.substr(digitsStart, majorEnd - digitsStart), value)) major = value;
  }
  name = Trim(text.substr(0, digitsStart));
}

bool TVersionControl::IsHandled(const std::string& name) {
  const TStringList& list = Handled();
  for (int i = 0; i < list.Count(); ++i)
    if (AnsiSameText(list[i], name)) return true;
  return false;
}

void TVersionControl::MarkHandled(const std::string& name) {
  if (!IsHandled(name)) Handled().Add(AnsiUpperCase(name));
}

void TVersionControl::OpenRead(const std::string& statement) {
  // The reads of this class share one query object, so the previous result is closed before the
  // statement changes.
  FQuery->Close();
  FQuery->SetSQLText(statement);
  FQuery->Open();
}

std::string TVersionControl::ReadDBVersion(const std::string& name) {
  // A module without a row counts as version 0.0, so a program version of 1.0 does not match it.
  std::string result = AnsiUpperCase(name) + "0.0";
  OpenRead(std::string("SELECT TOP 1 * FROM ") + TableName + " with (nolock) " + " WHERE UPPER(" +
           "MODULE" + ")=" + AnsiUpperCase(QuotedStr(name)) + " ORDER BY " + "DBVERSION" +
           " DESC, " + "DBVERSIONSUB" + " DESC");
  if (!FQuery->Eof()) {
    try {
      // Through the variant: a NULL fails here instead of reading as 0.
      const int32_t major = FQuery->FieldByName("DBVERSION").Value().AsInteger();
      const int32_t minor = FQuery->FieldByName("DBVERSIONSUB").Value().AsInteger();
      result = AnsiUpperCase(name) + IntToStr(major) + "." + IntToStr(minor);
    } catch (const std::exception& e) {
      FQuery->Close();
      RaiseError(&e, ReplaceMacros("The newest row of module %module% in table %table% has no "
                                   "valid version number!",
                                   {"module", "table", cMacroListEnd}, {name, TableName}));
    }
  }
  FQuery->Close();
  return result;
}

bool TVersionControl::CheckVersion(const std::string& versionText, bool warn) {
  std::string name;
  int32_t major = 0, minor = 0;
  ParseVersionText(versionText, name, major, minor);
  // A module handled before counts as matching, even if its check failed then, so the warning
  // comes once per run.
  if (IsHandled(name)) return true;

  const std::string dbText = ReadDBVersion(name);
  std::string dbName;
  int32_t dbMajor = 0, dbMinor = 0;
  ParseVersionText(dbText, dbName, dbMajor, dbMinor);
  // Only the major number decides: 4.1 and 4.7 match, 5.0 and 4.7 do not.
  const bool result = major == dbMajor;

  if (!result && warn) {
    const std::string text =
        std::string("Das System hat unterschiedliche Versionen zwischen der") + "\r\n" +
        "Datenbank und dem Modul \"%Module%\" festgestellt. Sie sollten das Programm beenden" +
        "\r\n" + "und den Administrator informieren!" + "\r\n" + "" + "\r\n" +
        "(Datenbankversion: %dbversion%, Programmversion: %prgversion%)";
    const std::string message = ReplaceMacros(
        text, {"Module", "dbversion", "prgversion", cMacroListEnd},
        {name, dbText, AnsiUpperCase(name) + IntToStr(major) + "." + IntToStr(minor)});
    if (MessageController) {
      MessageController->ShowWarning(message, -1, 0, 0);
    } else {
      // Without the message unit the warning still reaches someone.
      std::fprintf(stderr, "%s\n", AnsiToUtf8(message).c_str());
      std::fflush(stderr);
    }
  }
  MarkHandled(name);
  return result;
}

void TVersionControl::RegisterVersion(const std::string& versionText, const std::string& info) {
  std::string name;
  int32_t major = 0, minor = 0;
  ParseVersionText(versionText, name, major, minor);
  if (IsHandled(name)) return;

  OpenRead(std::string("SELECT ") + "MODULE" + " FROM " + TableName + "  with (nolock)  WHERE " +
           " UPPER(" + "MODULE" + ")=" + AnsiUpperCase(QuotedStr(name)) + " AND " + "DBVERSION" +
           "=" + IntToStr(major) + " AND " + "DBVERSIONSUB" + "=" + IntToStr(minor));
  // Both numbers have to agree: with 4.1 recorded, 4.2 gets a row of its own.
  const bool exists = !FQuery->Eof();
  FQuery->Close();
  if (!exists)
    FConnection->Execute(std::string("INSERT INTO ") + TableName + "(" + "MODULE" + ", " +
                         "DBVERSION" + ", " + "DBVERSIONSUB" + ", " + "SCRIPTDATE" + ", " + "INFO" +
                         ")" + " VALUES " + "(" + QuotedStr(name) + ", " + IntToStr(major) + ", " +
                         IntToStr(minor) + ", " + TMSSQLProvider().DateTimeToSQL(Now()) + ", " +
                         QuotedStr(info) + ")");
  // Reached only if the insert did not throw, so a failed registration can be tried again.
  MarkHandled(name);
}

void TVersionControl::DeleteModule(const std::string& versionText) {
  std::string name;
  int32_t major = 0, minor = 0;
  ParseVersionText(versionText, name, major, minor);
  // Removes every row of the module; the numbers in the text are ignored. The handled list stays
  // as it is, so RegisterVersion does not write a module again that was already handled.
  FConnection->Execute(std::string("DELETE FROM ") + TableName + " WHERE UPPER(" + "MODULE" +
                       ")=" + QuotedStr(AnsiUpperCase(name)));
}

bool TVersionControl::SwitchRequested(const std::string& prefix, const std::string& versionText) {
  std::string name;
  int32_t major = 0, minor = 0;
  ParseVersionText(versionText, name, major, minor);
  if (IsHandled(name)) return false;
  // The key carries no version digits: with the prefix "RESET_", "Stock12.3" asks for
  // "RESET_Stock".
  return ProgramSwitch()->GetParameter(prefix + name, "", "")->AsBoolean();
}

bool TVersionControl::ResetRequested(const std::string& versionText) {
  return SwitchRequested("RESET_", versionText);
}

bool TVersionControl::AdjustRequested(const std::string& versionText) {
  return SwitchRequested("ADJUST_", versionText);
}

bool TVersionControl::VersionInfoRequested(const std::string& versionText) {
  return SwitchRequested("VERSIONINFO_", versionText);
}

void TVersionControl::ShowVersionInfo(const std::string& versionText) {
  std::string name;
  int32_t major = 0, minor = 0;
  ParseVersionText(versionText, name, major, minor);
  if (!CanShowDialog("(VERSIONINFO_" + name + ")")) return;
  auto dialog = std::make_unique<TfrmDlgVersionTree>();
  dialog->ShowModule(name, FConnection);
  dialog->exec();
}

void InitVersionUnit() {
  // A second call keeps the names collected so far but lets the full list be shown again.
  if (!HandledModules) HandledModules = new TStringList();
  AllVersionsShown = false;
}

void DoneVersionUnit() {
  delete HandledModules;
  HandledModules = nullptr;
}
