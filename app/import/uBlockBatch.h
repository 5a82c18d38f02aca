#pragma once
// TBlockBatch: consecutive blocks of a run written in one transaction. SQLite
// then writes its log and takes its locks once for many blocks instead of once
// a block, and SQL Server needs two round trips a block less. A batch is
// committed after kMaxBlocks blocks or kMaxTime, whichever comes first, so
// another writer never waits long and a killed run loses at most that much
// work, whole blocks only. A batch is whole or not at all: the run does its
// blocks again one at a time when anything goes wrong inside it.

#include <chrono>
#include <cstddef>
#include <optional>

#include "uADODB.h"

class TBlockBatch;

// The transaction of one block: its own, or inside a batch the batch's.
class TBlockTransaction {
 public:
  TBlockTransaction(TADOConnection& connection, const TBlockBatch* batch);
  void Commit() {
    if (FOwn) FOwn->Commit();
  }

 private:
  std::optional<TTransaction> FOwn;
};

class TBlockBatch {
 public:
  static constexpr size_t kMaxBlocks = 200;
  static constexpr std::chrono::milliseconds kMaxTime{250};

  explicit TBlockBatch(TADOConnection& connection) : FConnection(connection) {}

  bool Open() const { return FTransaction.has_value(); }
  // The index of the batch's first block.
  size_t First() const { return FFirst; }
  // Begins the transaction for the blocks from first on.
  void Begin(size_t first);
  // Counts a block written; true when the batch is due to be committed.
  bool Written();
  // Commits the batch. False when the database refused: the batch is then
  // rolled back, and nothing of its blocks is kept.
  bool Commit();
  // Rolls the batch back.
  void Abandon();

 private:
  using TClock = std::chrono::steady_clock;
  TADOConnection& FConnection;
  std::optional<TTransaction> FTransaction;
  size_t FFirst = 0;
  size_t FBlocks = 0;
  TClock::time_point FBegun;
};
