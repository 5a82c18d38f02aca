/*
 * Opens a borrowed connection with the program's settings and runs statements on it. Create sets
 * the time-outs and calls OpenConnection, which stores the connection that ExecuteSQL, OpenQuery
 * and the query factory then work with, so one of these two must have succeeded before any
 * statement runs. Connection strings pass through ForLog before they are logged.
 */
#include "DBExtender.h"

#include "uAnsi.h"

#include "uError.h"
#include "uLog.h"

TDBExtender::TDBExtender(TADOConnection* connection, const std::string& connectionString) {
  Create(connection, connectionString);
}

TDBExtender::~TDBExtender() = default;

void TDBExtender::Create(TADOConnection* connection, const std::string& connectionString) {
  // The string may carry credentials; the log gets them masked.
  GlobalLog->Write("TDBExtender.create", ForLog(connectionString), 1);
  connection->SetCommandTimeout(0);
  connection->SetConnectionTimeout(600);
  OpenConnection(connection, connectionString);
  GlobalLog->Write("TDBExtender.create", "Exit", 1);
}

void TDBExtender::OpenConnection(TADOConnection* connection, const std::string& connectionString) {
  GlobalLog->Write("TDBExtender.OpenConnection", "enter", 1);
  // Tested before Close, so that reopening cannot end a transaction someone still has running.
  if (connection->InTransaction()) {
    GlobalLog->Write("TDBExtender.OpenConnection", "Exception Transaction Active", 1);
    RaiseError(nullptr, "Transaction in Progress");
  }
  connection->Close();
  connection->SetConnectionString(connectionString);
  connection->Open();
  GlobalLog->Add(ForLog(connection->ConnectionString()), 1);
  GlobalLog->Add(connection->Provider(), 1);
  // The lock timeout is in milliseconds, so 1800000 is 30 minutes. Low deadlock priority makes
  // this session the preferred victim, and with implicit transactions off a statement commits by
  // itself unless a transaction was started. Each setting runs alone, so one rejection does not
  // stop the others.
  for (const char* setting :
       {"set lock_timeout 1800000", "set deadlock_priority low", "set implicit_transactions off"}) {
    try {
      connection->Execute(setting);
    } catch (...) {
      // A server that rejects a setting still serves the program.
    }
  }
  GlobalLog->Write("TDBExtender.OpenConnection", connection->Name() + " Opened", 1);
  // Reached only when Open succeeded; a failed open leaves the previous pointer in place.
  FConnection = connection;
  GlobalLog->Write("TDBExtender.OpenConnection", "exit", 1);
}

long long TDBExtender::ExecuteSQL(const std::string& statement) {
  FConnection->SetCommandTimeout(0);
  return FConnection->Execute(statement);
}

TADOQuery* TDBExtender::OpenQuery(const std::string& statement) {
  GlobalLog->Write("TDBExtender.OpenConnection", FConnection->Name() + " SQL: " + statement, 1);
  TADOQuery* query = QueryFactory()->QCreateAndExecute(statement);
  GlobalLog->Write("TDBExtender.OpenConnection", FConnection->Name() + " Executed", 1);
  return query;
}

void TDBExtender::ReleaseQuery(TADOQuery* query) {
  QueryFactory()->ReleaseQuery(query);
}

TQueryFactory* TDBExtender::QueryFactory() {
  // Made on first use because the factory takes over FConnection at this moment, which must be set
  // by then.
  if (!FQueryFactory) {
    FQueryFactory = std::make_unique<TQueryFactory>();
    FQueryFactory->SetConnection(FConnection);
  }
  return FQueryFactory.get();
}

void TDBExtender::AddSecret(std::string secret) {
  // An empty text names nothing to hide and must not reach the replacement in ForLog.
  if (!secret.empty()) FSecrets.push_back(std::move(secret));
}

std::string TDBExtender::ForLog(const std::string& connectionString) const {
  std::string text = MaskConnectionString(connectionString);
  // Runs after the item masking and also catches bare texts: with "abc" registered, "x;abc"
  // becomes "x;***".
  for (const std::string& secret : FSecrets) text = StringReplaceAll(text, secret, "***");
  return text;
}
