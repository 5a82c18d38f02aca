#pragma once
// A breadcrumb bar on a plain panel at the top of a form: a picture at the
// left, then one white label per step of the user's path, separated by "->"
// labels. A step with an action is underlined, shows the hand cursor and runs
// the action when clicked. Adding a step also sets the window's title.

#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class TWhereAmIPanel;

using TImageList = std::vector<QPixmap>;
using TStepAction = std::function<void()>;

// A step or separator label. Owned by the host panel (a QObject child).
class TActionLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TActionLabel(QWidget* owner);

  void SetAction(TStepAction action) { FAction = std::move(action); }
  bool HasAction() const { return static_cast<bool>(FAction); }
  bool IsSeparator() const { return FIsSeparator; }
  // Runs the action, if any, after noting it as the bar's last action.
  void LabelClick();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class TWhereAmIPanel;
  TStepAction FAction;
  bool FIsSeparator = false;
  TWhereAmIPanel* FPanel = nullptr;
};

// The bar's labels in order of creation: step 1, step 2, separator before
// step 2, step 3, separator before step 3, ...
class TLabelActionList {
 public:
  explicit TLabelActionList(TWhereAmIPanel* panel) : FPanel(panel) {}
  int Count() const { return static_cast<int>(FItems.size()); }
  // Null when the label was destroyed with its panel.
  TActionLabel* Items(int i) const { return FItems[static_cast<size_t>(i)].data(); }
  void Add(TActionLabel* label) { FItems.emplace_back(label); }
  TWhereAmIPanel* Panel() const { return FPanel; }

 private:
  friend class TWhereAmIPanel;
  TWhereAmIPanel* FPanel;
  std::vector<QPointer<TActionLabel>> FItems;
};

// The host panel and the image list are borrowed; the labels and the picture
// are children of the host panel. The destructor destroys the labels.
class TWhereAmIPanel {
 public:
  // Images may be null; an index outside it shows no picture.
  TWhereAmIPanel(QFrame* hostPanel, int imageIndex, const TImageList* images);
  ~TWhereAmIPanel();
  TWhereAmIPanel(const TWhereAmIPanel&) = delete;
  TWhereAmIPanel& operator=(const TWhereAmIPanel&) = delete;

  void AddItem(const std::string& caption, TStepAction action = {});

  const TLabelActionList& Labels() const { return *FLabels; }
  QLabel* Image() const { return FImage; }
  QFrame* HostPanel() const { return FHostPanel; }
  const TStepAction& LastAction() const { return FLastAction; }

 private:
  friend class TActionLabel;
  void SetupPanel();
  void LoadImage();
  QSize PictureSize() const;

  const TImageList* FImages;
  QLabel* FImage = nullptr;
  int FImageIndex;
  QFrame* FHostPanel;
  std::unique_ptr<TLabelActionList> FLabels;
  std::string FSeparatorText;
  TStepAction FLastAction;
  std::unique_ptr<QObject> FResizeFilter;
};
