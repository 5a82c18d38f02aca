// The version dialog on a real database file: the tree of one module and of
// all modules read off the tree widget, its scaling, and its modal showing
// from the registry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "VersionTestSupport.h"
#include "fVersion.h"
#include "uException.h"

using versiontest::VersionFixture;

namespace {

// Every node as a line: two blanks per level, the text, "*" when it is drawn
// bold (as the tree's delegate prepares the cell), "+" when it is expanded.
void DumpNode(TfrmDlgVersionTree& dlg, QTreeWidgetItem* node, int level,
              std::vector<std::string>& out) {
  // The delegate fills the option just as it does for painting, so the bold flag read here is the
  // one the user sees. The cast needs the tree to carry a TVersionCellDelegate.
  QStyleOptionViewItem option;
  auto* delegate = static_cast<TVersionCellDelegate*>(dlg.tlVersion->itemDelegate());
  delegate->initStyleOption(&option, dlg.tlVersion->indexFromItem(node));
  EXPECT_EQ(option.font.bold(), node->data(0, kNodeMarkRole).toInt() == 1);
  // An expanded bold node "Version 2" at level 0 gives "Version 2*+", and its plain child "1...a"
  // gives "  1...a".
  std::string line = std::string(static_cast<size_t>(level) * 2, ' ') +
                     QStringToAnsi(node->text(0)) + (option.font.bold() ? "*" : "") +
                     (node->isExpanded() ? "+" : "");
  out.push_back(line);
  // Parents come before their children, so the lines follow the tree from top to bottom as if
  // fully expanded.
  for (int i = 0; i < node->childCount(); ++i) DumpNode(dlg, node->child(i), level + 1, out);
}

// An empty tree gives an empty vector; the hidden header is not part of the result.
std::vector<std::string> Tree(TfrmDlgVersionTree& dlg) {
  std::vector<std::string> out;
  for (int i = 0; i < dlg.tlVersion->topLevelItemCount(); ++i)
    DumpNode(dlg, dlg.tlVersion->topLevelItem(i), 0, out);
  return out;
}

std::string ModuleLine(TfrmDlgVersionTree& dlg) {
  return QStringToAnsi(dlg.lblModulname->text());
}

using Lines = std::vector<std::string>;

}  // namespace

// The tests create the dialog themselves, since switches such as Scale have to be set before it is
// constructed.
class VersionDialog : public VersionFixture {
 protected:
  // The three rows of one module, and a second module.
  void AddExample() {
    // The module that sorts last is inserted first, so the tests can tell sorting from insertion
    // order. Without a fourth argument the row has no info text.
    AddRow("CounterAdoPersistence", "2", "1", "'a'");
    AddRow("CounterAdoPersistence", "2", "0");
    AddRow("CounterAdoPersistence", "1", "3", "'b'");
    AddRow("Archiv", "1", "0", "'erste'");
  }
};

TEST_F(VersionDialog, FormAsDesigned) {
  TfrmDlgVersionTree dlg;
  EXPECT_EQ(dlg.objectName(), "frmDlgVersionTree");
  EXPECT_EQ(dlg.size(), QSize(262, 303));
  // The breadcrumb's one step names the dialog.
  EXPECT_EQ(dlg.windowTitle(), "Modulversionen");
  ASSERT_NE(dlg.Controller()->Breadcrumb(), nullptr);
  ASSERT_EQ(dlg.Controller()->Breadcrumb()->Labels().Count(), 1);
  EXPECT_EQ(dlg.Controller()->Breadcrumb()->Labels().Items(0)->text(), "Modulversionen");
  EXPECT_EQ(dlg.Controller()->Breadcrumb()->Labels().Items(0)->parentWidget(), dlg.pnlTop);
  EXPECT_EQ(dlg.BtnOK->geometry(), QRect(168, 8, 83, 25));
  EXPECT_EQ(dlg.BtnOK->text(), "OK");
  EXPECT_TRUE(dlg.BtnOK->isDefault());
  EXPECT_TRUE(dlg.lblModulname->font().bold());
  EXPECT_TRUE(dlg.tlVersion->isHeaderHidden());
  EXPECT_EQ(dlg.tlVersion->columnCount(), 1);
  EXPECT_EQ(dlg.tlVersion->headerItem()->text(0), "Bereich");
  EXPECT_EQ(dlg.ilWAI.size(), 1u);

  dlg.show();
  ASSERT_TRUE(guitest::WaitFor([&] { return dlg.isVisible(); }));
  // Top to bottom: breadcrumb, module line, tree, button panel.
  EXPECT_EQ(dlg.pnlTop->geometry().top(), 0);
  // QRect::bottom() is top + height - 1, so the next widget starts at bottom() + 1.
  EXPECT_EQ(dlg.lblModulname->geometry().top(), dlg.pnlTop->geometry().bottom() + 1);
  EXPECT_EQ(dlg.lblModulname->height(), 13);
  EXPECT_EQ(dlg.tlVersion->geometry().top(), dlg.lblModulname->geometry().bottom() + 1);
  // The panel fills the lowest 41 pixels: 303 - 41 = 262, which happens to equal the dialog's
  // width.
  EXPECT_EQ(dlg.pnBottom->geometry(), QRect(0, 303 - 41, 262, 41));
  EXPECT_EQ(dlg.tlVersion->geometry().bottom() + 1, dlg.pnBottom->geometry().top());
  dlg.BtnOK->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(VersionDialog, OneModuleShowsBoldVersionsWithTheirSubVersions) {
  AddExample();
  TfrmDlgVersionTree dlg;
  dlg.ShowModule("CounterAdoPersistence", &Connection);
  EXPECT_EQ(ModuleLine(dlg), "Modul: COUNTERADOPERSISTENCE");
  // Sorted descending, the rows are 2.1, 2.0 and 1.3; the first two share the node "Version 2". A
  // row without info shows only its sub version, without the dots.
  EXPECT_EQ(Tree(dlg), (Lines{"Version 2*+", "  1...a", "  0", "Version 1*+", "  3...b"}));
  EXPECT_EQ(
      Statements.back(),
      "SELECT * FROM TSYDBCHANGELOG with (nolock)  WHERE UPPER(MODULE)='COUNTERADOPERSISTENCE' "
      "ORDER BY DBVERSION DESC, DBVERSIONSUB DESC");

  dlg.show();
  guitest::WaitFor([&] { return dlg.isVisible(); });
  guitest::SaveScreenshot(&dlg, "version-dialog-module");
  // Filling again replaces the tree.
  dlg.ShowModule("Archiv", &Connection);
  EXPECT_EQ(Tree(dlg), (Lines{"Version 1*+", "  0...erste"}));
}

TEST_F(VersionDialog, AllModulesShowBoldModulesInTheirOrder) {
  AddExample();
  TfrmDlgVersionTree dlg;
  dlg.ShowAll(&Connection);
  EXPECT_EQ(ModuleLine(dlg), "Alle Module");
  // Here the module takes the top level, and only it is bold and expanded; the versions below it
  // are plain and closed.
  EXPECT_EQ(Tree(dlg), (Lines{"Archiv*+", "  Version 1", "    0...erste", "CounterAdoPersistence*+",
                              "  Version 2", "    1...a", "    0", "  Version 1", "    3...b"}));
  EXPECT_EQ(Statements.back(),
            "SELECT * FROM TSYDBCHANGELOG with (nolock)  ORDER BY MODULE, DBVERSION DESC, "
            "DBVERSIONSUB DESC");
  dlg.show();
  guitest::WaitFor([&] { return dlg.isVisible(); });
  // Done after the comparison above, because expanded versions would add a "+" to their lines.
  dlg.tlVersion->expandAll();
  guitest::SaveScreenshot(&dlg, "version-dialog-all");
}

TEST_F(VersionDialog, ModuleNameWithAQuoteAndAnEmptyTable) {
  TfrmDlgVersionTree dlg;
  dlg.ShowModule("o'x", &Connection);
  EXPECT_EQ(ModuleLine(dlg), "Modul: O'X");
  EXPECT_TRUE(Tree(dlg).empty());
  // The name is put in upper case and its quote doubled, so it stays inside the SQL literal.
  EXPECT_NE(Statements.back().find("WHERE UPPER(MODULE)='O''X' ORDER BY"), std::string::npos);

  AddRow("O'X", "3", "2", "'it''s'");
  // If the quote were dropped from the name, this row with version 9 would turn up in the module's
  // tree.
  AddRow("OX", "9", "9");
  dlg.ShowModule("o'x", &Connection);
  EXPECT_EQ(Tree(dlg), (Lines{"Version 3*+", "  2...it's"}));
  dlg.ShowAll(&Connection);
  EXPECT_EQ(Tree(dlg),
            (Lines{"O'X*+", "  Version 3", "    2...it's", "OX*+", "  Version 9", "    9"}));
  Db.Exec("delete from TSYDBCHANGELOG");
  dlg.ShowAll(&Connection);
  // Filling from an empty table must also remove the nodes of the previous filling.
  EXPECT_TRUE(Tree(dlg).empty());
  EXPECT_EQ(ModuleLine(dlg), "Alle Module");
}

TEST_F(VersionDialog, RowsWithoutVersionNumbersAreShownWithoutFailing) {
  // A negative number is shown as it is; the "?" is kept for NULL.
  AddRow("M", "-1", "0", "'negativ'");
  TfrmDlgVersionTree dlg;
  dlg.ShowModule("M", &Connection);
  EXPECT_EQ(Tree(dlg), (Lines{"Version -1*+", "  0...negativ"}));
  dlg.ShowAll(&Connection);
  EXPECT_EQ(Tree(dlg), (Lines{"M*+", "  Version -1", "    0...negativ"}));

  Db.Exec("delete from TSYDBCHANGELOG");
  AddRow("M", "NULL", "1", "'n'");
  AddRow("M", "1", "NULL", "'m'");
  AddRow("M", "NULL", "NULL");
  dlg.ShowModule("M", &Connection);
  // SQLite ranks NULL below every number, so in descending order it comes last. The rows arrive as
  // 1/NULL, NULL/1 and NULL/NULL, and the two without a version share the node "Version ?".
  EXPECT_EQ(Tree(dlg), (Lines{"Version 1*+", "  ?...m", "Version ?*+", "  1...n", "  ?"}));
  dlg.ShowAll(&Connection);
  EXPECT_EQ(Tree(dlg),
            (Lines{"M*+", "  Version 1", "    ?...m", "  Version ?", "    1...n", "    ?"}));
}

TEST_F(VersionDialog, ScaleOutsideFiftyToFourHundredLeavesTheDialogAsDesigned) {
  // Covers zero, a negative number, text that is no number, and a value above the upper limit.
  for (const char* scale : {"0", "-100", "hundert", "1000"}) {
    SetSwitches({std::string("Scale=") + scale});
    TfrmDlgVersionTree dlg;
    EXPECT_EQ(dlg.size(), QSize(262, 303)) << scale;
    EXPECT_EQ(dlg.font().pixelSize(), 11) << scale;
  }
}

TEST_F(VersionDialog, ScaleSwitchEnlargesTheDialog) {
  SetSwitches({"Scale=150", "ScaleDialogs=N"});  // ScaleDialogs is not consulted here
  TfrmDlgVersionTree dlg;
  // 262 * 1.5 = 393 and 303 * 1.5 = 454.5, where the half is rounded up to 455.
  EXPECT_EQ(dlg.size(), QSize(393, 455));
  // Each value is scaled by itself: 168 to 252, 8 to 12, 83 to 124.5 and so 125, 25 to 37.5 and so
  // 38.
  EXPECT_EQ(dlg.BtnOK->geometry(), QRect(252, 12, 125, 38));
  EXPECT_EQ(dlg.font().pixelSize(), 17);
  TActionLabel* step = dlg.Controller()->Breadcrumb()->Labels().Items(0);
  EXPECT_GE(step->width(), step->sizeHint().width());  // the caption is not cut off
  AddExample();
  dlg.ShowModule("CounterAdoPersistence", &Connection);
  dlg.show();
  ASSERT_TRUE(guitest::WaitFor([&] { return dlg.isVisible(); }));
  EXPECT_EQ(dlg.size(), QSize(393, 455));
  // The panel's height is 41 * 1.5 = 61.5, rounded to 62, and it still ends at the dialog's lower
  // edge.
  EXPECT_EQ(dlg.pnBottom->geometry(), QRect(0, 455 - 62, 393, 62));
  EXPECT_EQ(dlg.lblModulname->height(), 20);
  EXPECT_EQ(dlg.tlVersion->font().pixelSize(), 17);
  guitest::SaveScreenshot(&dlg, "version-dialog-scaled");
}

// The registry shows the dialog modally and destroys it afterwards.
class VersionInfoDisplay : public VersionFixture {
 protected:
  // Arranges for the next modal dialog to be read and closed with OK.
  void ReadNextDialog() {
    // Must be called before the modal showing, which blocks the test; the timer fires once the
    // dialog's own event loop runs.
    QTimer::singleShot(0, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* dlg = qobject_cast<TfrmDlgVersionTree*>(modal);
      if (!dlg) {
        ADD_FAILURE() << "the version dialog is not showing";
        // Any other modal window is closed, as the test would otherwise hang in its event loop.
        if (modal) modal->close();
        return;
      }
      Shown = dlg;
      // The texts are copied before the click, because the dialog is destroyed before the caller
      // gets control back.
      ShownTree = Tree(*dlg);
      ShownModuleLine = ModuleLine(*dlg);
      dlg->BtnOK->click();
    });
  }
  // A QPointer turns null when its object is deleted, which lets a test see that the dialog is
  // gone.
  QPointer<TfrmDlgVersionTree> Shown;
  std::vector<std::string> ShownTree;
  std::string ShownModuleLine;
};

TEST_F(VersionInfoDisplay, ShowVersionInfoShowsTheModule) {
  AddRow("CounterAdoPersistence", "1", "1", "'Initial'");
  AddRow("Archiv", "1", "0");
  TVersionControl version(&Connection);
  ReadNextDialog();
  // The argument carries the version at its end and a lower-case first letter; the dialog must
  // still find the module.
  version.ShowVersionInfo("counterAdoPersistence1.1");
  EXPECT_EQ(ShownModuleLine, "Modul: COUNTERADOPERSISTENCE");
  EXPECT_EQ(ShownTree, (Lines{"Version 1*+", "  1...Initial"}));
  EXPECT_TRUE(Shown.isNull());  // destroyed
}

TEST_F(VersionInfoDisplay, AllVersionsAreShownOncePerProcessOnRequest) {
  AddRow("CounterAdoPersistence", "1", "1");
  {
    TVersionControl version(&Connection);  // no switch: nothing shown
  }
  // The flag is set as soon as the request has been considered, even when no switch asked for the
  // display.
  EXPECT_TRUE(AllVersionsShown);

  SetSwitches({"VERSIONINFO_ALL+"});
  // Stopping and starting the unit makes it consider the request anew; otherwise the flag set
  // above would suppress the display.
  DoneVersionUnit();
  InitVersionUnit();
  ReadNextDialog();
  { TVersionControl version(&Connection); }
  EXPECT_EQ(ShownModuleLine, "Alle Module");
  EXPECT_EQ(ShownTree, (Lines{"CounterAdoPersistence*+", "  Version 1", "    1"}));
  EXPECT_TRUE(Shown.isNull());

  ShownTree.clear();
  TVersionControl second(&Connection);  // considered already
  QCoreApplication::processEvents();
  EXPECT_TRUE(ShownTree.empty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(VersionInfoDisplay, ADatabaseErrorReachesTheCallerAndTheDialogGoes) {
  Db.Exec("drop table TSYDBCHANGELOG");
  TVersionControl version(&Connection);
  // Counting the top-level widgets before and after shows a dialog left behind when the query
  // fails.
  const int before = QApplication::topLevelWidgets().size();
  EXPECT_THROW(version.ShowVersionInfo("CounterAdoPersistence1.1"), EDBEngineError);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}
