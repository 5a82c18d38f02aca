#pragma once
// Works out the rows of the export's food blocks ahead of the run, on a
// thread of its own, while the run writes the blocks before them: reading a
// food's lines, converting its values and making the literals of its rows
// cost about a twentieth of a run, which then overlaps the database's work.
//
// A plan is only ever the rows the run would work out itself at that point
// (FoodRows, NutrientLiterals): it is made with the units the run had read
// when its blocks were handed over, and a block that needs any other unit, or
// that reports a problem or raises an error, gets no plan; the run then works
// the block out itself, with its look-ups, reports and errors in their place.

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "uDGEPCFile.h"
#include "uFoodRows.h"
#include "uLocale.h"
#include "uWorkerThread.h"

class TFoodPlanner {
 public:
  using TUnits = std::unordered_map<std::string, std::string>;
  struct TPlan {
    std::string Name;
    std::vector<dgepc::TNutrientRow> Rows;
    std::vector<std::string> Literals;  // NutrientLiterals of Rows
    // The journal's keys (journal::InsertedKey) of the food row and of its
    // nutrient rows, all of Rows written.
    std::string FoodKey, NutrientKey;
    // The food row and the nutrient rows as stored (journal::WrittenRows), in
    // the tables as the program's schema has them (FoodTable, NutrientTable);
    // none unless asked for.
    std::optional<journal::TStoredRows> FoodRow, NutrientRows;
  };

  // Borrows lines and blocks, which must stay as they are while it lives.
  // storedRows: the plans hold the rows as stored (the run takes them).
  TFoodPlanner(const dgepc::TLineList& lines, const std::vector<dgepc::TBlockRange>& blocks,
               const TFormatSettings& numberFormat, std::string origin, bool storedRows);
  // Waits for the chunk being worked out.
  ~TFoodPlanner();
  TFoodPlanner(const TFoodPlanner&) = delete;
  TFoodPlanner& operator=(const TFoodPlanner&) = delete;

  // The plan of block b (an index into blocks), or null: for a block that is
  // no food, that got none, that was asked for already, or that lies before
  // the blocks handed over last (a batch done again). The plan stays the
  // planner's and lasts until the next call. units are those the run has
  // read so far; the blocks handed over next are worked out with them. Asked
  // in the order of the blocks, it waits only when it runs ahead of the
  // thread.
  const TPlan* Take(size_t b, const TUnits& units);

  // Blocks handed over together.
  static constexpr size_t kChunk = 64;
  // A food has a line for each of its nutrients (the database knows some
  // seventy); a longer block is left to the run, so what the planner holds
  // stays small whatever the export.
  static constexpr size_t kMaxLines = 256;

 private:
  // The plans of kChunk blocks from Index * kChunk on. Chunks the run has
  // passed are handed over again with their plans' memory, so the run's
  // thread never frees what the planner's allocated (a free across threads
  // costs the allocator far more than one on its own thread).
  struct TChunk {
    size_t Index = 0;
    std::vector<TPlan> Plans = std::vector<TPlan>(kChunk);
    std::vector<bool> Planned = std::vector<bool>(kChunk);
    std::future<void> Done;
    bool Ready = false;
  };
  void HandOver(size_t chunk, const TUnits& units);
  void WorkOut(const TUnits& units, TChunk& chunk) const;

  const dgepc::TLineList& FLines;
  const std::vector<dgepc::TBlockRange>& FBlocks;
  const TFormatSettings FNumberFormat;
  const bool FStoredRows;
  const std::string FOrigin, FQuotedOrigin;
  // Sum up the rows as stored; used by the thread alone.
  mutable journal::TChecksumSink FFoodSink, FNutrientSink;
  // The units as last handed over, shared with the tasks that use them.
  std::shared_ptr<const TUnits> FUnits;
  // Chunks handed over and not yet passed, in order, and those passed; the
  // next one to hand over.
  std::vector<std::unique_ptr<TChunk>> FChunks, FPassed;
  size_t FNextChunk = 1;
  TWorkerThread FWorker;  // last: gone first, so no task outlives what it uses
};
