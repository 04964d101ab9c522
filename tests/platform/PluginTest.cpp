// Plug-in calls in their helper process: a report answered, a stop, a call ended from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

class PluginTest : public ::testing::Test {
 protected:
  PluginTest() {
    machine_.files().CreateDirectories("C:\\Acme");
    test::WriteHostFile(machine_.folder() + "/drive_c/Acme/sample.so",
                        test::ReadHostFile(TOVRIN_SAMPLE_PLUGIN));
    // The test program is no engine: the helper is a program of its own.
    static_cast<sandbox::SandboxProcess&>(machine_.platform().CurrentProcess())
        .SetPluginHelper(TOVRIN_PLUGIN_HELPER);
  }
  std::shared_ptr<PluginCall> Start(const std::string& data) {
    std::shared_ptr<PluginCall> call;
    EXPECT_EQ(
        machine_.platform().CurrentProcess().StartPlugin("C:\\Acme\\sample.so", "A,1", data, call),
        kErrorSuccess);
    return call;
  }

  test::TestMachine machine_;
};

TEST_F(PluginTest, AReportIsAnsweredAndAStopEndsTheCall) {
  std::vector<std::string> reports;
  PluginResult result = Start("append")->Run([&](int32_t percent, const std::string& text) {
    reports.push_back(std::to_string(percent) + " " + text);
    return true;
  });
  EXPECT_EQ(result.outcome, PluginOutcome::Returned);
  EXPECT_EQ(result.text, "A,1,PLUGGED,\"saw append\"");
  EXPECT_EQ(reports, std::vector<std::string>{"50 half way"});

  // It reports until told to stop, then gives no result.
  int calls = 0;
  result = Start("hang")->Run([&](int32_t, const std::string&) { return ++calls < 5; });
  EXPECT_EQ(result.outcome, PluginOutcome::NoResult);
  EXPECT_EQ(calls, 5);

  // One that will not stop is ended from outside, as the watchdog ends it.
  const std::shared_ptr<PluginCall> call = Start("hang");
  std::atomic<bool> reporting = false;
  std::thread watchdog([&] {
    while (!reporting)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    call->Kill();
  });
  result = call->Run([&](int32_t, const std::string&) {
    reporting = true;
    return true;
  });
  watchdog.join();
  EXPECT_EQ(result.outcome, PluginOutcome::Failed);

  EXPECT_EQ(Start("crash")->Run([](int32_t, const std::string&) { return true; }).outcome,
            PluginOutcome::Failed);
  EXPECT_EQ(Start("crash-late")->Run([](int32_t, const std::string&) { return true; }).outcome,
            PluginOutcome::FailedLate);
}

}  // namespace
}  // namespace tovrin
