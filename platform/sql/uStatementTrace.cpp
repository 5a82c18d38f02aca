/*
 * Appends each SQL statement as one UTF-8 script line to a file opened in append mode. Opening
 * closes the previous trace first, and while no file is open, writing and flushing do nothing.
 * Failing to open throws, whereas later write errors go to NoteWriteFailure, so tracing raises no
 * error of its own for them.
 */
#include "uStatementTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uSQLTokens.h"

TStatementTrace::~TStatementTrace() {
  Close();
}

void TStatementTrace::Close() {
  if (!FFile) return;
  // fclose writes out what stdio still buffers, so a full disk may show up only here.
  if (std::fclose(FFile) != 0) NoteWriteFailure(FPath, std::strerror(errno));
  FFile = nullptr;
}

void TStatementTrace::Open(const std::string& path) {
  Close();
  if (path.empty()) return;
  const int fd = OpenForWriting(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) FFile = ::fdopen(fd, "ab");
  if (!FFile) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    throw EFCreateError("Cannot open the statement trace file \"" + path + "\" for writing. " +
                        (err == EPERM ? std::string("It is a symbolic link of another user.")
                                      : std::string(std::strerror(err))));
  }
  FPath = path;
}

void TStatementTrace::Flush() {
  if (FFile && std::fflush(FFile) != 0) NoteWriteFailure(FPath, std::strerror(errno));
}

void TStatementTrace::Statement(std::string_view sql, TTextCoding coding) {
  if (!FFile) return;
  // The engine received Unicode; the shell reads UTF-8.
  const std::string script = SQLScriptLine(sql);
  const std::string line = (coding == TTextCoding::Utf8 ? script : AnsiToUtf8(script)) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), FFile) != line.size())
    NoteWriteFailure(FPath, std::strerror(errno));
}
