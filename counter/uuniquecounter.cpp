/*
 * Hands out the next integer of a named counter through the store it is given. NextValue first
 * asks the store for a single increment-and-read; when that declines, a missing name with a dot
 * goes to CreateTableFieldCounter and the rest to TakeNextValue, which increments or creates the
 * counter and tries once more after a failure. CreateTableFieldCounter answers false when the
 * counter turns out to exist, which sends the call on to TakeNextValue. Both run in a store
 * transaction that they start and end themselves.
 */
#include "uuniquecounter.h"

#include <chrono>
#include <thread>

#include "uError.h"
#include "uLog.h"
#include "uProgramSwitch.h"
#include "uStringRoutines.h"

TUniqueCounter::TUniqueCounter(TCounterPersistence* persistence, bool ownsPersistence)
    : FPersistence(persistence), FOwnsPersistence(ownsPersistence) {
  GlobalLog->Write("TUniqueCounter.Create", "Object created!", 1);
  FAutoCreate = true;
}

TUniqueCounter::~TUniqueCounter() {
  if (FOwnsPersistence) {
    delete FPersistence;
    FPersistence = nullptr;
    GlobalLog->Write("TUniqueCounter.Destroy", "Counterpersistence destroyed!", 1);
  }
  GlobalLog->Write("TUniqueCounter.Destroy", "Object destroyed!", 0);
}

Variant TUniqueCounter::NextValue(const std::string& counter) {
  Variant value;
  NextValue(std::string(), counter, std::string(), value);
  return value;
}

void TUniqueCounter::NextValue(const std::string& counter, Variant& value) {
  NextValue(std::string(), counter, std::string(), value);
}

void TUniqueCounter::NextValue(const std::string& prefix, const std::string& counter,
                               const std::string& postfix, Variant& value) {
  // A counter that exists: one statement where the store has one.
  if (FPersistence->IncrementAndRead(prefix, counter, postfix, value)) return;
  // Only the first dot splits the name: A.B.C means table A and field B.C. The store may also
  // decline the single statement for a counter that exists, so its absence is checked before one
  // is created.
  const size_t dot = counter.find('.');
  if (dot != std::string::npos && !FPersistence->CounterExists(prefix, counter, postfix) &&
      CreateTableFieldCounter(prefix, counter, postfix, dot, value))
    return;
  TakeNextValue(prefix, counter, postfix, value);
}

// A new TABLE.FIELD counter starts above the field's greatest value. It is
// made inside the store's transaction with the existence check repeated, so
// two processes that meet the same new counter at once do not both create it:
// the second one finds it and increments it instead. Returns false when the
// counter turned out to exist.
bool TUniqueCounter::CreateTableFieldCounter(const std::string& prefix, const std::string& counter,
                                             const std::string& postfix, size_t dot,
                                             Variant& value) {
  FPersistence->StartTransaction();
  try {
    if (FPersistence->CounterExists(prefix, counter, postfix)) {
      FPersistence->CommitTransaction();
      return false;
    }
    int start = 1;
    // A greatest value of 41 gives a start of 42. A field that cannot be read, or whose value does
    // not convert, gives 1 instead of failing the call.
    try {
      Variant max;
      FPersistence->GetMaxValue(counter.substr(0, dot), counter.substr(dot + 1), max);
      start = static_cast<int>(max.AsInt64() + 1);
    } catch (const std::exception&) {
      start = 1;
    }
    if (!NewCounter(prefix, counter, postfix, 1, start, std::string())) {
      FPersistence->CommitTransaction();
      return false;
    }
    FPersistence->CommitTransaction();
    // The start value is itself the first key handed out: after 42, the next increment of 1 gives
    // 43. It is assigned only once the commit has succeeded.
    value = Variant::FromInt(start);
    return true;
  } catch (...) {
    try {
      // A rollback error is dropped so that the existence check below still decides the outcome.
      FPersistence->RollbackTransaction();
    } catch (const std::exception&) {
    }
    // Refused by the store's unique key: another process made it meanwhile.
    if (FPersistence->CounterExists(prefix, counter, postfix)) return false;
    // The inner handler has ended by now, so this passes on the error that broke the creation, not
    // one from the rollback.
    throw;
  }
}

void TUniqueCounter::TakeNextValue(const std::string& prefix, const std::string& counter,
                                   const std::string& postfix, Variant& value) {
  FPersistence->StartTransaction();
  auto attempt = [&] {
    IncrementOrCreate(prefix, counter, postfix);
    FPersistence->ReadValue(prefix, counter, postfix, value);
    // The commit is part of the attempt, so a commit that fails is rolled back and retried like a
    // failed increment.
    FPersistence->CommitTransaction();
  };
  try {
    attempt();
    return;
  } catch (const std::exception&) {
    try {
      FPersistence->RollbackTransaction();
    } catch (const std::exception&) {
      // The retry starts a transaction of its own.
    }
  }
  // The wait lies between the rollback and the new transaction, so a competing process gets time
  // to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(FRetryDelayMs));
  FPersistence->StartTransaction();
  try {
    attempt();
  } catch (const std::exception& second) {
    try {
      FPersistence->RollbackTransaction();
    } catch (const std::exception&) {
    }
    // The switch is read only after both attempts have failed; when it is on, the message about
    // the write ban takes the place of the store's error.
    if (ProgramSwitch()->GetParameter("DBReadOnly", "", "")->AsBoolean())
      RaiseError(nullptr,
                 "Es konnte kein Datensatz erstellt werden, da in die Datenbank nicht geschrieben "
                 "werden darf!");
    RaiseError(&second, ReplaceMacro("Error increasing counter %counter%!", "counter",
                                     prefix + counter + postfix));
  }
}

void TUniqueCounter::IncrementOrCreate(const std::string& prefix, const std::string& counter,
                                       const std::string& postfix) {
  // Creation follows only an increment that matched nothing. The new counter starts at 1 with a
  // step of 1, so the first value read back is 1.
  if (!FPersistence->IncrementValue(prefix, counter, postfix) && FAutoCreate)
    NewCounter(prefix, counter, postfix, 1, 1, std::string());
}

bool TUniqueCounter::NewCounter(const std::string& prefix, const std::string& counter,
                                const std::string& postfix, int increment, int startValue,
                                const std::string& description) {
  if (prefix.empty() && counter.empty() && postfix.empty())
    RaiseError(nullptr, "Countername is empty!");
  // With a step of zero each increment would return the same key again.
  if (increment == 0) RaiseError(nullptr, "Increment must not be zero!");
  return FPersistence->NewCounter(prefix, counter, postfix, description, increment, startValue);
}
