#pragma once
// Unique integer keys for new rows. A counter is named by prefix, counter name
// and postfix; names of the form TABLE.FIELD start above the greatest value in
// that field. Where counters live is hidden behind TCounterPersistence.

#include <memory>
#include <string>

#include "uStringList.h"
#include "uVariant.h"

// The store of the counter service. Every operation may raise the store's
// errors; the contract of each is that of the counter table.
class TCounterPersistence {
 public:
  virtual ~TCounterPersistence() = default;
  virtual void StartTransaction() = 0;
  virtual void CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;
  virtual bool CounterExists(const std::string& prefix, const std::string& counter,
                             const std::string& postfix) = 0;
  // One entry per stored counter: prefix, counter and postfix joined.
  virtual void ListCounters(TStringList& list) = 0;
  virtual void GetDescription(const std::string& prefix, const std::string& counter,
                              const std::string& postfix, std::string& description) = 0;
  // Null for an empty table; raises when it cannot be read.
  virtual void GetMaxValue(const std::string& table, const std::string& field, Variant& value) = 0;
  virtual void ReadValue(const std::string& prefix, const std::string& counter,
                         const std::string& postfix, Variant& value) = 0;
  // False when no stored counter matched.
  virtual bool IncrementValue(const std::string& prefix, const std::string& counter,
                              const std::string& postfix) = 0;
  // False, storing nothing, when the counter exists.
  virtual bool NewCounter(const std::string& prefix, const std::string& counter,
                          const std::string& postfix, const std::string& description, int increment,
                          int startValue) = 0;
  virtual void SetDescription(const std::string& prefix, const std::string& counter,
                              const std::string& postfix, const std::string& description) = 0;
  // Adds the increment to a stored counter and reads the new value in one
  // statement, without a transaction of its own (a statement is atomic). False,
  // with nothing changed, where it cannot: the counter is missing, or the store
  // has no such statement or it failed. The caller then takes the long way.
  virtual bool IncrementAndRead(const std::string& /*prefix*/, const std::string& /*counter*/,
                                const std::string& /*postfix*/, Variant& /*value*/) {
    return false;
  }
};

// The counter service. Owns its store when told so at creation. Raises
// EApplicationError ("Error increasing counter NAME!" wrapping the store's
// error, or the read-only message when the switch DBReadOnly is on).
class TUniqueCounter {
 public:
  TUniqueCounter(TCounterPersistence* persistence, bool ownsPersistence);
  virtual ~TUniqueCounter();
  TUniqueCounter(const TUniqueCounter&) = delete;
  TUniqueCounter& operator=(const TUniqueCounter&) = delete;

  void NextValue(const std::string& counter, Variant& value);
  void NextValue(const std::string& prefix, const std::string& counter, const std::string& postfix,
                 Variant& value);
  Variant NextValue(const std::string& counter);
  bool NewCounter(const std::string& prefix, const std::string& counter, const std::string& postfix,
                  int increment, int startValue, const std::string& description);

  TCounterPersistence* Persistence() const { return FPersistence; }
  // Milliseconds to wait before the second attempt of an increment.
  void SetRetryDelay(int ms) { FRetryDelayMs = ms; }

 private:
  void TakeNextValue(const std::string& prefix, const std::string& counter,
                     const std::string& postfix, Variant& value);
  void IncrementOrCreate(const std::string& prefix, const std::string& counter,
                         const std::string& postfix);
  bool CreateTableFieldCounter(const std::string& prefix, const std::string& counter,
                               const std::string& postfix, size_t dot, Variant& value);

  TCounterPersistence* FPersistence;
  bool FAutoCreate = true;
  bool FOwnsPersistence;
  int FRetryDelayMs = 500;
};
