/*
 * Checks that a process's environment is composed the way Windows composes it. It combines the
 * machine's own variables, the user's variables read from the registry before the process starts,
 * and the views a 32-bit program gets of ProgramFiles and PROCESSOR_ARCHITECTURE. PATH starts with
 * the system folder and ends with the user's Path. The test also checks that an unset name is
 * reported as missing and how ExpandEnvironmentStrings treats percent signs.
 */
#include <gtest/gtest.h>

#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

TEST(ProcessEnvironment, ComposedAsWindowsComposesIt) {
  test::TestMachine machine;
  // The user's own variables and Path, set before the process starts.
  Registry& reg = machine.reg();
  ASSERT_EQ(reg.WriteValue(RegRoot::CurrentUser, "Environment", "Path",
                           RegValue::String("%USERPROFILE%\\bin", kRegExpandSz)),
            kErrorSuccess);
  ASSERT_EQ(reg.WriteValue(RegRoot::CurrentUser, "Environment", "ACME_HOME",
                           RegValue::String("D:\\Acme")),
            kErrorSuccess);
  Process& process = machine.platform().CurrentProcess();
  std::string value;
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"SystemRoot", "C:\\Windows"},
      {"windir", "C:\\Windows"},
      {"temp", "C:\\Users\\user\\AppData\\Local\\Temp"},  // the user's, expanded
      {"ProgramFiles", "C:\\Program Files (x86)"},        // as a 32-bit program sees it
      {"ProgramW6432", "C:\\Program Files"},
      {"PROCESSOR_ARCHITECTURE", "x86"},
      {"PROCESSOR_ARCHITEW6432", "AMD64"},
      {"ACME_HOME", "D:\\Acme"},
      {"USERNAME", "user"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(process.GetEnvironmentVariable(c.name, value)) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  ASSERT_TRUE(process.GetEnvironmentVariable("PATH", value));
  // rfind starting at position 0 can only match at the very start, so this is a prefix test on
  // PATH.
  EXPECT_EQ(value.rfind("C:\\Windows\\system32;", 0), 0u) << value;
  const std::string user = ";C:\\Users\\user\\bin";
  ASSERT_GT(value.size(), user.size());
  EXPECT_EQ(value.substr(value.size() - user.size()), user) << "the user's Path comes last";
  EXPECT_FALSE(process.GetEnvironmentVariable("NOT_SET", value));
  // Only a known name between two percent signs is replaced: %NOT_SET% stays as written, and so do
  // the lone percent in "100%" and the empty pair "%%".
  EXPECT_EQ(process.ExpandEnvironmentStrings("%windir%\\x %NOT_SET% 100% %%"),
            "C:\\Windows\\x %NOT_SET% 100% %%");
}

}  // namespace
}  // namespace tovrin
