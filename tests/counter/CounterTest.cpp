#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "NutritionDb.h"
#include "TestSupport.h"
#include "uADOCounterPers.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uCommandLine.h"
#include "uError.h"
#include "uLog.h"
#include "uProgramSwitch.h"

using testsupport::TempDir;

namespace {

// A store on a real database whose behaviour a test can bend: it counts
// reads of data tables and can fail the next increments.
class TProbeStore : public TADOCounterPersistence {
 public:
  using TADOCounterPersistence::TADOCounterPersistence;
  void GetMaxValue(const std::string& table, const std::string& field, Variant& value) override {
    MaxCalls.push_back(table + "|" + field);
    TADOCounterPersistence::GetMaxValue(table, field, value);
  }
  bool IncrementValue(const std::string& p, const std::string& c, const std::string& s) override {
    if (FailIncrements > 0) {
      --FailIncrements;
      throw EDatabaseError("simulated lock conflict");
    }
    return TADOCounterPersistence::IncrementValue(p, c, s);
  }
  // A failing increment fails its one-statement form too.
  bool IncrementAndRead(const std::string& p, const std::string& c, const std::string& s,
                        Variant& value) override {
    return FailIncrements == 0 && TADOCounterPersistence::IncrementAndRead(p, c, s, value);
  }
  std::vector<std::string> MaxCalls;
  int FailIncrements = 0;
};

class CounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db = Dir.File("n.db");
    testsupport::CreateNutritionDatabase(Db);
    Connection.SetConnectionString("Provider=SQLite;Data Source=" + Db);
    Connection.Open();
  }
  void Exec(const std::string& sql) { Connection.Execute(sql); }
  int StoredValue(const std::string& counter) {
    TADOQuery q;
    q.SetConnection(&Connection);
    q.SetSQLText("select VALUE from TSYCOUNTER where COUNTER = " + QuotedStr(counter));
    q.Open();
    return q.Eof() ? -1 : q.Fields(0).AsInteger();
  }
  TempDir Dir;
  std::string Db;
  TADOConnection Connection;
};

std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const EError& e) {
    std::string t = e.Message();
    for (auto it = e.Messages().rbegin(); it != e.Messages().rend(); ++it) t += " | " + it->Text;
    return t;
  }
  return "no error";
}

// What f raises while the switch DBReadOnly is on; the switches are as
// before afterwards.
std::string ErrorTextWhileReadOnly(const std::function<void()>& f) {
  struct TSwitches {
    explicit TSwitches(std::vector<std::string> entries) {
      DoneProgramSwitchUnit();
      SetCommandLineEntries(std::move(entries));
      InitProgramSwitchUnit();
    }
    ~TSwitches() {
      DoneProgramSwitchUnit();
      SetCommandLineEntries({});
      InitProgramSwitchUnit();
    }
  } readOnly({"DBReadOnly+"});
  return ErrorText(f);
}

const char* const kReadOnlyMessage =
    "Es konnte kein Datensatz erstellt werden, da in die Datenbank nicht geschrieben werden darf!";

}  // namespace

TEST_F(CounterTest, NewTableFieldCounterStartsAboveTheFieldsMaximum) {
  Exec("insert into tblrezept (rezeptid, bezeichnung) values (41, 'a')");
  Exec("insert into tblrezept (rezeptid, bezeichnung) values (7, 'b')");
  auto* store = new TProbeStore(&Connection, "TSYCOUNTER");
  TUniqueCounter counter(store, true);
  EXPECT_EQ(counter.NextValue("TBLREZEPT.REZEPTID").AsInteger(), 42);
  EXPECT_EQ(StoredValue("TBLREZEPT.REZEPTID"), 42);
  EXPECT_EQ(counter.NextValue("TBLREZEPT.REZEPTID").AsInteger(), 43);
  EXPECT_EQ(StoredValue("TBLREZEPT.REZEPTID"), 43);
  // Empty table, missing field: 1. A.B.C is table A, field B.C.
  EXPECT_EQ(counter.NextValue("KATREZKATEGORIE.REZKATEGORIEID").AsInteger(), 1);
  EXPECT_EQ(counter.NextValue("TBLREZEPT.NOSUCHFIELD").AsInteger(), 1);
  EXPECT_EQ(counter.NextValue("A.B.C").AsInteger(), 1);
  EXPECT_EQ(store->MaxCalls.back(), "A|B.C");
  // No "." : created with 1 without reading any table.
  store->MaxCalls.clear();
  EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 1);
  EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 2);
  EXPECT_TRUE(store->MaxCalls.empty());
}

// Names are stored upper-cased, the form the where clause compares with, so
// SQLite (whose NOCASE folds ASCII only) finds "ä" again as SQL Server does.
TEST_F(CounterTest, NamesAreStoredUpperCasedAndFoundWhateverTheirCase) {
  TADOCounterPersistence store(&Connection, "TSYCOUNTER");
  EXPECT_TRUE(store.NewCounter("", "tblrezept.rezeptid", "", "", 1, 5));
  EXPECT_FALSE(store.NewCounter("", "TBLREZEPT.REZEPTID", "", "", 1, 9));  // exists
  TStringList list;
  store.ListCounters(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "TBLREZEPT.REZEPTID");
  EXPECT_TRUE(store.IncrementValue("", "TblRezept.RezeptID", ""));
  Variant v;
  store.ReadValue("", "TBLREZEPT.REZEPTID", "", v);
  EXPECT_EQ(v.AsInteger(), 6);
  // A prefix with a quote is stored and found.
  EXPECT_TRUE(store.NewCounter("O'X", "C", "", "d'esc", 2, 10));
  EXPECT_TRUE(store.CounterExists("o'x", "c", ""));
  store.SetDescription("O'X", "C", "", "new'one");
  std::string d;
  store.GetDescription("O'X", "C", "", d);
  EXPECT_EQ(d, "new'one");
  // Missing counters: increment false, description untouched, read raises.
  EXPECT_FALSE(store.IncrementValue("", "MISSING", ""));
  EXPECT_NO_THROW(store.SetDescription("", "MISSING", "", "x"));
  EXPECT_EQ(ErrorText([&] { store.ReadValue("", "TBLREZEPT.X", "", v); }),
            "Counter TBLREZEPT.X not found!");
  EXPECT_EQ(ErrorText([&] { store.GetMaxValue("NOTABLE", "F", v); }), "Field NOTABLE.F not found!");
}

TEST_F(CounterTest, NonAsciiLowerCaseNameIsFoundTheSecondTime) {
  TUniqueCounter counter(new TADOCounterPersistence(&Connection, "TSYCOUNTER"), true);
  EXPECT_EQ(counter.NextValue("tbl_\xE4.x").AsInteger(), 1);
  EXPECT_EQ(counter.NextValue("tbl_\xE4.x").AsInteger(), 2);
  EXPECT_EQ(counter.NextValue("Tbl_\xC4.X").AsInteger(), 3);
  EXPECT_TRUE(counter.NewCounter("\xF6", "z\xE4hler", "\xFC", 1, 7, ""));
  Variant v;
  counter.NextValue("\xD6", "Z\xC4HLER", "\xDC", v);
  EXPECT_EQ(v.AsInteger(), 8);
  TADOQuery q;
  q.SetConnection(&Connection);
  q.SetSQLText("select PREFIX, COUNTER, POSTFIX, VALUE from TSYCOUNTER order by VALUE");
  q.Open();
  std::vector<std::string> rows;
  for (; !q.Eof(); q.Next())
    rows.push_back(q.Fields(0).AsString() + "|" + q.Fields(1).AsString() + "|" +
                   q.Fields(2).AsString() + "|" + q.Fields(3).AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"|TBL_\xC4.X||3", "\xD6|Z\xC4HLER|\xDC|8"}));
}

TEST_F(CounterTest, TableIsCreatedOnceWhateverItsCase) {
  Exec(
      "CREATE TABLE tsycounter (COUNTER VARCHAR(50) NOT NULL, PREFIX VARCHAR(50) NOT NULL, "
      "POSTFIX VARCHAR(50) NOT NULL, DESCRIPTION VARCHAR(100), INCREMENT INT, VALUE INT)");
  EXPECT_NO_THROW(TADOCounterPersistence(&Connection, "TSYCOUNTER"));
  TStringList names;
  Connection.GetTableNames(names);
  EXPECT_EQ(std::count_if(names.Items().begin(), names.Items().end(),
                          [](const std::string& n) { return AnsiSameText(n, "TSYCOUNTER"); }),
            1);
}

TEST_F(CounterTest, RetryAfterAFailedAttemptAndBothFailureMessages) {
  auto* store = new TProbeStore(&Connection, "TSYCOUNTER");
  TUniqueCounter counter(store, true);
  counter.SetRetryDelay(1);
  EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 1);
  store->FailIncrements = 1;  // the second attempt succeeds
  EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 2);
  store->FailIncrements = 2;
  EXPECT_EQ(ErrorText([&] { counter.NextValue("PLAIN"); }),
            "Error increasing counter PLAIN! | EDatabaseError: simulated lock conflict");
  EXPECT_EQ(StoredValue("PLAIN"), 2);  // rolled back, unchanged

  // An empty name fails both attempts with the creation error.
  EXPECT_EQ(ErrorText([&] { counter.NextValue(""); }),
            "Error increasing counter ! | Countername is empty!");

  store->FailIncrements = 2;
  EXPECT_EQ(ErrorTextWhileReadOnly([&] { counter.NextValue("PLAIN"); }), kReadOnlyMessage);
}

// An existing counter is incremented and read by one statement. A trigger on
// the table sends it the long way: an AFTER trigger may change the value after
// the statement gave it back, and the key handed out must be the one stored.
TEST_F(CounterTest, AnExistingCounterTakesOneStatementUnlessATriggerIsOnTheTable) {
  struct TCase {
    const char* name;
    const char* trigger;
    int second;
  } cases[] = {
      {"no trigger", nullptr, 2},
      {"after update",
       "create trigger t_bump after update on TSYCOUNTER begin update TSYCOUNTER "
       "set VALUE = VALUE + 100 where rowid = new.rowid and new.VALUE < 100; end",
       102},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TUniqueCounter counter(new TADOCounterPersistence(&Connection, "TSYCOUNTER"), true);
    Exec("drop trigger if exists t_bump");
    Exec("delete from TSYCOUNTER");
    if (c.trigger) Exec(c.trigger);
    EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 1);
    std::vector<std::string> statements;
    Connection.OnWillExecute = [&](const std::string& sql) { statements.push_back(sql); };
    EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), c.second);
    Connection.OnWillExecute = nullptr;
    EXPECT_EQ(StoredValue("PLAIN"), c.second);
    if (!c.trigger) {
      ASSERT_EQ(statements.size(), 1u);
      EXPECT_NE(statements[0].find("SET VALUE=VALUE+INCREMENT OUTPUT INSERTED.* WHERE"),
                std::string::npos)
          << statements[0];
    } else {
      EXPECT_GT(statements.size(), 1u);
    }
  }
}

// A database that refuses the increment: its one statement fails, and the long
// way (two attempts) ends in the messages, the stored value unchanged.
TEST_F(CounterTest, ARefusedIncrementEndsInTheMessagesOfTheLongWay) {
  Exec(
      "CREATE TABLE TSYCOUNTER (COUNTER VARCHAR(50) NOT NULL, PREFIX VARCHAR(50) NOT NULL, "
      "POSTFIX VARCHAR(50) NOT NULL, DESCRIPTION VARCHAR(100), INCREMENT INT, VALUE INT "
      "CHECK (VALUE < 3))");
  TUniqueCounter counter(new TADOCounterPersistence(&Connection, "TSYCOUNTER"), true);
  counter.SetRetryDelay(1);
  EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 1);
  EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 2);
  const std::string refused = ErrorText([&] { counter.NextValue("PLAIN"); });
  EXPECT_EQ(refused.rfind("Error increasing counter PLAIN! | ", 0), 0u) << refused;
  EXPECT_NE(refused.find("CHECK constraint failed"), std::string::npos) << refused;
  EXPECT_EQ(StoredValue("PLAIN"), 2);
  EXPECT_FALSE(Connection.InTransaction());

  EXPECT_EQ(ErrorTextWhileReadOnly([&] { counter.NextValue("PLAIN"); }), kReadOnlyMessage);
  EXPECT_EQ(StoredValue("PLAIN"), 2);
}

TEST_F(CounterTest, ArgumentChecksOfNewCounter) {
  TUniqueCounter counter(new TADOCounterPersistence(&Connection, "TSYCOUNTER"), true);
  EXPECT_EQ(ErrorText([&] { counter.NewCounter("", "", "", 1, 1, ""); }), "Countername is empty!");
  EXPECT_EQ(ErrorText([&] { counter.NewCounter("", "X", "", 0, 1, ""); }),
            "Increment must not be zero!");
}

// Several processes take keys from one database file at once; also when the
// counter does not exist yet and all of them create it at the same moment.
TEST_F(CounterTest, ConcurrentProcessesNeverShareAKey) {
  Exec("insert into tblrezept (rezeptid, bezeichnung) values (100, 'x')");
  Connection.Close();
  const std::string worker = testsupport::TestBinaryDir() + "counter_worker";
  for (const char* counterName : {"TBLREZEPT.REZEPTID", "PLAIN.COUNTER", "TBLREZEPT.REZEPTID"}) {
    const int processes = 4, keysEach = 150;
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int i = 0; i < processes; ++i) {
      auto p = std::make_unique<QProcess>();
      p->start(QString::fromStdString(worker),
               {QString::fromStdString(Db), counterName, QString::number(keysEach)});
      workers.push_back(std::move(p));
    }
    std::vector<int> keys;
    for (auto& p : workers) {
      ASSERT_TRUE(p->waitForFinished(120000));
      EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
      std::istringstream out(p->readAllStandardOutput().toStdString());
      for (int k; out >> k;) keys.push_back(k);
    }
    ASSERT_EQ(keys.size(), static_cast<size_t>(processes * keysEach)) << counterName;
    std::set<int> distinct(keys.begin(), keys.end());
    EXPECT_EQ(distinct.size(), keys.size()) << counterName << ": a key was handed out twice";
    Connection.Open();
    EXPECT_EQ(StoredValue(counterName), *distinct.rbegin()) << counterName;
    Connection.Close();
  }
  Connection.Open();
  // The first round started above the field's maximum 100.
  TADOQuery q;
  q.SetConnection(&Connection);
  q.SetSQLText("select count(*) from TSYCOUNTER");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 2);
}
