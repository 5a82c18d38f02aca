#include "uFoodPlanner.h"

#include <utility>

#include "uAnsi.h"
#include "uImportJournal.h"

namespace {

// Thrown inside a plan that the run has to work out itself.
struct TNoPlan {};

}  // namespace

TFoodPlanner::TFoodPlanner(const dgepc::TLineList& lines,
                           const std::vector<dgepc::TBlockRange>& blocks,
                           const TFormatSettings& numberFormat, std::string origin, bool storedRows)
    : FLines(lines),
      FBlocks(blocks),
      FNumberFormat(numberFormat),
      FStoredRows(storedRows),
      FOrigin(std::move(origin)),
      FQuotedOrigin(QuotedStr(FOrigin)),
      FUnits(std::make_shared<const TUnits>()) {}

// The worker goes first: it drops the chunks not begun and waits for the one
// it works on, before the chunks go.
TFoodPlanner::~TFoodPlanner() = default;

const TFoodPlanner::TPlan* TFoodPlanner::Take(size_t b, const TUnits& units) {
  const size_t c = b / kChunk;
  // The next chunk is handed over halfway through this one: the thread needs
  // a small part of the time the run takes for a chunk, and the blocks
  // written by then have taught the run their units (the first chunk,
  // before any unit is known, is the run's own).
  if (c + 1 >= FNextChunk && b % kChunk >= kChunk / 2) HandOver(c + 1, units);
  while (!FChunks.empty() && FChunks.front()->Index < c) {
    // A chunk the run passed without asking: its task writes into it.
    if (!FChunks.front()->Ready) FChunks.front()->Done.wait();
    FPassed.push_back(std::move(FChunks.front()));
    FChunks.erase(FChunks.begin());
  }
  if (FChunks.empty() || FChunks.front()->Index != c) return nullptr;
  TChunk& chunk = *FChunks.front();
  if (!chunk.Ready) {
    chunk.Done.get();
    chunk.Ready = true;
  }
  const size_t i = b % kChunk;
  if (!chunk.Planned[i]) return nullptr;
  chunk.Planned[i] = false;
  return &chunk.Plans[i];
}

void TFoodPlanner::HandOver(size_t chunk, const TUnits& units) {
  FNextChunk = chunk + 1;
  if (chunk * kChunk >= FBlocks.size()) return;
  // The run's units only grow: a new copy when it has read more of them.
  if (units.size() != FUnits->size()) FUnits = std::make_shared<const TUnits>(units);
  std::unique_ptr<TChunk> next;
  if (FPassed.empty()) {
    next = std::make_unique<TChunk>();
  } else {
    next = std::move(FPassed.back());
    FPassed.pop_back();
  }
  next->Index = chunk;
  next->Ready = false;
  TChunk* target = next.get();
  next->Done = FWorker.Run([this, unitsNow = FUnits, target] { WorkOut(*unitsNow, *target); });
  FChunks.push_back(std::move(next));
}

void TFoodPlanner::WorkOut(const TUnits& units, TChunk& chunk) const {
  const dgepc::TFoodRowsContext context{FNumberFormat,
                                        [&units](const std::string& code) -> const std::string& {
                                          const auto unit = units.find(code);
                                          if (unit == units.end()) throw TNoPlan();
                                          return unit->second;
                                        },
                                        [](const std::string&) { throw TNoPlan(); }};
  const size_t first = chunk.Index * kChunk;
  for (size_t i = 0; i < kChunk; ++i) {
    chunk.Planned[i] = false;
    if (first + i >= FBlocks.size()) continue;
    const dgepc::TBlockRange& block = FBlocks[first + i];
    const size_t lines = block.Last - block.First;
    if (dgepc::Tag(FLines[block.First]) != "ER" || lines < 2 || lines > kMaxLines) continue;
    try {
      TPlan& plan = chunk.Plans[i];
      const std::string code(dgepc::Value(FLines[block.First]));
      plan.Name = dgepc::FoodName(dgepc::Value(FLines[block.First + 1]));
      dgepc::FoodRows(FLines, block, context, plan.Rows);
      dgepc::NutrientLiterals(FQuotedOrigin, code, plan.Rows, plan.Literals);
      plan.FoodKey = journal::InsertedKey(dgepc::FoodRowSet(FOrigin, code));
      plan.FoodRow.reset();
      plan.NutrientRows.reset();
      if (FStoredRows) {
        plan.FoodRow = journal::WrittenRows(
            dgepc::FoodTable(), dgepc::FoodLiterals(FQuotedOrigin, code, plan.Name), FFoodSink);
        plan.NutrientRows =
            journal::WrittenRows(dgepc::NutrientTable(), plan.Literals, FNutrientSink);
      }
      std::vector<std::string> nutrients;
      nutrients.reserve(plan.Rows.size());
      for (const dgepc::TNutrientRow& row : plan.Rows) nutrients.push_back(row.Nutrient);
      plan.NutrientKey =
          journal::InsertedKey(dgepc::NutrientRowSet(FOrigin, code, std::move(nutrients)));
      chunk.Planned[i] = true;
    } catch (...) {
      // The run works it out itself, and meets what stopped the plan.
    }
  }
}
