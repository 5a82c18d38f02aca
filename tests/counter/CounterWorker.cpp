// A worker process for the concurrency test: takes many keys from one counter
// of a shared database file and prints them, one per line.
//   counter_worker DBFILE COUNTER COUNT
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "uADOCounterPers.h"
#include "uADODB.h"
#include "uError.h"
#include "uLog.h"
#include "uMsg.h"
#include "uProgramSwitch.h"
#include "uVersion.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: counter_worker DBFILE COUNTER COUNT\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  InitLogUnit();
  InitProgramSwitchUnit();
  InitMessageUnit();
  InitVersionUnit();
  int rc = 0;
  {
    TADOConnection connection;
    connection.SetConnectionString(std::string("Provider=SQLite;Data Source=") + argv[1]);
    try {
      connection.Open();
      TUniqueCounter counter(new TADOCounterPersistence(&connection, "TSYCOUNTER"), true);
      const int count = std::atoi(argv[3]);
      for (int i = 0; i < count; ++i) std::printf("%d\n", counter.NextValue(argv[2]).AsInteger());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", ErrorChainText(e).c_str());
      rc = 1;
    }
  }
  DoneVersionUnit();
  DoneMessageUnit();
  DoneProgramSwitchUnit();
  DoneLogUnit();
  return rc;
}
