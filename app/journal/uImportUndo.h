#pragma once
// Undo of an import from its journal (uImportJournal.h), all or nothing.
//
// Runs are undone newest first. Undo runs in one transaction: it checks that
// every set of rows the run inserted is still there and unchanged (number and
// checksum), deletes them, puts back every row the run deleted (after
// checking that no row with its key has been created since), and marks the
// run UNDONE. A category or origin the run created is removed only when
// nothing else refers to it. Counters are not wound back. On a refusal or a
// conflict nothing is changed and a German message says why.

#include <map>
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
  std::string State;  // RUNNING, ENDED, FAILED, UNDONE
  TRunSummary Summary;
  // The state in German: "läuft oder abgebrochen", "beendet", "fehlgeschlagen",
  // "rückgängig gemacht".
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

  // Undoes the run given as "LAST" or its number, which must be the newest
  // run not undone. Returns "Import Nr. N rückgängig gemacht: ..." with what
  // was removed and restored per table. Raises EUndoRefused (nothing changed)
  // for an unknown, undone or not newest run, a missing or foreign journal,
  // or conflicts (the first ones named); other errors of the database pass
  // through after the transaction is rolled back.
  std::string Undo(const std::string& run);

 private:
  void CheckJournal();

  TADOConnection* FConnection;
};
