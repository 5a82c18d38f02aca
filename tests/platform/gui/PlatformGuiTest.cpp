/*
 * Exercises the Qt layer that scales forms, builds message dialogs and catches exceptions thrown
 * in event handlers. Widgets and events need an application object, which must be a
 * TGuiApplication and exist before the tests start. ShowModal blocks until the dialog ends, so the
 * dialog tests queue the click or key press on a zero timer first and let the modal loop deliver
 * it. The application title and the exception handler are shared by the whole process; a test that
 * changes one puts it back or clears it at its end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "GuiTestSupport.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uException.h"
#include "uGuiApplication.h"
#include "uMsgDialog.h"
#include "uScaling.h"

using guitest::WaitFor;

TEST(Scaling, MulDivRoundsHalfAwayFromZero) {
  const struct {
    int Value, M, D, Expected;
  } table[] = {{10, 120, 100, 12}, {25, 120, 100, 30}, {13, 120, 100, 16}, {5, 1, 2, 3},
               {-5, 1, 2, -3},     {7, 100, 120, 6},   {0, 3, 7, 0}};
  for (const auto& row : table)
    EXPECT_EQ(MulDiv(row.Value, row.M, row.D), row.Expected)
        << row.Value << "*" << row.M << "/" << row.D;
}

// With a factor of 1.2 each widget must be scaled exactly once, although fonts pass from parent to
// child. The label without a font of its own goes from 10 to 12 pixels with the form; scaling it
// again would give 14. Likewise inner follows own from 20 to 24 points.
TEST(Scaling, ScalesGeometryAndFontsOfTheWholeTreeOnce) {
  QWidget form;
  form.setGeometry(30, 40, 200, 100);
  QFont formFont = form.font();
  formFont.setPixelSize(10);
  form.setFont(formFont);
  auto* inherits = new QLabel("a", &form);
  inherits->setGeometry(10, 10, 50, 20);
  auto* own = new QLabel("b", &form);
  own->setGeometry(15, 35, 40, 25);
  QFont ownFont = own->font();
  ownFont.setPointSize(20);
  own->setFont(ownFont);
  auto* inner = new QWidget(own);
  inner->setGeometry(5, 5, 10, 10);
  auto* fixed = new QPushButton("c", &form);
  fixed->setGeometry(100, 60, 75, 25);
  // A fixed size sets the minimum and maximum to the same value, and Qt clamps a resize to them.
  // The button reaches 90x30 only if these limits are scaled along with the geometry.
  fixed->setFixedSize(75, 25);

  ScaleWidget(&form, 120, 100);

  EXPECT_EQ(form.pos(), QPoint(30, 40));  // the form keeps its position
  EXPECT_EQ(form.size(), QSize(240, 120));
  EXPECT_EQ(inherits->geometry(), QRect(12, 12, 60, 24));
  EXPECT_EQ(own->geometry(), QRect(18, 42, 48, 30));
  EXPECT_EQ(inner->geometry(), QRect(6, 6, 12, 12));
  EXPECT_EQ(fixed->geometry(), QRect(120, 72, 90, 30));
  EXPECT_EQ(form.font().pixelSize(), 12);
  EXPECT_EQ(inherits->font().pixelSize(), 12);
  EXPECT_DOUBLE_EQ(own->font().pointSizeF(), 24.0);
  EXPECT_DOUBLE_EQ(inner->font().pointSizeF(), 24.0);

  // Swapping multiplier and divisor undoes the first call without loss here because the sizes were
  // whole numbers after scaling, for example 75 to 90 and back.
  ScaleWidget(&form, 100, 120);  // and back
  EXPECT_EQ(form.size(), QSize(200, 100));
  EXPECT_EQ(fixed->geometry(), QRect(100, 60, 75, 25));
  EXPECT_EQ(inherits->font().pixelSize(), 10);
}

TEST(MessageDialog, BuildsOneButtonPerKindWithPlatformCaptionsAndResults) {
  // The order of the rows matters: row i is compared with the i-th button of the dialog, so the
  // table also fixes the sequence from left to right.
  const struct {
    TMsgDlgBtn Kind;
    const char* Caption;
    const char* Name;
    int Result;
  } table[] = {
      {TMsgDlgBtn::mbYes, "&Yes", "Yes", mrYes},
      {TMsgDlgBtn::mbNo, "&No", "No", mrNo},
      {TMsgDlgBtn::mbOK, "OK", "OK", mrOk},
      {TMsgDlgBtn::mbCancel, "Cancel", "Cancel", mrCancel},
      {TMsgDlgBtn::mbAbort, "&Abort", "Abort", mrAbort},
      {TMsgDlgBtn::mbRetry, "&Retry", "Retry", mrRetry},
      {TMsgDlgBtn::mbIgnore, "&Ignore", "Ignore", mrIgnore},
      {TMsgDlgBtn::mbAll, "&All", "All", mrAll},
      {TMsgDlgBtn::mbNoToAll, "N&o to All", "NoToAll", mrNoToAll},
      {TMsgDlgBtn::mbYesToAll, "Yes to &All", "YesToAll", mrYesToAll},
  };
  TMsgDlgButtons all;
  for (const auto& row : table) all.Include(row.Kind);
  // Help is the eleventh button, after the ten of the table. Only its place and caption are
  // checked.
  all.Include(TMsgDlgBtn::mbHelp);
  auto dialog = CreateMessageDialog("Text", TMsgDlgType::mtConfirmation, all);
  const QList<QPushButton*> buttons =
      dialog->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
  // Has to stop the test on a mismatch, because the loop below indexes the list by table row.
  ASSERT_EQ(buttons.size(), 11);
  EXPECT_EQ(buttons.last()->text(), "&Help");
  for (size_t i = 0; i < std::size(table); ++i) {
    const auto& row = table[i];
    QPushButton* b = buttons[static_cast<int>(i)];
    EXPECT_EQ(b->text().toStdString(), row.Caption);
    EXPECT_EQ(b->objectName().toStdString(), row.Name);
    EXPECT_EQ(ButtonModalResult(row.Kind), row.Result);
    if (i > 0) {  // left to right, same row
      EXPECT_GT(b->x(), buttons[static_cast<int>(i) - 1]->x());
      EXPECT_EQ(b->y(), buttons[0]->y());
    }
    // Clicking the button ends a modal run with its result.
    QPushButton* target = b;
    // The same dialog is run once per row, so each ShowModal must return the result of its own
    // click and not one left from the run before.
    QTimer::singleShot(0, dialog.get(), [target] { QTest::mouseClick(target, Qt::LeftButton); });
    EXPECT_EQ(dialog->ShowModal(), row.Result) << row.Caption;
  }
}

TEST(MessageDialog, CaptionIconAndTextByKind) {
  // A custom dialog has no caption of its own and shows the application title, so a recognisable
  // title is set here and the default restored at the end.
  Application().SetTitle("Testprogramm");
  const struct {
    TMsgDlgType Kind;
    const char* Caption;
    bool Icon;
  } table[] = {{TMsgDlgType::mtWarning, "Warning", true},
               {TMsgDlgType::mtError, "Error", true},
               {TMsgDlgType::mtInformation, "Information", true},
               {TMsgDlgType::mtConfirmation, "Confirm", true},
               {TMsgDlgType::mtCustom, "Testprogramm", false}};
  for (const auto& row : table) {
    // The text combines a CR LF, markup and a Windows-1252 byte. It must come back unchanged, and
    // the plain text format makes the label show the tags literally instead of guessing rich text.
    auto dialog =
        CreateMessageDialog("Zeile 1\r\nZeile <b>2</b> \xE4", row.Kind, {TMsgDlgBtn::mbOK});
    EXPECT_EQ(dialog->windowTitle().toStdString(), row.Caption);
    auto* image = dialog->findChild<QLabel*>("Image");
    EXPECT_EQ(image != nullptr, row.Icon) << row.Caption;
    if (image) {
      EXPECT_FALSE(image->pixmap().isNull());
    }
    auto* message = dialog->findChild<QLabel*>("Message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(QStringToAnsi(message->text()), "Zeile 1\r\nZeile <b>2</b> \xE4");
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    // Everything lies inside the dialog.
    for (QWidget* w : dialog->findChildren<QWidget*>())
      EXPECT_TRUE(dialog->rect().contains(w->geometry())) << w->objectName().toStdString();
  }
  Application().SetTitle(Application().DefaultTitle(Application().ExeName()));
}

TEST(MessageDialog, EscapePressesTheCancelButton) {
  // Escape gives Cancel where that button exists, No beside Yes, and OK when it stands alone. With
  // Abort and Retry none of these is present, and the result is still mrCancel.
  const struct {
    TMsgDlgButtons Buttons;
    int Result;
  } table[] = {{{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, mrCancel},
               {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrNo},
               {{TMsgDlgBtn::mbOK}, mrOk},
               {{TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry}, mrCancel}};
  for (const auto& row : table) {
    auto dialog = CreateMessageDialog("x", TMsgDlgType::mtWarning, row.Buttons);
    TMessageForm* d = dialog.get();
    QTimer::singleShot(0, d, [d] { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_EQ(dialog->ShowModal(), row.Result);
  }
}

namespace {
// Raises from an event handler, as a form's handler might.
class TThrowingObject : public QObject {
 protected:
  // Qt calls this for events of type QEvent::User, which lets the test throw from inside event
  // delivery.
  void customEvent(QEvent*) override { throw EConvertError("'x' is not a valid integer value"); }
};
}  // namespace

TEST(GuiApplication, ExceptionFromAnEventHandlerReachesTheInstalledHandler) {
  ASSERT_NE(qobject_cast<TGuiApplication*>(QCoreApplication::instance()), nullptr);
  TThrowingObject object;
  QObject* seenSender = nullptr;
  std::string seen;
  // The handler is static but captures locals of this test by reference, so it must not outlive
  // the test; installing an empty one further down removes it.
  TGuiApplication::SetExceptionHandler([&](QObject* sender, const std::exception& e) {
    seenSender = sender;
    seen = ExceptionClassName(e) + ": " + e.what();
  });
  // The queue takes ownership of the event, so it is not deleted here. sendPostedEvents delivers
  // it at once, without an event loop running.
  QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
  QCoreApplication::sendPostedEvents(&object);
  EXPECT_EQ(seenSender, &object);
  EXPECT_EQ(seen, "EConvertError: 'x' is not a valid integer value");

  // GuardedCall routes the same way; a handler that raises itself is contained.
  TGuiApplication::SetExceptionHandler([&](QObject*, const std::exception& e) {
    seen = e.what();
    throw std::runtime_error("handler failed");
  });
  testing::internal::CaptureStderr();
  // The handler first records the message and then throws. GuardedCall must still return normally,
  // with the handler's own error reported on standard error.
  GuardedCall(&object, [] { throw std::logic_error("from a slot"); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen, "from a slot");
  EXPECT_NE(err.find("handler failed"), std::string::npos);

  // Without a handler the error goes to standard error and the loop goes on.
  TGuiApplication::SetExceptionHandler({});
  testing::internal::CaptureStderr();
  QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
  QCoreApplication::sendPostedEvents(&object);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "EConvertError: 'x' is not a valid integer value\n");
  // A timer that still fires shows that the exceptions before it have left event processing in
  // working order.
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  EXPECT_TRUE(WaitFor([&] { return ran; }));
}
