#pragma once
// The counter store on a database connection: one row per counter in a
// counter table (TSYCOUNTER), created when it is missing. The table's schema
// is registered with the module version registry as CounterAdoPersistence1.1.

#include <memory>
#include <optional>
#include <string>

#include "uuniquecounter.h"

class TADOConnection;
class TADOQuery;
class TVersionControl;

class TADOCounterPersistence : public TCounterPersistence {
 public:
  // Borrows the connection. RESET_CounterAdoPersistence drops the table and
  // its version rows first; ADJUST_CounterAdoPersistence registers the version.
  // Creates the table when the connection has none of that name (letter case
  // ignored) and registers its version; an existing table's version is
  // checked, a mismatch only warns. Raises the database's error of a failed
  // DROP, CREATE or INSERT, and the registry's errors (TSYDBCHANGELOG missing
  // or damaged).
  TADOCounterPersistence(TADOConnection* connection, std::string tableName);
  ~TADOCounterPersistence() override;

  void StartTransaction() override;
  void CommitTransaction() override;
  void RollbackTransaction() override;
  bool CounterExists(const std::string& prefix, const std::string& counter,
                     const std::string& postfix) override;
  void ListCounters(TStringList& list) override;
  void GetDescription(const std::string& prefix, const std::string& counter,
                      const std::string& postfix, std::string& description) override;
  void GetMaxValue(const std::string& table, const std::string& field, Variant& value) override;
  void ReadValue(const std::string& prefix, const std::string& counter, const std::string& postfix,
                 Variant& value) override;
  bool IncrementValue(const std::string& prefix, const std::string& counter,
                      const std::string& postfix) override;
  bool NewCounter(const std::string& prefix, const std::string& counter, const std::string& postfix,
                  const std::string& description, int increment, int startValue) override;
  void SetDescription(const std::string& prefix, const std::string& counter,
                      const std::string& postfix, const std::string& description) override;
  // On the embedded engine, where no trigger is on the table: the UPDATE with
  // the rows it changed coming back.
  bool IncrementAndRead(const std::string& prefix, const std::string& counter,
                        const std::string& postfix, Variant& value) override;

  virtual void CreateCounterTable();
  virtual void DropCounterTable();

  // COUNTER=... AND PREFIX=... AND POSTFIX=... with upper-cased quoted texts;
  // NewCounter stores the texts upper-cased as well, so every engine finds them.
  static std::string CounterWhereClause(const std::string& prefix, const std::string& counter,
                                        const std::string& postfix);
  const std::string& TableName() const { return FTableName; }

 private:
  bool TableExists();
  // CreateCounterTable and the version's registration in one transaction, so
  // that no process, whether it fails or is killed half-way, leaves a table
  // without its index or its version row behind. False when another process
  // created the table in the meantime. Other errors are raised.
  bool CreateMissingTable(TVersionControl& version);
  // Opens the read statement on FQuery; the caller closes it.
  void OpenRead(const std::string& statement);
  // The UPDATE that adds a counter's increment, up to its WHERE.
  std::string Increment() const;
  // Whether IncrementAndRead may run its statement; asked once.
  bool RowsComeBack();

  std::string FTableName;
  TADOConnection* FConnection;
  std::unique_ptr<TADOQuery> FQuery;
  std::optional<bool> FRowsComeBack;
};
