#include "uStatementTrace.h"

#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uSQLTokens.h"

void TStatementTrace::Open(const std::string& path) {
  if (FFile.is_open()) FFile.close();
  if (path.empty()) return;
  FFile.open(ToSystemPath(path), std::ios::binary | std::ios::app);
  if (!FFile.is_open())
    throw EFCreateError("Cannot open the statement trace file \"" + path + "\" for writing");
}

void TStatementTrace::Flush() {
  if (FFile.is_open()) FFile.flush();
}

void TStatementTrace::Statement(std::string_view sql) {
  // The engine received Unicode; the shell reads UTF-8.
  if (FFile.is_open()) FFile << AnsiToUtf8(SQLScriptLine(sql)) << '\n';
}
