// Several processes on one machine at once: nothing they write may be lost.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/TestMachine.h"

extern char** environ;

namespace tovrin {
namespace {

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Concurrency, TwoProcessesAddingValuesLoseNothing) {
  test::TempDir dir;
  // The machine does not exist yet: both processes race to make it as well.
  const std::string folder = dir.Sub("machine");
  const pid_t a = Spawn({TOVRIN_REGISTRY_WRITER, folder, "a", "1000"});
  const pid_t b = Spawn({TOVRIN_REGISTRY_WRITER, folder, "b", "1000"});
  ASSERT_EQ(Wait(a), 0);
  ASSERT_EQ(Wait(b), 0);

  sandbox::SandboxOptions options;
  options.machineFolder = folder;
  sandbox::SandboxPlatform platform(options);
  std::unique_ptr<RegKey> key;
  ASSERT_EQ(
      platform.Reg().OpenKey(RegRoot::LocalMachine, "SOFTWARE\\Stress", RegView::Default, key),
      kErrorSuccess);
  std::vector<std::pair<std::string, RegValue>> values;
  ASSERT_EQ(key->EnumValues(values), kErrorSuccess);
  EXPECT_EQ(values.size(), 2000u);
  RegValue v;
  ASSERT_EQ(key->QueryValue("b999", v), kErrorSuccess);
  EXPECT_EQ(v.AsDword(), 999u);
}

}  // namespace
}  // namespace tovrin
