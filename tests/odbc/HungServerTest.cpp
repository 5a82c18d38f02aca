// The real program against FreeTDS and a server on this machine (loopback
// only) that accepts the connection and then never answers, or closes it at
// once: no connect outlives its deadline, no password leaves in the clear,
// and no password reaches another port.
#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "TestSupport.h"

using odbctest::FreeTdsLibrary;
using odbctest::TLoopbackServer;
using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

class HungServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FreeTdsLibrary().empty()) GTEST_SKIP() << "tdsodbc is not installed";
    testsupport::WriteFile(Dir.File("odbcinst.ini"),
                           "[FreeTDS]\nDriver=" + FreeTdsLibrary() + "\n");
  }

  // The program with a FreeTDS connection to 127.0.0.1:port as user sa.
  ProcessResult Run(int port, const std::string& password, std::vector<std::string> args) {
    args.insert(args.end(),
                {"/[DATA].Provider=Provider=SQLOLEDB.1", "/[DATA].Server=Data Source=127.0.0.1",
                 "/[DATA].AdditionalInfo1=Driver=FreeTDS",
                 "/[DATA].AdditionalInfo2=Port=" + std::to_string(port), "/[DATA].User=User ID=sa",
                 "/[DATA].Password=Password=" + password, "/ReportFile=" + Dir.File("run.txt")});
    return testsupport::RunProcess(testsupport::ProgramPath(), args,
                                   {{"ODBCSYSINI", Dir.Path()},
                                    {"FREETDSCONF", Dir.File("freetds.conf")},
                                    {"XDG_CONFIG_HOME", Dir.File("config")},
                                    {"XDG_STATE_HOME", Dir.File("state")}});
  }

  TempDir Dir;
};

}  // namespace

// A server that accepts and never answers: "--check-connection" and an
// unattended run end after LoginTimeout with the German message and exit 2.
TEST_F(HungServer, EveryConnectEndsWithinItsDeadline) {
  TLoopbackServer server(true);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"check", {"--check-connection", "/[DATA].LoginTimeout=2"}},
      {"run",
       {"/AutoStart=Y", "/Source=" + Dir.File("export.txt"), "/Destination=T1", "/LoginTimeout=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = Run(server.Port(), "geheim", c.args);
    EXPECT_FALSE(r.Crashed);
    EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
    EXPECT_NE(r.StdErr.find("Die Datenbank hat nicht innerhalb von 2 Sekunden geantwortet."),
              std::string::npos)
        << r.StdErr;
    EXPECT_EQ(r.StdErr.find("geheim"), std::string::npos) << r.StdErr;
  }
}

// A server that closes the first login: FreeTDS must not retry with a TDS
// 5.0 login (packet type 2), which carries the password in the clear.
TEST_F(HungServer, AClosedLoginIsNotRetriedInTheClear) {
  TLoopbackServer server(false);
  const ProcessResult r = Run(server.Port(), "geheim", {"--check-connection"});
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  const std::vector<int> types = server.PacketTypes();
  ASSERT_FALSE(types.empty()) << r.StdErr;
  for (int type : types) EXPECT_EQ(type, 0x12) << "only TDS 7 pre-login packets";
}

// A password that FreeTDS would cut at "};" never reaches the port its tail
// names: refused with a German message naming the character.
TEST_F(HungServer, APasswordCannotRedirectTheConnection) {
  TLoopbackServer server(false);
  TLoopbackServer other(false);
  const ProcessResult r = Run(server.Port(), "\"a};Port=" + std::to_string(other.Port()) + ";y={\"",
                              {"--check-connection"});
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  EXPECT_NE(r.StdErr.find("\"}\" direkt vor \";\""), std::string::npos) << r.StdErr;
  EXPECT_TRUE(other.PacketTypes().empty());
}
