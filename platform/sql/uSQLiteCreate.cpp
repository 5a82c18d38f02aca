/*
 * Builds a new SQLite file under a temporary name beside the target, then moves it into place. The
 * order carries the guarantee: claim the temporary name, open it, run the script and the rows
 * between BEGIN and COMMIT, close the handle, move the file, sync the directory. TScratchDatabase
 * owns the handle and the temporary file, so an exception from a statement helper closes the
 * database and deletes the file on the way out. The helpers get the message prefix that names the
 * target and append SQLite's reason to it.
 */
#include "uSQLiteCreate.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "uException.h"
#include "uFiles.h"

namespace {

// Closes the database and removes the temporary file unless it was kept.
class TScratchDatabase {
 public:
  explicit TScratchDatabase(std::string file) : FFile(std::move(file)) {}
  ~TScratchDatabase() {
    // Closing comes first, so that SQLite has let go of the file and its journal before both names
    // are removed.
    Close();
    if (!FKept) {
      ::unlink(FFile.c_str());
      ::unlink((FFile + "-journal").c_str());
    }
  }
  TScratchDatabase(const TScratchDatabase&) = delete;
  TScratchDatabase& operator=(const TScratchDatabase&) = delete;

  sqlite3*& Handle() { return FDb; }
  void Close() {
    if (FDb) sqlite3_close_v2(FDb);
    FDb = nullptr;
  }
  void Keep() { FKept = true; }

 private:
  std::string FFile;
  sqlite3* FDb = nullptr;
  bool FKept = false;
};

// The message is copied before the throw, because unwinding closes the handle that owns it. A null
// db means that sqlite3_open_v2 could not even allocate a handle.
[[noreturn]] void Fail(const std::string& what, sqlite3* db) {
  const std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
  throw EDBEngineError(what + ": " + reason, {});
}

void Exec(sqlite3* db, const std::string& what, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string reason = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw EDBEngineError(what + ": " + reason, {});
  }
}

void InsertRows(sqlite3* db, const std::string& what, const TSQLiteTableRows& table) {
  // One INSERT is prepared per table and run again for each row; columns A and B of table t give
  // "INSERT INTO t (A, B) VALUES (?, ?)".
  std::string names, marks;
  for (const std::string& c : table.Columns) {
    names += (names.empty() ? "" : ", ") + c;
    marks += marks.empty() ? "?" : ", ?";
  }
  const std::string sql = "INSERT INTO " + table.Table + " (" + names + ") VALUES (" + marks + ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Fail(what, db);
  for (const std::vector<std::string>& row : table.Rows) {
    // Bind positions count from 1. A row shorter than Columns leaves the rest unbound, which
    // SQLite reads as NULL; values beyond Columns are ignored.
    for (size_t i = 0; i < row.size() && i < table.Columns.size(); ++i)
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), row[i].data(),
                        static_cast<int>(row[i].size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    // Reset readies the statement for another run but keeps its bindings; clearing them stops a
    // short row from inheriting values of the row before.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE) {
      sqlite3_finalize(stmt);
      Fail(what, db);
    }
  }
  sqlite3_finalize(stmt);
}

// The directory entry of a renamed file survives a crash only once the
// directory itself is on disk.
void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void CreateSQLiteDatabase(const std::string& path, const std::string& script,
                          const std::vector<TSQLiteTableRows>& data) {
  const std::string what = "Cannot create the SQLite database \"" + path + "\"";
  const std::string sys = ToSystemPath(path);
  // This is only an early answer: the move at the end tests the name again, as a file can appear
  // meanwhile.
  if (::access(sys.c_str(), F_OK) == 0) throw EFCreateError(what + ": it exists already");
  const std::string dir = ExtractFilePath(path);
  if (!dir.empty() && !DirectoryExists(dir)) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(ToSystemPath(dir)), ec);
    if (ec || !DirectoryExists(dir))
      throw EFCreateError(what + ": the directory \"" + dir + "\" cannot be created (" +
                          (!ec || ec == std::errc::file_exists ? std::string("a file is in its way")
                                                               : ec.message()) +
                          ")");
  }

  // An empty file is an empty database to SQLite; O_EXCL keeps a stranger's
  // file of the same name untouched.
  std::string tmp;
  int fd = -1;
  // Another number is tried only when the name is taken: for "/d/a.db" and process 42,
  // "/d/a.db.tmp42-0" is followed by "/d/a.db.tmp42-1".
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmp = sys + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw EFCreateError(what + ": " + std::strerror(errno));
  ::close(fd);

  TScratchDatabase scratch(tmp);
  if (sqlite3_open_v2(tmp.c_str(), &scratch.Handle(), SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    Fail(what, scratch.Handle());
  sqlite3* db = scratch.Handle();
  Exec(db, what, "BEGIN");
  // The transaction is already open here, so a script with a BEGIN of its own fails.
  Exec(db, what, script);
  for (const TSQLiteTableRows& table : data) InsertRows(db, what, table);
  Exec(db, what, "COMMIT");
  scratch.Close();

  // No-replace rename: a file made meanwhile under the same name stays.
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, sys.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // A file system without that rename: a hard link refuses an existing name too.
      err = ::link(tmp.c_str(), sys.c_str()) == 0 ? 0 : errno;
      // Nor hard links (FAT): the check just before the rename must do.
      if ((err == EPERM || err == ENOTSUP) && ::access(sys.c_str(), F_OK) != 0)
        err = ::rename(tmp.c_str(), sys.c_str()) == 0 ? 0 : errno;
    }
    if (err == EEXIST) throw EFCreateError(what + ": it exists already");
    if (err != 0) throw EFCreateError(what + ": " + std::strerror(err));
    ::unlink(tmp.c_str());
  } else {
    scratch.Keep();
  }
  SyncDirectory(ToSystemPath(dir));
}
