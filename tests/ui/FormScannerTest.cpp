/*
 * Drives a form scanner over a small fixed widget tree and checks the order in which it hands
 * components to named action handlers, then does the same for the form translator, which keeps a
 * scanner for a registered form. The handlers append entries to a vector in the test body, and the
 * expected vectors spell out the walk. The scanner tests start the walk themselves; in the
 * translator tests registering a form starts it. A handler that is accepted belongs to the scanner
 * or translator from then on, unless it is handed back.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "FormScanner.h"
#include "uException.h"
#include "uFormularTranslator.h"

namespace {

// Notes every component it acts on; may raise for one component name.
class TRecorder : public TActionHandler {
 public:
  // The vector and the flag are borrowed, so both must outlive the recorder; a null flag means
  // that nobody asks about its destruction.
  TRecorder(std::string name, std::vector<std::string>* log, bool* destroyed = nullptr)
      : TActionHandler(std::move(name)), FLog(log), FDestroyed(destroyed) {}
  ~TRecorder() override {
    // Reports the deletion through the test's own variable, since the handler itself can no longer
    // be asked.
    if (FDestroyed) *FDestroyed = true;
  }
  void DoAction(QObject* component) override {
    const std::string n = component->objectName().toStdString();
    // Logged before the raise, so the failing component still shows up in the log. Every component
    // of Form has a name, so an empty FailOn matches none of them.
    FLog->push_back(Name + ":" + n);
    if (n == FailOn) throw Exception("failed on " + n);
  }
  std::string FailOn;

 private:
  std::vector<std::string>* FLog;
  bool* FDestroyed;
};

// frm
//   lblName (label)
//   cbName (check box)
//   pnl (widget)
//     lblInner (label)
//     pnlInner (widget)
//       pbDeep (button)
//   pbOk (button)
struct Form {
  // Qt lists children in the order they were created, and the expected logs depend on that: a
  // widget moved or added here changes the walks the tests spell out. Each child is owned by the
  // parent given to its constructor.
  Form() {
    form.setObjectName("frm");
    auto* lbl = new QLabel(&form);
    lbl->setObjectName("lblName");
    auto* cb = new QCheckBox(&form);
    cb->setObjectName("cbName");
    auto* pnl = new QWidget(&form);
    pnl->setObjectName("pnl");
    auto* inner = new QLabel(pnl);
    inner->setObjectName("lblInner");
    auto* pnlInner = new QWidget(pnl);
    pnlInner->setObjectName("pnlInner");
    auto* deep = new QPushButton(pnlInner);
    deep->setObjectName("pbDeep");
    auto* ok = new QPushButton(&form);
    ok->setObjectName("pbOk");
  }
  // Held by value: its destructor deletes the whole tree, so the tests free no widget themselves.
  QWidget form;
};

std::vector<std::string> Lines(const TStringList& list) {
  return list.Items();
}

}  // namespace

// Follows four handlers through the list and tells apart the three ways out: deleted by name,
// handed back by name, and cleared.
TEST(FormScanner, HandlerListKeepsTheFirstOfANameAndShowsItsNames) {
  Form f;
  TFormScanner scanner(&f.form);
  // An empty list is shown as one line of text, so the shown lines are no measure of the number of
  // handlers; HandlerCount is.
  EXPECT_EQ(Lines(scanner.ShowHandler()), std::vector<std::string>{"Kein Actionhandler in Liste"});

  std::vector<std::string> log;
  bool secondDestroyed = false, removedDestroyed = false, deletedDestroyed = false;
  // The raw pointer is kept only to compare it with what findHandler returns; the scanner owns the
  // object.
  auto* first = new TRecorder("Translate", &log);
  EXPECT_TRUE(scanner.AddHandler(first));
  EXPECT_FALSE(
      scanner.AddHandler(std::make_unique<TRecorder>("Translate", &log, &secondDestroyed)));
  EXPECT_TRUE(secondDestroyed);  // a handler not taken goes with its unique_ptr
  EXPECT_TRUE(scanner.AddHandler(std::make_unique<TRecorder>("Check", &log, &deletedDestroyed)));
  auto* removed = new TRecorder("Other", &log, &removedDestroyed);
  scanner.AddHandler(removed);
  EXPECT_FALSE(scanner.AddHandler(nullptr));
  EXPECT_EQ(Lines(scanner.ShowHandler()),
            (std::vector<std::string>{"Translate", "Check", "Other"}));
  EXPECT_EQ(scanner.findHandler("Translate"), first);
  EXPECT_EQ(scanner.findHandler("translate"), nullptr);  // names compare exactly

  // An unknown name is ignored: Translate, Check and Other are still there.
  scanner.DeleteHandler("Nobody");
  EXPECT_EQ(scanner.HandlerCount(), 3);
  scanner.RemoveHandler("Other");  // handed back, not destroyed
  EXPECT_FALSE(removedDestroyed);
  // After RemoveHandler the test owns the object again and has to free it.
  delete removed;
  scanner.DeleteHandler("Check");
  EXPECT_TRUE(deletedDestroyed);
  EXPECT_EQ(Lines(scanner.ShowHandler()), std::vector<std::string>{"Translate"});
  scanner.Clear();
  EXPECT_EQ(scanner.HandlerCount(), 0);
}

TEST(FormScanner, WalkActsOnEveryComponentAndDescendsOnlyThroughMatchingHandlers) {
  Form f;
  TFormScanner scanner(&f.form);
  std::vector<std::string> log, seen;
  scanner.AddHandler(new TRecorder("A", &log));
  // Called for each component the walk reaches, whether or not a handler acts on it, so seen shows
  // the walk and log shows the actions.
  scanner.OnComponent = [&](QObject* c) { seen.push_back(c->objectName().toStdString()); };

  // The order is depth first: after pnl come lblInner, pnlInner and pbDeep, and only then its
  // sibling pbOk.
  scanner.DoSpecificAction("A");
  // The form, its children, and (through the matching handler) the deeper levels.
  EXPECT_EQ(log, (std::vector<std::string>{"A:frm", "A:lblName", "A:cbName", "A:pnl", "A:lblInner",
                                           "A:pnlInner", "A:pbDeep", "A:pbOk"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"frm", "lblName", "cbName", "pnl", "lblInner",
                                            "pnlInner", "pbDeep", "pbOk"}));

  // No matching handler: nothing acts and the walk stays at the form's own children.
  log.clear();
  seen.clear();
  scanner.DoSpecificAction("B");
  EXPECT_TRUE(log.empty());
  // Five of the eight components: what lies below pnl is missing, because no handler answers to
  // "B".
  EXPECT_EQ(seen, (std::vector<std::string>{"frm", "lblName", "cbName", "pnl", "pbOk"}));
}

TEST(FormScanner, InactiveHandlerNeverActsAndIsNeverAskedAbout) {
  Form f;
  TFormScanner scanner(&f.form);
  std::vector<std::string> log;
  auto* h = new TRecorder("A", &log);
  // Switched off before it is added, so the name still matches and only the Active flag can keep
  // it from acting.
  h->Active = false;
  scanner.AddHandler(h);
  int asked = 0;
  scanner.OnBeforeAction = [&](QObject*, const std::string&, bool&) { ++asked; };
  scanner.DoSpecificAction("A");
  EXPECT_TRUE(log.empty());
  // Zero calls show that the flag is checked before the filter is asked.
  EXPECT_EQ(asked, 0);
}

// Separates refusing an action from ending the walk: a refused component is still reported, and
// its siblings still get their turn.
TEST(FormScanner, FilterRefusingLabelsSkipsOnlyLabelsWhileTheWalkStillSeesThem) {
  Form f;
  TFormScanner scanner(&f.form);
  std::vector<std::string> log, seen;
  scanner.AddHandler(new TRecorder("A", &log));
  scanner.OnComponent = [&](QObject* c) { seen.push_back(c->objectName().toStdString()); };
  std::vector<std::string> asked;
  scanner.OnBeforeAction = [&](QObject* c, const std::string& action, bool& allow) {
    asked.push_back(action + ":" + c->objectName().toStdString());
    // Only ever set to false here; the other components are acted on, so allow arrives as true.
    if (qobject_cast<QLabel*>(c)) allow = false;
  };
  scanner.DoActions();
  // Eight components less the two labels lblName and lblInner leave six entries.
  EXPECT_EQ(log, (std::vector<std::string>{"A:frm", "A:cbName", "A:pnl", "A:pnlInner", "A:pbDeep",
                                           "A:pbOk"}));
  // The filter is asked once for each component, also for those it refuses; entry 1 is the form's
  // first child.
  EXPECT_EQ(asked.size(), 8u);
  EXPECT_EQ(asked[1], "A:lblName");
  EXPECT_EQ(seen, (std::vector<std::string>{"frm", "lblName", "cbName", "pnl", "lblInner",
                                            "pnlInner", "pbDeep", "pbOk"}));
}

TEST(FormScanner, FailureBelowAChildIsSwallowedButOnAChildPropagates) {
  Form f;
  TFormScanner scanner(&f.form);
  std::vector<std::string> log;
  // The raw pointer stays usable after AddHandler because the scanner lives to the end of the
  // test; FailOn is changed through it between the walks.
  auto* h = new TRecorder("A", &log);
  scanner.AddHandler(h);

  h->FailOn = "lblInner";  // below the child pnl: that walk stops, the rest goes on
  EXPECT_NO_THROW(scanner.DoSpecificAction("A"));
  // The raise at lblInner costs pnlInner and pbDeep, which come after it below pnl. The form's own
  // next child, pbOk, is still handled.
  EXPECT_EQ(log, (std::vector<std::string>{"A:frm", "A:lblName", "A:cbName", "A:pnl", "A:lblInner",
                                           "A:pbOk"}));

  log.clear();
  h->FailOn = "cbName";  // a child of the form itself
  EXPECT_THROW(scanner.DoSpecificAction("A"), Exception);
  // Here the exception leaves the walk at once, so pnl and pbOk are not reached.
  EXPECT_EQ(log, (std::vector<std::string>{"A:frm", "A:lblName", "A:cbName"}));
}

namespace {

// Stands in for a real translation handler: it translates nothing and only notes which language
// was set at the moment each component was handled.
class TFakeTranslation : public TTranslationHandler {
 public:
  explicit TFakeTranslation(std::vector<std::string>* log) : FLog(log) {}
  void SetEngineOption(bool option) override { EngineOption = option; }
  void DoAction(QObject* component) override {
    FLog->push_back(TargetLanguage + ":" + component->objectName().toStdString());
  }
  // Starts as false, so that finding it true proves that the translator called SetEngineOption.
  bool EngineOption = false;

 private:
  std::vector<std::string>* FLog;
};

// Lets a test choose the number of fields and records each language the translator selects.
class TFakeSource : public TLanguageSource {
 public:
  int FieldCount() const override { return Fields; }
  void SelectLanguage(const std::string& language) override { Selected.push_back(language); }
  // One field by default, the case in which the translator selects a language on the source.
  int Fields = 1;
  std::vector<std::string> Selected;
};

}  // namespace

TEST(FormularTranslator, WithoutHandlerFormsRegisterUntranslated) {
  Form f;
  TFormularTranslator translator;
  EXPECT_EQ(translator.HandlerName(), "");
  EXPECT_FALSE(translator.NeedsTranslation());
  translator.UnregisterForm(&f.form);  // never registered: nothing happens
  translator.RegisterForm(&f.form);
  EXPECT_TRUE(translator.IsRegistered(&f.form));
  // The form gets a scanner even without a translation handler, but that scanner has nothing to
  // run.
  EXPECT_EQ(translator.Scanner(&f.form)->HandlerCount(), 0);
  translator.UnregisterForm(&f.form);
  EXPECT_FALSE(translator.IsRegistered(&f.form));

  // A disabled translator ignores the registration altogether, unlike one that merely has no
  // handler.
  translator.SetEnabled(false);
  translator.RegisterForm(&f.form);
  EXPECT_FALSE(translator.IsRegistered(&f.form));
}

TEST(FormularTranslator, RegisterTranslatesThroughTheHandlerAndTheFilter) {
  Form f;
  std::vector<std::string> log;
  TFakeSource source;
  {
    TFormularTranslator translator;
    auto handler = std::make_unique<TFakeTranslation>(&log);
    // Taken before the move; it stays valid because the translator keeps the handler until it is
    // destroyed.
    TFakeTranslation* h = handler.get();
    translator.SetHandler(std::move(handler));
    translator.SetLanguageSource(&source);
    translator.SetLanguage("EN");
    EXPECT_EQ(translator.HandlerName(), "TranslateForms");
    EXPECT_TRUE(translator.NeedsTranslation());

    translator.RegisterForm(&f.form, [&](QObject* c, const std::string& action, bool& allow) {
      // The filter sees the action name too, so it can refuse labels for the translation alone.
      if (action == translator.HandlerName() && qobject_cast<QLabel*>(c)) allow = false;
    });
    // Registration translates to "Default_DE" and then restores the language.
    EXPECT_EQ(source.Selected, std::vector<std::string>{"Default_DE"});
    EXPECT_EQ(translator.AppliedLanguage(), "Default_DE");
    // "EN" was set before the registration and is back afterwards, although the walk ran with
    // "Default_DE".
    EXPECT_EQ(translator.Language(), "EN");
    EXPECT_TRUE(h->EngineOption);
    EXPECT_EQ(h->PreviousLanguage, "Default_DE");
    EXPECT_EQ(log, (std::vector<std::string>{"Default_DE:frm", "Default_DE:cbName",
                                             "Default_DE:pnl", "Default_DE:pnlInner",
                                             "Default_DE:pbDeep", "Default_DE:pbOk"}));

    log.clear();
    translator.RegisterForm(&f.form);  // twice: ignored
    EXPECT_TRUE(log.empty());

    // Unregistering hands the handler back: it keeps working for the next form.
    translator.UnregisterForm(&f.form);
    EXPECT_EQ(translator.Handler(), h);
    translator.RegisterForm(&f.form);
    // The second registration passes no filter, so both labels are translated as well: eight
    // entries instead of six.
    EXPECT_EQ(log.size(), 8u);
    // Destroyed with a form still registered: the handler is freed once.
  }
}

TEST(FormularTranslator, NeedsTranslationFollowsLanguagesAndSourceFields) {
  // Each row starts with a fresh translator that has applied no language yet. Rows three and four
  // differ only in the field count: 3 gives false, 2 gives true.
  const struct {
    bool Handler;
    const char* Language;
    int Fields;
    bool Enabled;
    bool Expected;
  } table[] = {
      {false, "Default_DE", 1, true, false},  // no handler
      {true, "", 1, true, false},             // no language
      {true, "Default_DE", 3, true, false},   // nothing applied yet, wide source
      {true, "Default_DE", 2, true, true},    // a new language
      {true, "Default_DE", 2, false, false},  // disabled
  };
  for (const auto& row : table) {
    TFormularTranslator translator;
    std::vector<std::string> log;
    TFakeSource source;
    source.Fields = row.Fields;
    if (row.Handler) translator.SetHandler(std::make_unique<TFakeTranslation>(&log));
    translator.SetLanguageSource(&source);
    translator.SetLanguage(row.Language);
    translator.SetEnabled(row.Enabled);
    EXPECT_EQ(translator.NeedsTranslation(), row.Expected)
        << row.Handler << " '" << row.Language << "' " << row.Fields << " " << row.Enabled;
  }

  // Once applied, the same language needs translating again only with at most 2 fields.
  Form f;
  std::vector<std::string> log;
  TFakeSource source;
  source.Fields = 2;
  TFormularTranslator translator;
  translator.SetHandler(std::make_unique<TFakeTranslation>(&log));
  translator.SetLanguageSource(&source);
  translator.RegisterForm(&f.form);
  EXPECT_EQ(translator.AppliedLanguage(), "Default_DE");
  EXPECT_TRUE(source.Selected.empty());  // only a one-field source selects
  EXPECT_TRUE(translator.NeedsTranslation());
  // Only the field count changes between the two checks, from 2 to 3, so the applied language
  // alone does not decide the answer.
  source.Fields = 3;
  EXPECT_FALSE(translator.NeedsTranslation());
}

TEST(FormularTranslator, UnitMakesAndFreesTheGlobalTranslator) {
  InitFormularTranslatorUnit();
  // Ends the test here on null, because the next lines dereference the pointer.
  ASSERT_NE(FormularTranslator, nullptr);
  EXPECT_EQ(FormularTranslator->Language(), "Default_DE");
  EXPECT_TRUE(FormularTranslator->Enabled());
  EXPECT_TRUE(FormularTranslator->EngineOption());
  DoneFormularTranslatorUnit();
  EXPECT_EQ(FormularTranslator, nullptr);
}
