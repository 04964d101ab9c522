// Services installed and controlled on a machine, and the password of a service's account, which
// nothing keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/Text.h"
#include "platform/Services.h"
#include "tests/support/NativeFixture.h"

namespace tovrin {
namespace {

using ServicesTest = test::ProductChangesFixture;

TEST_F(ServicesTest, ServicesAreStartedStoppedAndDeleted) {
  ServiceManager& services = machine_.platform().Services();
  ASSERT_TRUE(Run("Install Service", {"SVC1", "AcmeSvc", "Acme", "", "", "", "C:\\Svc", "0",
                                      "FALSE", "1", "1", "", "", ""}));
  const auto state = [&] {
    uint32_t s = 0;
    return services.QueryState("AcmeSvc", s) == kErrorSuccess ? s : 0u;
  };
  const struct {
    const char* action;
    uint32_t after;  // 0: gone
  } steps[] = {
      {"0", kServiceRunning},
      {"1", kServiceStopped},
      {"0", kServiceRunning},
      {"5", 0},  // 5 is 2: stop and delete
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action);
    ASSERT_TRUE(Run("Control Service", {"AcmeSvc", "", step.action, "TRUE"}));
    EXPECT_EQ(state(), step.after);
  }
  // A stopped service is deleted although its stop reports that it was not running; one that
  // is not there is passed over when the error is ignored.
  ASSERT_TRUE(Run("Install Service", {"SVC1", "AcmeSvc", "Acme", "", "", "", "C:\\Svc", "0",
                                      "FALSE", "1", "1", "", "", ""}));
  ASSERT_TRUE(Run("Control Service", {"AcmeSvc", "", "2", "FALSE"}));
  EXPECT_FALSE(services.Exists("AcmeSvc"));
  EXPECT_TRUE(Run("Control Service", {"AcmeSvc", "", "0", "FALSE"}));
}

TEST_F(ServicesTest, ServicePasswordsAreKeptNowhere) {
  const std::string password = "Pa55-w0rd-unique-7781";
  TraceLog trace(machine_.files());
  trace.SetPath("C:\\trace.log");
  services_.trace = &trace;
  ASSERT_TRUE(Run("Install Service", {"SVC1", "AcmeSvc", "Acme", "", "", "", "C:\\Svc", "0",
                                      "FALSE", "1", "1", ".\\svcuser", password, ""}));
  logs_.Flush(kLogs);
  // Not in the registry or its database's journal, on the drive, in the logs or the trace.
  std::string everything;
  Files("C:\\", everything);
  for (const char* file : {"/registry.db", "/registry.db-wal"}) {
    if (test::HostExists(machine_.folder() + file)) {
      everything += test::ReadHostFile(machine_.folder() + file);
    }
  }
  for (const char* suffix : {".native.elements.log", ".native.data.log"}) {
    std::string bytes;
    machine_.files().ReadFile(std::string(kLogs) + suffix, bytes);
    everything += bytes;
  }
  std::string traced;
  machine_.files().ReadFile("C:\\trace.log", traced);
  everything += Utf16LeBytesToUtf8(traced);
  EXPECT_NE(everything.find("AcmeSvc"), std::string::npos);
  EXPECT_EQ(everything.find(password), std::string::npos);
}

}  // namespace
}  // namespace tovrin
