/*
 * Checks the breadcrumb bar that TWhereAmIPanel builds inside a QFrame handed to it. The Bar
 * fixture sets up a form, the host frame, a picture list and the panel; the tests then add steps
 * with AddItem and read back the labels, their places and the form's title. Clicks are sent as
 * real mouse events to see which labels run an action. The last test builds the panel by hand,
 * because there the order in which host and panel die is the point.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <string>
#include <vector>

#include "uAnsi.h"
#include "uWhereAmIPanel.h"

namespace {

// The panel is declared last and so destroyed first, while the picture list it points to and the
// form that owns the host still exist.
struct Bar {
  Bar() {
    form.setObjectName("frmVersion");
    form.resize(400, 200);
    QFont f = form.font();
    f.setPixelSize(13);
    form.setFont(f);
    host = new QFrame(&form);
    host->setObjectName("pnlWhereAmI");
    QPixmap picture(24, 24);
    picture.fill(Qt::red);
    // Index 0 differs from index 1 in size, so using the wrong picture would show in the geometry.
    images.push_back(QPixmap(16, 16));
    images.push_back(picture);
    panel = std::make_unique<TWhereAmIPanel>(host, 1, &images);
  }
  TActionLabel* Label(int i) const { return panel->Labels().Items(i); }

  QWidget form;
  QFrame* host;
  TImageList images;
  std::unique_ptr<TWhereAmIPanel> panel;
};

}  // namespace

TEST(WhereAmIPanel, HostPanelIsATopBarWithThePicture) {
  Bar b;
  EXPECT_EQ(b.host->geometry(), QRect(0, 0, 400, 32));
  EXPECT_EQ(b.host->frameShape(), QFrame::Panel);
  EXPECT_EQ(b.host->lineWidth(), 1);
  EXPECT_EQ(b.host->palette().color(QPalette::Window), b.host->palette().color(QPalette::Dark));
  EXPECT_EQ(b.panel->Image()->geometry(), QRect(0, 0, 24, 24));
  EXPECT_EQ(b.panel->Image()->pixmap().toImage().pixelColor(3, 3), QColor(Qt::red));
  // A visible widget gets its resize event at once, a hidden one only before it is shown; hence
  // show() comes first.
  b.form.show();
  b.form.resize(500, 200);  // stays over the whole width
  EXPECT_EQ(b.host->geometry(), QRect(0, 0, 500, 32));
}

TEST(WhereAmIPanel, OneStepIsABoldWhiteLabelBesideThePicture) {
  Bar b;
  b.panel->AddItem("Modulversionen");
  EXPECT_EQ(b.form.windowTitle(), "Modulversionen");
  ASSERT_EQ(b.panel->Labels().Count(), 1);
  TActionLabel* l = b.Label(0);
  EXPECT_EQ(l->text(), "Modulversionen");
  EXPECT_TRUE(l->font().bold());
  EXPECT_FALSE(l->font().underline());
  EXPECT_EQ(l->font().pixelSize(), 13);
  EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_FALSE(l->IsSeparator());
  EXPECT_EQ(l->parentWidget(), b.host);
  EXPECT_EQ(l->x(), 24 + 0 + 5);
  // nearbyint rounds halves to the even number by default: a label 15 high gives 4.5 and so y = 4,
  // one 17 high gives 3.5 and also y = 4.
  EXPECT_EQ(l->y(), static_cast<int>(std::nearbyint((24 - l->height()) / 2.0)));
  // The form is never shown here, so isVisible() would be false whatever the label's own state.
  EXPECT_TRUE(l->isVisibleTo(&b.form));
}

TEST(WhereAmIPanel, ThreeStepsAreSeparatedByArrowsFivePixelsApart) {
  Bar b;
  b.panel->AddItem("Start");
  b.panel->AddItem("Module");
  b.panel->AddItem("Versionen \xFC");
  EXPECT_EQ(QStringToAnsi(b.form.windowTitle()), "Versionen \xFC");
  ASSERT_EQ(b.panel->Labels().Count(), 5);
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) order.push_back(QStringToAnsi(b.Label(i)->text()));
  // Labels are listed in order of creation: each step after the first adds its own label and then
  // its arrow, giving 3 + 2 = 5.
  EXPECT_EQ(order, (std::vector<std::string>{"Start", "Module", "->", "Versionen \xFC", "->"}));
  EXPECT_TRUE(b.Label(2)->IsSeparator());
  EXPECT_TRUE(b.Label(4)->IsSeparator());
  EXPECT_FALSE(b.Label(2)->font().bold());  // separators keep the panel's style

  // Left to right: step 1, ->, step 2, ->, step 3, each 5 pixels after the previous.
  const TActionLabel* row[] = {b.Label(0), b.Label(2), b.Label(1), b.Label(4), b.Label(3)};
  EXPECT_EQ(row[0]->x(), 29);
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(row[i]->x(), row[i - 1]->x() + row[i - 1]->width() + 5) << i;
    EXPECT_EQ(row[i]->y(), row[0]->y()) << i;
  }
}

TEST(WhereAmIPanel, StepWithAnActionRunsItWhenClicked) {
  Bar b;
  int home = 0;
  b.panel->AddItem("Start", [&] { ++home; });
  b.panel->AddItem("Module");
  TActionLabel* start = b.Label(0);
  EXPECT_TRUE(start->font().underline());
  EXPECT_TRUE(start->font().bold());
  EXPECT_EQ(start->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_NE(b.Label(1)->cursor().shape(), Qt::PointingHandCursor);

  b.form.show();
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(home, 1);
  ASSERT_TRUE(b.panel->LastAction());
  QTest::mouseClick(b.Label(2), Qt::LeftButton);  // separator
  QTest::mouseClick(b.Label(1), Qt::LeftButton);  // step without action
  EXPECT_EQ(home, 1);
  // The action kept from the click can be called again later, which raises the count from 1 to 2.
  b.panel->LastAction()();
  EXPECT_EQ(home, 2);
}

TEST(WhereAmIPanel, MissingPictureAndDestructionOrder) {
  QWidget form;
  auto* host = new QFrame(&form);
  {
    TWhereAmIPanel panel(host, 7, nullptr);  // no such picture: nothing shown
    panel.AddItem("Schritt");
    // Without a picture the row starts at the left edge plus the gap of 5, not at 24 + 5 = 29.
    EXPECT_EQ(panel.Labels().Items(0)->x(), 5);
  }
  EXPECT_TRUE(host->findChildren<TActionLabel*>().isEmpty());  // the bar took its labels along
  // A bar that outlives its panel does not touch the destroyed labels.
  auto* host2 = new QFrame(&form);
  auto panel = std::make_unique<TWhereAmIPanel>(host2, 0, nullptr);
  panel->AddItem("a");
  panel->AddItem("b");
  // Deleting the frame deletes its child labels too, so the list must answer null and the later
  // reset() must not delete them again.
  delete host2;
  EXPECT_EQ(panel->Labels().Items(0), nullptr);
  panel.reset();
}
