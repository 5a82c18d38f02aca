#pragma once
// The behaviour of the dialog "Import rückgängig machen" (fUndo.h): lists the
// journaled runs of a connection, lets the newest run that is not undone be
// undone after a preview (a dry run of the undo: its figures, or every
// conflict) and a Ja/Nein question, and keeps what each undo reported for the
// caller's status memo. Undo itself is TImportUndo's.

#include <string>
#include <vector>

#include "cController.h"
#include "uImportUndo.h"

class TADOConnection;
class TfrmUndo;

class TUndoController : public TBaseController {
 public:
  // Reads the runs of the connection (borrowed) into the list. Raises
  // EUndoRefused when the database has no journal, or one of another version.
  void Load(TADOConnection* connection);

  // The form's events. UndoSelected raises, after the roll-back, an error of
  // the database with "Import Nr. N konnte nicht rückgängig gemacht werden: "
  // as its first line.
  void SelectionChanged();
  void UndoSelected();

  // The texts of the undos done in this dialog, in order.
  const std::vector<std::string>& Results() const { return FResults; }

 protected:
  void Created() override;

 private:
  TfrmUndo* Dialog() const;
  // The run selected in the list; 0 for none.
  int SelectedRun() const;

  TADOConnection* FConnection = nullptr;
  std::vector<TJournalRun> FRuns;
  int FNewest = 0;
  std::vector<std::string> FResults;
};
