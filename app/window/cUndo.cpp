/*
 * Shows the journal's runs and drives the undo of one of them. Load copies the runs into FRuns and
 * the newest one that can be undone into FNewest, 0 meaning none; the button state and
 * UndoSelected both depend on that pair. UndoSelected asks TImportUndo twice, first for a dry run
 * and then for the real change, and reloads the list afterwards. Until Load has run, FNewest is 0
 * and UndoSelected returns at once.
 */
#include "cUndo.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "fUndo.h"
#include "uAnsi.h"
#include "uError.h"
#include "uMsg.h"

namespace {

std::string SummaryText(const TRunSummary& s) {
  return "Kategorien " + IntToStr(s.CategoriesNew) + ", Lebensmittel " + IntToStr(s.FoodsNew) +
         ", Rezepte " + IntToStr(s.RecipesNew) + " (ersetzt " + IntToStr(s.RecipesReplaced) +
         "), Zutaten " + IntToStr(s.Ingredients);
}

// The file's name; the whole path shows as the cell's tool tip.
std::string FileName(const std::string& path) {
  // "/data/in/a.txt" gives "a.txt"; a path without a slash comes back whole.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TfrmUndo* TUndoController::Dialog() const {
  // The cast is unchecked. It holds because TfrmUndo's constructor creates this controller with
  // itself as the form.
  return static_cast<TfrmUndo*>(Form());
}

void TUndoController::Created() {
  TBaseController::Created();
  Dialog()->pbUndo->setEnabled(false);
  TMessageController::ScaleDialog(Dialog());
}

void TUndoController::Load(TADOConnection* connection) {
  FConnection = connection;
  TImportUndo undo(connection);
  FRuns = undo.Runs();
  // Must be set before the list is filled: setCurrentItem below fires the form's selection signal,
  // and SelectionChanged compares with FNewest.
  FNewest = undo.NewestUndoable();
  QTreeWidget* list = Dialog()->tlRuns;
  list->clear();
  for (const TJournalRun& run : FRuns) {
    auto* item = new QTreeWidgetItem(list);
    const std::string columns[] = {IntToStr(run.RunId),      run.Started,
                                   FileName(run.SourceFile), run.Origin,
                                   SummaryText(run.Summary), run.StateText()};
    for (int i = 0; i < 6; ++i) item->setText(i, AnsiToQString(columns[i]));
    item->setToolTip(2, AnsiToQString(run.SourceFile));
    // SelectedRun reads the number back from here, so it need not parse the text of the cell.
    item->setData(0, Qt::UserRole, run.RunId);
    if (run.RunId == FNewest) list->setCurrentItem(item);
  }
  for (int i = 0; i < list->columnCount(); ++i) list->resizeColumnToContents(i);
  // Called directly as well, since no selection signal comes when no run was preselected and the
  // button would keep its old state.
  SelectionChanged();
}

int TUndoController::SelectedRun() const {
  const QTreeWidgetItem* item = Dialog()->tlRuns->currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TUndoController::SelectionChanged() {
  Dialog()->mlPreview->clear();
  // Runs are undone newest first: only that one may be chosen.
  Dialog()->pbUndo->setEnabled(FNewest != 0 && SelectedRun() == FNewest);
}

void TUndoController::UndoSelected() {
  const int runId = SelectedRun();
  if (runId == 0 || runId != FNewest) return;
  // The search finds its run, since the list items were made from FRuns. The iterator is good only
  // until Load replaces FRuns below.
  const auto run = std::find_if(FRuns.begin(), FRuns.end(),
                                [&](const TJournalRun& r) { return r.RunId == runId; });
  const std::string failed = "Import Nr. " + IntToStr(runId) +
                             " konnte nicht r\xFC"
                             "ckg\xE4ngig gemacht werden: ";
  // First as a dry run: what the undo would do, or every conflict in its way.
  std::string preview;
  {
    TImportUndo undo(FConnection);
    try {
      preview = "Probelauf (nichts gespeichert). " + undo.Undo(IntToStr(runId), true);
    } catch (const EUndoRefused& e) {
      std::string text = e.Message();
      if (!undo.Conflicts().empty()) {
        // Keeps the text up to its first colon and puts each conflict on its own line: "A: b"
        // becomes "A:", then the conflicts. With three of them the message box says "A: 3
        // Konflikte, ..." and leaves the details to the preview.
        text = text.substr(0, text.find(": ") + 1);
        for (const std::string& conflict : undo.Conflicts()) text += "\n" + conflict;
      }
      Dialog()->mlPreview->setPlainText(AnsiToQString(text));
      MessageController->ShowDialog(
          undo.Conflicts().empty() ? e.Message()
                                   : text.substr(0, text.find('\n')) + " " +
                                         IntToStr(static_cast<long long>(undo.Conflicts().size())) +
                                         " Konflikte, jeder in der Vorschau genannt.",
          TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
      return;
    } catch (const std::exception& e) {
      RaiseError(&e, failed + e.what());
    }
  }
  Dialog()->mlPreview->setPlainText(AnsiToQString(preview));
  // The question leaves out everything up to the first ": " of the preview, so "Probelauf (nichts
  // gespeichert). X: Y" contributes only "Y".
  const std::string question =
      "Import Nr. " + IntToStr(runId) + " (" + run->SourceFile + ", Herkunft " + run->Origin +
      ") r\xFC"
      "ckg\xE4ngig machen?\n\n" +
      preview.substr(preview.find(": ") + 2) +
      "\n\nWas er geschrieben hat, wird entfernt, was er gel\xF6scht hat, wiederhergestellt.";
  if (MessageController->ShowDialog(question, TMsgDlgType::mtConfirmation,
                                    {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
    return;
  std::string text;
  try {
    text = TImportUndo(FConnection).Undo(IntToStr(runId));
    // Reached only when Undo returned, so a refused undo leaves no entry in FResults.
    FResults.push_back(text);
  } catch (const EUndoRefused& e) {
    text = e.Message();
    MessageController->ShowDialog(e.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  } catch (const std::exception& e) {
    RaiseError(&e, failed + e.what());
  }
  // Reloads after a refusal too, as the journal may have changed since the dry run. Load clears
  // the preview, which is why the text is set after it.
  Load(FConnection);
  // What was done, where the preview was.
  Dialog()->mlPreview->setPlainText(AnsiToQString(text));
}
