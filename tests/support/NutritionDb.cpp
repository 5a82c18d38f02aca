/*
 * Builds a SQLite file from the schema and the nutrient list in the source tree and gives tests
 * direct SQL access to it. Statements and queries go through one helper that opens a connection of
 * its own, runs a callback on it and closes it again, so each call sees what is in the file at
 * that moment. The dump takes another way and runs the sqlite3 shell on the same path. SQL and
 * shell failures surface as std::runtime_error.
 */
#include "NutritionDb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <atomic>
#include <functional>
#include <stdexcept>

namespace testsupport {

namespace {

// Numbers the connections: Qt registers them by name, and adding a name already in use would
// replace the earlier connection.
std::atomic<int> gNumber{0};

// Runs fn on a Qt connection to the file, removed again afterwards.
void WithDatabase(const std::string& path, const std::function<void(QSqlDatabase&)>& fn) {
  const QString name = QStringLiteral("testsupport-%1").arg(++gNumber);
  {
    // The handle lives in this inner block because removeDatabase wants the handles to the
    // connection gone first; Qt warns otherwise.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open()) throw std::runtime_error("cannot open " + path);
    try {
      fn(db);
    } catch (...) {
      db.close();
      // Inside the catch block db is still in scope, so an empty handle is assigned to let go of
      // the connection before it is removed.
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(name);
      throw;
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

void Run(QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql))
    throw std::runtime_error("SQL failed: " + sql.toStdString() + ": " +
                             q.lastError().text().toStdString());
}

std::string CellText(const QSqlQuery& q, int i) {
  return q.isNull(i) ? "<null>" : q.value(i).toString().toStdString();
}

}  // namespace

void CreateNutritionDatabase(const std::string& path) {
  const std::string schema = ReadFile(SourceDir() + "data/schema.sqlite.sql");
  const std::vector<std::string> nutrients = ReadLines(SourceDir() + "data/nutrients.tsv");
  if (schema.empty() || nutrients.empty()) throw std::runtime_error("data/ files not found");
  WithDatabase(path, [&](QSqlDatabase& db) {
    // The schema holds no ";" inside a literal or comment.
    for (const QString& part : QString::fromStdString(schema).split(QLatin1Char(';'))) {
      // Comment lines are left out one by one, so a part that holds only comments or blanks, such
      // as the text after the last semicolon, ends up empty and is not run.
      QString sql;
      for (const QString& line : part.split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QLatin1String("--"))) sql += line + QLatin1Char('\n');
      if (!sql.trimmed().isEmpty()) Run(db, sql);
    }
    // One transaction around the inserts spares SQLite a commit per row.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO katnaehrwert (naehrwertcd, bezeichnung, dimensioncd) VALUES (?, ?, ?)"));
    // Starts at 1, so the first line of the list is never inserted.
    for (size_t i = 1; i < nutrients.size(); ++i) {
      const QStringList cols = QString::fromStdString(nutrients[i]).split(QLatin1Char('\t'));
      if (cols.size() != 3) continue;
      for (const QString& c : cols) q.addBindValue(c);
      if (!q.exec()) throw std::runtime_error("cannot insert nutrient " + nutrients[i]);
    }
    db.commit();
  });
}

// FDir is declared before FPath and so exists by the time the path is built from it.
NutritionDb::NutritionDb() : FPath(FDir.File("nutrition.sqlite")) {
  CreateNutritionDatabase(FPath);
}

void NutritionDb::Exec(const std::string& sql) const {
  WithDatabase(FPath, [&](QSqlDatabase& db) { Run(db, QString::fromStdString(sql)); });
}

std::string NutritionDb::Scalar(const std::string& sql) const {
  std::string result = "<none>";
  WithDatabase(FPath, [&](QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QString::fromStdString(sql)))
      throw std::runtime_error("SQL failed: " + sql + ": " + q.lastError().text().toStdString());
    if (q.next()) result = CellText(q, 0);
  });
  return result;
}

std::vector<std::string> NutritionDb::Rows(const std::string& sql) const {
  std::vector<std::string> rows;
  WithDatabase(FPath, [&](QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QString::fromStdString(sql)))
      throw std::runtime_error("SQL failed: " + sql + ": " + q.lastError().text().toStdString());
    while (q.next()) {
      std::string row;
      // A row of 50 and NULL becomes "50|<null>".
      for (int i = 0; i < q.record().count(); ++i) row += (i ? "|" : "") + CellText(q, i);
      rows.push_back(row);
    }
  });
  return rows;
}

std::string NutritionDb::Dump(const std::vector<std::string>& tables) const {
  std::string command = ".dump";
  for (const std::string& t : tables) command += " " + t;
  // The shell takes its second argument as one command, so the table names are joined into it, as
  // in ".dump tblrezept rezhatkat".
  const ProcessResult r = RunProcess("sqlite3", {FPath, command});
  if (r.ExitCode != 0) throw std::runtime_error("sqlite3 .dump failed: " + r.StdErr);
  return r.StdOut;
}

}  // namespace testsupport
