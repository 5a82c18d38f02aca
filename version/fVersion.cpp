/*
 * Turns the change log rows into a two- or three-level tree inside a fixed-size dialog. The form
 * builds its widgets first and creates the controller last, because the controller's setup needs
 * the top panel and the icon. Both fill methods run a sorted query and open a new group node
 * whenever the module or version differs from the row before, so the sort order keeps groups
 * whole. Each node carries a mark; at drawing time the cell delegate passes the node through the
 * form to the controller, which turns the mark into a bold or normal font.
 */
#include "fVersion.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "uADODB.h"
#include "uAnsi.h"
#include "uException.h"
#include "uGuiApplication.h"
#include "uMsg.h"
#include "uScaling.h"

namespace {

const char* const kTable = "TSYDBCHANGELOG";

// Suspends the tree's drawing and empties it; drawing resumes also when
// filling fails.
class TTreeUpdate {
 public:
  explicit TTreeUpdate(QTreeWidget* tree) : FTree(tree) {
    FTree->setUpdatesEnabled(false);
    FTree->clear();
  }
  ~TTreeUpdate() { FTree->setUpdatesEnabled(true); }
  TTreeUpdate(const TTreeUpdate&) = delete;
  TTreeUpdate& operator=(const TTreeUpdate&) = delete;

 private:
  QTreeWidget* FTree;
};

QTreeWidgetItem* AddNode(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& text,
                         int mark) {
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
  node->setText(0, AnsiToQString(text));
  node->setData(0, kNodeMarkRole, mark);
  return node;
}

// A version number in decimal. The table is made outside the program, so a
// NULL shows as "?" and a value that is no integer as its text, rather than
// failing the whole display.
std::string NumberText(const Variant& value) {
  if (value.IsNull()) return "?";
  try {
    return IntToStr(value.AsInt64());
  } catch (const Exception&) {
    return value.AsString();
  }
}

// Sub-version 3 with the info "New index" is shown as "3...New index"; an empty info adds no dots.
std::string InfoText(TADOQuery& query) {
  std::string info = query.FieldByName("INFO").AsString();
  return info.empty() ? info : "..." + info;
}

std::string VersionText(TADOQuery& query) {
  return NumberText(query.FieldByName("DBVERSION").Value());
}

std::string SubVersionText(TADOQuery& query) {
  return NumberText(query.FieldByName("DBVERSIONSUB").Value());
}

}  // namespace

// ---------------------------------------------------------------- tree list

TVersionTreeList::TVersionTreeList(QWidget* parent) : QTreeWidget(parent) {}

void TVersionTreeList::drawBranches(QPainter* painter, const QRect& rect,
                                    const QModelIndex& index) const {
  QTreeWidget::drawBranches(painter, rect, index);
  // Dotted lines from each node to its parent and its next sibling, as the
  // tree list of the original dialog draws them.
  const int indent = indentation();
  if (indent <= 0) return;
  painter->save();
  QPen pen(palette().color(QPalette::Disabled, QPalette::Text));
  pen.setStyle(Qt::DotLine);
  painter->setPen(pen);
  const QAbstractItemModel* m = index.model();
  const bool hasChildren = m->hasChildren(index);
  const int gap = hasChildren ? 5 : 0;  // room for the expand indicator
  const int midY = rect.top() + rect.height() / 2;
  // The node's own branch cell is the last indent pixels of rect. With rect from 0 to 39 and an
  // indent of 20, the cell starts at 20 and centre is 30.
  int centre = rect.right() + 1 - indent + indent / 2;

  const bool hasNext = index.row() + 1 < m->rowCount(index.parent());
  const bool firstRoot = !index.parent().isValid() && index.row() == 0;
  // Top-level nodes have a branch cell only when the root is decorated. The upper line is left out
  // for the very first node, the lower one for a last sibling, which makes the line end in a
  // corner.
  if (rootIsDecorated() || index.parent().isValid()) {
    if (!firstRoot) painter->drawLine(centre, rect.top(), centre, midY - gap);
    if (hasNext) painter->drawLine(centre, midY + gap, centre, rect.bottom());
    painter->drawLine(centre + gap, midY, rect.right(), midY);
  }
  // Each step outwards moves one cell left. An ancestor gets a full-height line only if it has a
  // later sibling, since its line to that sibling must pass through this row.
  for (QModelIndex a = index.parent(); a.isValid(); a = a.parent()) {
    centre -= indent;
    if (centre < rect.left()) break;
    if (a.row() + 1 < m->rowCount(a.parent()))
      painter->drawLine(centre, rect.top(), centre, rect.bottom());
  }
  painter->restore();
}

TVersionCellDelegate::TVersionCellDelegate(TfrmDlgVersionTree* form, TVersionTreeList* tree)
    : QStyledItemDelegate(tree), FForm(form), FTree(tree) {}

void TVersionCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                           const QModelIndex& index) const {
  // The base call fills in the default font first, so the bold bit set afterwards holds. Qt uses
  // this method for measuring as well as painting, so bold text also gets the room it needs.
  QStyledItemDelegate::initStyleOption(option, index);
  if (QTreeWidgetItem* node = FTree->ItemFromIndex(index))
    FForm->tlVersionCustomDrawCell(node, option->font);
}

// ---------------------------------------------------------------- controller

TfrmDlgVersionTree* TVersionViewController::Dialog() const {
  return static_cast<TfrmDlgVersionTree*>(FForm);
}

void TVersionViewController::Created() {
  TBaseController::Created();
  TfrmDlgVersionTree* dlg = Dialog();
  // The breadcrumb is made before scaling so that its labels are scaled too. It keeps a pointer to
  // the form's image list and shows entry 0, the icon the form's constructor added.
  FBreadcrumb = std::make_unique<TWhereAmIPanel>(dlg->pnlTop, 0, &dlg->ilWAI);
  FBreadcrumb->AddItem("Modulversionen");
  const int percent = ScalePercent();
  if (percent == 100) return;
  ScaleWidget(dlg, percent, 100);
  // The breadcrumb's labels size themselves to their caption; a scaled font
  // needs a little more than the scaled width.
  const TLabelActionList& labels = FBreadcrumb->Labels();
  for (int i = 0; i < labels.Count(); ++i)
    if (TActionLabel* label = labels.Items(i)) label->adjustSize();
}

void TVersionViewController::ShowModule(const std::string& name, TADOConnection* connection) {
  TADOQuery query;
  query.SetConnection(connection);
  TfrmDlgVersionTree* dlg = Dialog();
  dlg->lblModulname->setText(AnsiToQString("Modul: " + AnsiUpperCase(name)));
  TTreeUpdate update(dlg->tlVersion);
  // Both sides are upper-cased, so the match ignores case. The descending sort puts the newest
  // version first; the nolock hint lets SQL Server read without waiting for writers, so
  // uncommitted rows can appear.
  query.SetSQLText(std::string("SELECT * FROM ") + kTable + " with (nolock) " + " WHERE UPPER(" +
                   "MODULE" + ")=" + AnsiUpperCase(QuotedStr(name)) + " ORDER BY " + "DBVERSION" +
                   " DESC, " + "DBVERSIONSUB" + " DESC");
  query.Open();
  // A node for the first row whatever its version, so that no sub-version is
  // left without a version node (a first version of -1, a NULL version).
  QTreeWidgetItem* versionNode = nullptr;
  std::string version;
  // Rows 3.2, 3.1 and 2.7 give "Version 3" with children 2 and 1, then "Version 2" with child 7.
  // Versions are compared as display text, so NULL versions share one "Version ?" node.
  for (query.First(); !query.Eof(); query.Next()) {
    const std::string v = VersionText(query);
    if (!versionNode || v != version) {
      version = v;
      versionNode = AddNode(dlg->tlVersion, nullptr, "Version " + version, 1);
      versionNode->setExpanded(true);
    }
    AddNode(dlg->tlVersion, versionNode, SubVersionText(query) + InfoText(query), 0);
  }
  query.Close();
}

void TVersionViewController::ShowAll(TADOConnection* connection) {
  TADOQuery query;
  query.SetConnection(connection);
  TfrmDlgVersionTree* dlg = Dialog();
  dlg->lblModulname->setText(AnsiToQString("Alle Module"));
  TTreeUpdate update(dlg->tlVersion);
  query.SetSQLText(std::string("SELECT * FROM ") + kTable + " with (nolock) " + " ORDER BY " +
                   "MODULE" + ", " + "DBVERSION" + " DESC, " + "DBVERSIONSUB" + " DESC");
  query.Open();
  QTreeWidgetItem* moduleNode = nullptr;
  QTreeWidgetItem* versionNode = nullptr;
  std::string module, version;
  for (query.First(); !query.Eof(); query.Next()) {
    const std::string m = query.FieldByName("MODULE").AsString();
    if (!moduleNode || m != module) {
      module = m;
      moduleNode = AddNode(dlg->tlVersion, nullptr, module, 1);
      moduleNode->setExpanded(true);
      // Forces a new version node for the new module. If module A ends with version 3 and B starts
      // with version 3, the text comparison alone would hang B's rows under A.
      versionNode = nullptr;
    }
    const std::string v = VersionText(query);
    if (!versionNode || v != version) {
      version = v;
      // Neither marked nor expanded, unlike in ShowModule: the list opens with modules and their
      // versions visible and sub-versions folded away.
      versionNode = AddNode(dlg->tlVersion, moduleNode, "Version " + version, 0);
    }
    AddNode(dlg->tlVersion, versionNode, SubVersionText(query) + InfoText(query), 0);
  }
  query.Close();
}

void TVersionViewController::SetNodeFont(const QTreeWidgetItem* node, QFont& font) const {
  // Sets the bit both ways, so an unmarked node also loses a bold that the font brought along; a
  // null node counts as unmarked.
  font.setBold(node && node->data(0, kNodeMarkRole).toInt() == 1);
}

// ---------------------------------------------------------------- form

TfrmDlgVersionTree::TfrmDlgVersionTree(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDlgVersionTree");
  setWindowTitle(AnsiToQString("Versionsanzeige"));
  // The layout is in pixels of the original 8-point dialog font (11 pixels).
  QFont f = font();
  f.setPixelSize(11);
  setFont(f);
  setFixedSize(262, 303);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnlTop = new QFrame(this);
  pnlTop->setObjectName("pnlTop");
  pnlTop->setFrameShape(QFrame::NoFrame);
  pnlTop->setFixedHeight(41);

  lblModulname = new QLabel(this);
  lblModulname->setObjectName("lblModulname");
  lblModulname->setTextFormat(Qt::PlainText);
  QFont bold = lblModulname->font();
  bold.setBold(true);
  lblModulname->setFont(bold);
  lblModulname->setFixedHeight(13);

  tlVersion = new TVersionTreeList(this);
  tlVersion->setObjectName("tlVersion");
  tlVersion->setColumnCount(1);
  tlVersion->setHeaderLabels({AnsiToQString("Bereich")});
  tlVersion->setHeaderHidden(true);
  tlVersion->setFrameShape(QFrame::Box);
  tlVersion->setSelectionBehavior(QAbstractItemView::SelectRows);
  tlVersion->setAllColumnsShowFocus(true);
  tlVersion->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tlVersion->header()->setStretchLastSection(true);
  // The view does not take ownership of a delegate; this one is freed as a child of the tree.
  tlVersion->setItemDelegate(new TVersionCellDelegate(this, tlVersion));

  pnBottom = new QFrame(this);
  pnBottom->setObjectName("pnBottom");
  pnBottom->setFrameShape(QFrame::NoFrame);
  pnBottom->setFixedHeight(41);

  BtnOK = new QPushButton(pnBottom);
  BtnOK->setObjectName("BtnOK");
  BtnOK->setGeometry(168, 8, 83, 25);
  BtnOK->setText("OK");
  BtnOK->setDefault(true);
  connect(BtnOK, &QPushButton::clicked, this, [this] { GuardedCall(this, [this] { accept(); }); });

  layout->addWidget(pnlTop);
  layout->addWidget(lblModulname);
  // The tree takes what the fixed rows leave: unscaled, 303 - 32 - 13 - 41 = 217 pixels, as the
  // breadcrumb lowers pnlTop from 41 to 32.
  layout->addWidget(tlVersion, 1);
  layout->addWidget(pnBottom);

  // Must come before FormCreate, because the breadcrumb reads entry 0 when it is built.
  ilWAI.push_back(style()->standardIcon(QStyle::SP_FileDialogInfoView).pixmap(32, 32));

  FormCreate();
}

TfrmDlgVersionTree::~TfrmDlgVersionTree() {
  // Runs while the child widgets still exist, so the breadcrumb deletes its labels before QWidget
  // destroys pnlTop.
  FormDestroy();
}

void TfrmDlgVersionTree::FormCreate() {
  FController = TBaseController::Create<TVersionViewController>(this);
}

void TfrmDlgVersionTree::FormDestroy() {
  FController.reset();
}

void TfrmDlgVersionTree::ShowModule(const std::string& name, TADOConnection* connection) {
  FController->ShowModule(name, connection);
}

void TfrmDlgVersionTree::ShowAll(TADOConnection* connection) {
  FController->ShowAll(connection);
}

void TfrmDlgVersionTree::tlVersionCustomDrawCell(const QTreeWidgetItem* node, QFont& font) {
  FController->SetNodeFont(node, font);
}
