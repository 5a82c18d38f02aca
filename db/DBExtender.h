#pragma once
// The connection wrapper: (re)opens a borrowed connection with a connection
// string and the connection settings of the program, executes statements
// without rows, and runs row-returning statements through its query factory
// (made on first use, owned). Destroying the wrapper frees the factory and its
// queries and leaves the connection open.
//
// Log lines go to GlobalLog at level 1; the values of user and password items
// of a connection string are masked in them.

#include <memory>
#include <string>
#include <vector>

#include "uADODB.h"
#include "uQueryFactory.h"

class TDBExtender {
 public:
  // Sets the time-outs (command 0, connection 600 s) and OpenConnection.
  // Open errors (EDBEngineError) pass to the caller.
  TDBExtender(TADOConnection* connection, const std::string& connectionString);
  virtual ~TDBExtender();
  TDBExtender(const TDBExtender&) = delete;
  TDBExtender& operator=(const TDBExtender&) = delete;

  // Closes, re-configures and opens the connection, then applies the
  // connection settings (a rejected setting is ignored). Raises the
  // application error "Transaction in Progress" when the connection has a
  // transaction open, leaving it untouched.
  void OpenConnection(TADOConnection* connection, const std::string& connectionString);
  // Runs a statement without rows; its errors pass unchanged. Returns the
  // rows it changed, -1 when the engine does not tell.
  long long ExecuteSQL(const std::string& statement);
  // An open dataset from the query factory; give it back with ReleaseQuery.
  TADOQuery* OpenQuery(const std::string& statement);
  void ReleaseQuery(TADOQuery* query);

  TADOConnection* Connection() const { return FConnection; }
  TQueryFactory* QueryFactory();

 protected:
  // Texts that never reach a log line (credentials as given, also when they
  // are not "Key=Value" items that MaskConnectionString recognises).
  void AddSecret(std::string secret);
  std::string ForLog(const std::string& connectionString) const;

  // For a derived class that builds its connection string first and then
  // runs the construction steps with Create.
  TDBExtender() = default;
  void Create(TADOConnection* connection, const std::string& connectionString);

 private:
  TADOConnection* FConnection = nullptr;
  std::vector<std::string> FSecrets;
  std::unique_ptr<TQueryFactory> FQueryFactory;
};
