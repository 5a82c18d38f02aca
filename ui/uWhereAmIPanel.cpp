/*
 * Lays out a breadcrumb trail by hand on a borrowed panel, without a layout manager. Construction
 * styles the panel and loads the picture; after that, each added step asks the label list where
 * the previous step ended and places itself and its separator there. A click travels from the
 * label's mouse handler to its action, and the bar remembers that action before it runs. The list
 * holds guarded pointers, which turn null if the host panel destroys the labels first.
 */
#include "uWhereAmIPanel.h"

#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QMouseEvent>

#include <cmath>

#include "uAnsi.h"
#include "uGuiApplication.h"

namespace {

// Keeps a panel over the whole width at the top of its parent, as a
// top-aligned control is (for parents without a layout).
class TTopAlign : public QObject {
 public:
  explicit TTopAlign(QWidget* panel) : FPanel(panel) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The guarded pointer makes this a no-op once the panel is gone; returning false lets the
    // parent still handle its own resize.
    if (event->type() == QEvent::Resize && FPanel && watched == FPanel->parentWidget())
      FPanel->setGeometry(0, 0, FPanel->parentWidget()->width(), FPanel->height());
    return false;
  }

 private:
  QPointer<QWidget> FPanel;
};

void SetTextColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color);
  w->setPalette(p);
}

}  // namespace

TActionLabel::TActionLabel(QWidget* owner) : QLabel(owner) {}

void TActionLabel::LabelClick() {
  if (!FAction) return;
  if (FPanel) FPanel->FLastAction = FAction;
  // A copy: the action may replace this label's action.
  TStepAction action = FAction;
  action();
}

void TActionLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press that is dragged off the label and released elsewhere does not count as a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    GuardedCall(this, [this] { LabelClick(); });
}

TWhereAmIPanel::TWhereAmIPanel(QFrame* hostPanel, int imageIndex, const TImageList* images)
    : FImages(images),
      FImageIndex(imageIndex),
      FHostPanel(hostPanel),
      FLabels(std::make_unique<TLabelActionList>(this)),
      FSeparatorText("->") {
  SetupPanel();
}

TWhereAmIPanel::~TWhereAmIPanel() {
  for (const QPointer<TActionLabel>& label : FLabels->FItems) delete label.data();
}

void TWhereAmIPanel::SetupPanel() {
  QWidget* parent = FHostPanel->parentWidget();
  FHostPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  FHostPanel->setLineWidth(1);
  QPalette p = FHostPanel->palette();
  p.setColor(QPalette::Window, p.color(QPalette::Dark));
  FHostPanel->setPalette(p);
  FHostPanel->setAutoFillBackground(true);
  if (parent) FHostPanel->setFont(parent->font());

  FImage = new QLabel(FHostPanel);
  FImage->setObjectName("imgWhereAmI");
  FImage->setAutoFillBackground(false);
  FImage->move(0, 0);
  LoadImage();

  FHostPanel->setFixedHeight(32);
  if (parent && !parent->layout()) {
    FHostPanel->setGeometry(0, 0, parent->width(), 32);
    FResizeFilter = std::make_unique<TTopAlign>(FHostPanel);
    parent->installEventFilter(FResizeFilter.get());
  }
}

void TWhereAmIPanel::LoadImage() {
  if (FImages && FImageIndex >= 0 && FImageIndex < static_cast<int>(FImages->size())) {
    const QPixmap& picture = (*FImages)[static_cast<size_t>(FImageIndex)];
    FImage->setPixmap(picture);
    FImage->resize(picture.size());
  } else {
    // With an empty pixmap PictureSize is 0 by 0, so the first step starts at x = 5.
    FImage->setPixmap(QPixmap());
    FImage->resize(0, 0);
  }
}

QSize TWhereAmIPanel::PictureSize() const {
  return FImage->pixmap().size();
}

void TWhereAmIPanel::AddItem(const std::string& caption, TStepAction action) {
  for (QWidget* w = FHostPanel; w; w = w->parentWidget()) {
    if (w->isWindow()) {
      w->setWindowTitle(AnsiToQString(caption));
      break;
    }
  }

  auto* label = new TActionLabel(FHostPanel);
  QFont font = FHostPanel->font();
  font.setBold(true);
  font.setItalic(false);
  font.setStrikeOut(false);
  // Has to be read before the action is moved into the label below; afterwards only label->FAction
  // is tested.
  font.setUnderline(static_cast<bool>(action));
  label->setFont(font);
  label->FPanel = this;
  label->setText(AnsiToQString(caption));
  label->setTextFormat(Qt::PlainText);
  label->FAction = std::move(action);
  SetTextColor(label, Qt::white);
  if (label->FAction) label->setCursor(Qt::PointingHandCursor);
  label->FIsSeparator = false;
  label->adjustSize();
  FLabels->Add(label);

  const QSize picture = PictureSize();
  const int count = FLabels->Count();
  int top;
  // Later steps share the first one's top. For the first, a 32 pixel picture and a 15 pixel label
  // give 8.5, which nearbyint rounds to the even 8 in the default rounding mode.
  if (count > 1 && FLabels->Items(0))
    top = FLabels->Items(0)->y();
  else
    top =
        static_cast<int>(std::nearbyint((picture.height() - label->height()) / 2.0)) + FImage->y();

  int left;
  if (count < 2) {
    left = picture.width() + FImage->x() + 5;
  } else {
    auto* separator = new TActionLabel(FHostPanel);
    separator->setFont(FHostPanel->font());
    separator->FPanel = this;
    separator->setTextFormat(Qt::PlainText);
    separator->setText(AnsiToQString(FSeparatorText));
    separator->FIsSeparator = true;
    SetTextColor(separator, Qt::white);
    separator->adjustSize();
    // The new step is already in the list. For step 2 the predecessor is at count - 2 = 0; later a
    // separator lies between. With step 3 the list is 1, 2, separator, 3, so count - 3 = 1 picks
    // step 2.
    TActionLabel* previous = FLabels->Items(count > 2 ? count - 3 : count - 2);
    const int sepLeft = previous ? previous->x() + previous->width() + 5 : 0;
    separator->move(sepLeft, top);
    left = sepLeft + separator->width() + 5;
    // A child added to a panel that is already visible stays hidden until shown.
    separator->show();
    FLabels->Add(separator);
  }
  label->move(left, top);
  label->show();
}
