#pragma once
// The version dialog "frmDlgVersionTree": the rows of TSYDBCHANGELOG as a tree,
// either the versions of one module (versions bold, sub-versions with their
// info texts below) or all modules (modules bold, their versions and
// sub-versions below). The form only forwards to its TVersionViewController,
// which it owns; the controller reads the table through the connection it is
// given. Database errors while filling the tree reach the caller unchanged.
// Needs a QApplication.

#include <QDialog>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "cController.h"
#include "uWhereAmIPanel.h"

class QFrame;
class QLabel;
class QPushButton;
class TADOConnection;
class TfrmDlgVersionTree;

// A node's integer mark lives in this role of column 0; nodes marked 1 are drawn bold.
constexpr int kNodeMarkRole = Qt::UserRole;

// The tree list of the dialog: one text column, tree lines drawn in the
// palette's grey-text colour.
class TVersionTreeList : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TVersionTreeList(QWidget* parent = nullptr);
  QTreeWidgetItem* ItemFromIndex(const QModelIndex& index) const { return itemFromIndex(index); }

 protected:
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
};

// Hands every cell to the form's tlVersionCustomDrawCell before it is drawn.
class TVersionCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TVersionCellDelegate(TfrmDlgVersionTree* form, TVersionTreeList* tree);
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  TfrmDlgVersionTree* FForm;
  TVersionTreeList* FTree;
};

class TVersionViewController : public TBaseController {
 public:
  // Fills the tree with the versions of the module; lblModulname shows
  // "Modul: " + the upper-cased name.
  void ShowModule(const std::string& name, TADOConnection* connection);
  // Fills the tree with all modules; lblModulname shows "Alle Module".
  void ShowAll(TADOConnection* connection);
  // Bold when the node's mark is 1, otherwise not bold; other style bits stay.
  void SetNodeFont(const QTreeWidgetItem* node, QFont& font) const;

  TWhereAmIPanel* Breadcrumb() const { return FBreadcrumb.get(); }

 protected:
  // The breadcrumb "Modulversionen" on pnlTop, then scaling by "Scale" percent.
  void Created() override;

 private:
  TfrmDlgVersionTree* Dialog() const;

  std::unique_ptr<TWhereAmIPanel> FBreadcrumb;
};

class TfrmDlgVersionTree : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgVersionTree(QWidget* parent = nullptr);
  ~TfrmDlgVersionTree() override;

  void ShowModule(const std::string& name, TADOConnection* connection);
  void ShowAll(TADOConnection* connection);
  // The tree's cell-drawing event.
  void tlVersionCustomDrawCell(const QTreeWidgetItem* node, QFont& font);

  TVersionViewController* Controller() const { return FController.get(); }

  QFrame* pnlTop;
  QLabel* lblModulname;
  TVersionTreeList* tlVersion;
  QFrame* pnBottom;
  QPushButton* BtnOK;
  TImageList ilWAI;

 private:
  void FormCreate();
  void FormDestroy();

  std::unique_ptr<TVersionViewController> FController;
};
