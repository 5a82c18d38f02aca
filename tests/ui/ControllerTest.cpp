/*
 * Checks when a controller calls its hooks: two of them during construction, the form-initialized
 * one only after the event loop has delivered an event to a hidden child of the form. The tests
 * watch this from three sides: trace lines caught by a global message handler, a record shared
 * with the controller, and an event filter on the form. No event is processed until a test asks
 * for it, so the state before and after delivery can be compared.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "cController.h"
#include "cError.h"
#include "fError.h"
#include "uGuiApplication.h"

namespace {

// Globals, because qInstallMessageHandler takes a plain function pointer that can carry no state.
// They allow one TraceCapture at a time.
std::vector<std::string>* gTraces = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

void CollectTraces(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Messages of other categories go on to the handler that was installed before, so they are not
  // lost while traces are collected.
  if (gTraces && context.category && std::string(context.category) == "importdgepc.controller")
    gTraces->push_back(message.toStdString());
  else if (gPreviousHandler)
    gPreviousHandler(type, context, message);
}

// Turns the controller traces on and collects them for the test's lifetime.
class TraceCapture {
 public:
  TraceCapture() {
    // The target is set before the handler is installed, and cleared only after the old handler is
    // back.
    gTraces = &Lines;
    QLoggingCategory::setFilterRules("importdgepc.controller.debug=true");
    gPreviousHandler = qInstallMessageHandler(CollectTraces);
  }
  ~TraceCapture() {
    qInstallMessageHandler(gPreviousHandler);
    QLoggingCategory::setFilterRules("");
    gTraces = nullptr;
  }
  std::vector<std::string> Lines;
};

// Held through a shared_ptr, so a test can still read it after the controller is gone.
struct Record {
  std::vector<bool> CreatedFlagInCreated;
  int Initialized = 0;
  // -1 means that the hook never ran; otherwise 1 if the form was still null, 0 if not.
  int InitControllerFormWasNull = -1;
};

class TTestController : public TBaseController {
 public:
  std::shared_ptr<Record> R = std::make_shared<Record>();

 protected:
  void InitController() override { R->InitControllerFormWasNull = FForm == nullptr; }
  void Created() override {
    TBaseController::Created();
    // Read after the base class has done its part, yet still expected to be false: the flag turns
    // true only after this hook has returned.
    R->CreatedFlagInCreated.push_back(FCreated);
  }
  void FormInitialized() override {
    TBaseController::FormInitialized();
    ++R->Initialized;
  }
};

// Notes the event types a form receives.
class EventTypes : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    Types.push_back(e->type());
    // Returning false lets the event go on to the form.
    return false;
  }
  std::vector<int> Types;
};

TMessageCatcher* CatcherOf(QWidget& form) {
  return form.findChild<TMessageCatcher*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

TEST(Controller, CreatedRunsInConstructionAndFormInitializedOnceTheLoopRuns) {
  TraceCapture traces;
  QWidget form;
  form.setObjectName("frmTest");
  EventTypes events;
  form.installEventFilter(&events);

  auto controller = TBaseController::Create<TTestController>(&form);
  std::shared_ptr<Record> r = controller->R;
  // The form name stands directly before the text, without a separator: "frmTest" and "Base
  // Controller Created" make one word of the two.
  EXPECT_EQ(traces.Lines, (std::vector<std::string>{"frmTestBase Controller erzeugt enter",
                                                    "frmTestBase Controller Created",
                                                    "frmTestBase Controller erzeugt exit"}));
  EXPECT_EQ(r->InitControllerFormWasNull, 1);
  EXPECT_EQ(r->CreatedFlagInCreated, std::vector<bool>{false});
  EXPECT_TRUE(controller->IsCreated());
  EXPECT_EQ(controller->Form(), &form);
  EXPECT_EQ(r->Initialized, 0);

  // The catcher: a hidden, zero-size child of the form until its event arrives.
  QPointer<TMessageCatcher> catcher = CatcherOf(form);
  ASSERT_NE(catcher, nullptr);
  EXPECT_EQ(controller->Catcher(), catcher.data());
  EXPECT_FALSE(catcher->isVisible());
  EXPECT_EQ(catcher->size(), QSize(0, 0));

  QCoreApplication::processEvents();
  // One round of events is enough for the hook to run and for the controller to let go of the
  // catcher.
  EXPECT_EQ(r->Initialized, 1);
  ASSERT_EQ(traces.Lines.size(), 4u);
  EXPECT_EQ(traces.Lines[3], "frmTestBase Controller Form initialized");
  EXPECT_EQ(CatcherOf(form), nullptr);
  EXPECT_EQ(controller->Catcher(), nullptr);
  EXPECT_TRUE(std::count(events.Types.begin(), events.Types.end(), WM_CONTROLLER_CREATED) == 1);

  // The catcher is destroyed once its own handler has returned.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(catcher.isNull());
  QCoreApplication::processEvents();
  // The second round shows that the hook does not run again.
  EXPECT_EQ(r->Initialized, 1);
  form.removeEventFilter(&events);
}

TEST(Controller, ControllerDestroyedBeforeTheLoopRunsIsNeverCalledBack) {
  TraceCapture traces;
  QWidget form;
  form.setObjectName("frmGone");
  auto controller = TBaseController::Create<TTestController>(&form);
  std::shared_ptr<Record> r = controller->R;
  QPointer<TMessageCatcher> catcher = CatcherOf(form);
  // Destroying the controller takes the catcher along, and Qt discards events still posted to a
  // destroyed object, so the hook has nothing left to trigger it.
  controller.reset();
  EXPECT_TRUE(catcher.isNull());
  QCoreApplication::processEvents();
  EXPECT_EQ(r->Initialized, 0);
  // Just the three lines from construction; the "Form initialized" line is absent.
  EXPECT_EQ(traces.Lines.size(), 3u);
}

TEST(Controller, TracesAreOffByDefault) {
  EXPECT_FALSE(lcController().isDebugEnabled());
}

TEST(Controller, ErrorDialogTracesItsFormName) {
  TraceCapture traces;
  {
    // The inner block destroys the form before the exception handler is checked below.
    TfrmException form;
    EXPECT_EQ(traces.Lines, (std::vector<std::string>{"frmExceptionBase Controller erzeugt enter",
                                                      "frmExceptionBase Controller Created",
                                                      "frmExceptionBase Controller erzeugt exit"}));
    QCoreApplication::processEvents();
    ASSERT_EQ(traces.Lines.size(), 4u);
    EXPECT_EQ(traces.Lines[3], "frmExceptionBase Controller Form initialized");
  }
  // Its controller took the exception handler along.
  EXPECT_FALSE(TGuiApplication::HasExceptionHandler());
}
