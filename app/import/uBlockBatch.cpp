#include "uBlockBatch.h"

#include <exception>

TBlockTransaction::TBlockTransaction(TADOConnection& connection, const TBlockBatch* batch) {
  if (!batch || !batch->Open()) FOwn.emplace(connection);
}

void TBlockBatch::Begin(size_t first) {
  FTransaction.emplace(FConnection);
  FFirst = first;
  FBlocks = 0;
  FBegun = TClock::now();
}

bool TBlockBatch::Written() {
  ++FBlocks;
  return FBlocks >= kMaxBlocks || TClock::now() - FBegun >= kMaxTime;
}

bool TBlockBatch::Commit() {
  try {
    FTransaction->Commit();
  } catch (const std::exception&) {
    // A full disk or an I/O error at the commit; the roll-back below ends
    // what the engine left open.
    FTransaction.reset();
    return false;
  }
  FTransaction.reset();
  return true;
}

void TBlockBatch::Abandon() {
  FTransaction.reset();
}
