#pragma once
// Undo of an import from its journal (uImportJournal.h), all or nothing.
//
// Runs are undone newest first, never while they go on. Undo runs in one
// transaction. It first checks the journal: every table, column and key it
// names must be one a run writes and lie inside the run (its origin, the
// recipe keys it took, the categories and origin it created); then that no
// row outside the run refers to a row it would delete. It then checks that
// every set of rows the run inserted is still there and unchanged (number
// and checksum), deletes them (rows that carried the key before the run stay),
// puts back every row the run deleted, as the engine stored it (after
// checking that no row with its key has been created since), and marks the
// run UNDONE. A category or origin the run created is removed only when
// nothing else refers to it. Counters are not wound back. On a refusal or a
// conflict nothing is changed and a German message says why.

#include <functional>
#include <string>
#include <vector>

#include "uException.h"
#include "uRunSummary.h"

class TADOConnection;

// Undo refused; the message is German and names the reason.
IMPORTDGEPC_EXCEPTION_CLASS(EUndoRefused, Exception);

// One run as the journal lists it.
struct TJournalRun {
  int RunId = 0;
  std::string Started;  // "dd.mm.yyyy hh:nn"
  std::string SourceFile;
  std::string Origin;
  std::string User;
  std::string Machine;
  std::string State;   // RUNNING, ENDED, FAILED, UNDONE, NOJOURNAL
  bool Alive = false;  // RUNNING and still going on
  // What the run wrote; for a run that never ended, counted from its journal.
  TRunSummary Summary;
  // The state in German: "läuft", "abgebrochen", "beendet", "fehlgeschlagen",
  // "rückgängig gemacht", "ohne Journal".
  std::string StateText() const;
};

class TImportUndo {
 public:
  // Borrows the connection.
  explicit TImportUndo(TADOConnection* connection);

  // Every journaled run, newest first. Raises EUndoRefused when the database
  // has no journal or one of another version.
  std::vector<TJournalRun> Runs();
  // The run that undo would take back: the newest one not undone; 0 if none.
  int NewestUndoable();

  // True for a value the switch Undo may have: LAST or a run's number.
  static bool ValidRunText(const std::string& run);
  // "Ungültiger Wert für Undo: "TEXT" (erlaubt sind LAST oder eine Importnummer)"
  static std::string InvalidRunText(const std::string& run);

  // Called with the entries done and their number while undo goes on.
  using TProgress = std::function<void(int done, int total)>;

  // Undoes the run given as "LAST" or its number, which must be the newest
  // run not undone. Returns "Import Nr. N rückgängig gemacht: ..." with the
  // net number of rows removed and restored per table. dryRun does
  // everything but the commit. Raises EUndoRefused (nothing changed) for an
  // unknown, undone, running or not newest run, a missing, foreign or damaged
  // journal, or conflicts (all of them in a dry run, the first ones
  // otherwise; Conflicts() has every one); other errors of the database pass
  // through after the transaction is rolled back.
  std::string Undo(const std::string& run, bool dryRun = false, const TProgress& progress = {});

  // The run the last Undo took up; 0 until it was known.
  int RunId() const { return FRunId; }
  // The conflicts the last Undo found, each once.
  const std::vector<std::string>& Conflicts() const { return FConflicts; }

 private:
  void CheckJournal();
  // The run runText names, checked that it may be undone now.
  int ChooseRun(const std::string& runText);

  TADOConnection* FConnection;
  int FRunId = 0;
  std::vector<std::string> FConflicts;
};
