/*
 * Tests for the sandboxed registry: how RegValue turns text and numbers into stored bytes, and how
 * Registry and RegKey behave. The behaviours covered are case-insensitive lookup, value and key
 * ordering, Win32 error codes, handles to deleted keys, the 32-bit WOW6432Node redirection with
 * its shared keys, the merged ClassesRoot, and which roots and hives are protected from deletion.
 * Each fixture builds a fresh TestMachine, so writes never leak between tests. The two helpers
 * below turn lookups into plain vectors and strings, so a failure shows up as an ordinary value
 * mismatch.
 */
#include <gtest/gtest.h>

#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::TestMachine;

// Returns an empty list when the key cannot be opened, so a missing key and a key with no subkeys
// look the same to callers.
std::vector<std::string> Keys(Registry& reg, RegRoot root, const std::string& path,
                              RegView view = RegView::Default) {
  std::unique_ptr<RegKey> key;
  std::vector<std::string> names;
  if (reg.OpenKey(root, path, view, key) == kErrorSuccess) key->EnumKeys(names);
  return names;
}

// On failure the result is "error " plus the numeric code, so tests can expect a failure code as
// text. For example, "error 2" is the Win32 file-not-found code.
std::string ReadString(Registry& reg, RegRoot root, const std::string& path,
                       const std::string& name, RegView view = RegView::Default) {
  RegValue v;
  const WinError err = reg.ReadValue(root, path, name, v, view);
  return err == kErrorSuccess ? v.AsString() : "error " + std::to_string(err);
}

TEST(RegValue, ConvertsBetweenTextAndStoredBytes) {
  // Strings are stored as two bytes per character, low byte first, with a two-byte terminator: two
  // characters plus the terminator make six bytes.
  EXPECT_EQ(RegValue::String("Aé").data, std::string("A\0\xE9\0\0\0", 6));
  EXPECT_EQ(RegValue::String("x", kRegExpandSz).type, kRegExpandSz);
  // A DWORD is stored little-endian, so its lowest byte comes first.
  EXPECT_EQ(RegValue::Dword(0x01020304).data, "\x04\x03\x02\x01");
  EXPECT_EQ(RegValue::Qword(0x1122334455667788ull).AsQword(), 0x1122334455667788ull);
  const RegValue multi = RegValue::MultiString({"one", "twö"});
  // Each string takes its characters plus a terminator, and the list ends with one more
  // terminator. That gives "one" 4 units, "twö" 4 units and 1 final unit, at 2 bytes each, for 18
  // bytes.
  EXPECT_EQ(multi.data.size(), (4 + 4 + 1) * 2u);
  EXPECT_EQ(multi.AsMultiString(), (std::vector<std::string>{"one", "twö"}));
  // An empty list must round-trip to no strings rather than to one empty string.
  EXPECT_EQ(RegValue::MultiString({}).AsMultiString().size(), 0u);
  // Data with no terminator must still read back as text, with nothing past the end.
  RegValue unterminated = RegValue::Binary(std::string("a\0b\0", 4), kRegSz);
  EXPECT_EQ(unterminated.AsString(), "ab");
  EXPECT_EQ(RegValue::Binary("\x05", kRegDword).AsDword(), 5u);  // short data reads as zeros
  uint32_t type = 0;
  // Type names parse without regard to case.
  EXPECT_TRUE(ParseRegTypeName("reg_qword", type));
  EXPECT_EQ(type, kRegQword);
  EXPECT_EQ(RegTypeName(kRegMultiSz), "REG_MULTI_SZ");
  // A type number with no name is printed as its decimal value.
  EXPECT_EQ(RegTypeName(42), "42");
  RegRoot root;
  std::string path;
  // Root abbreviations are matched regardless of case, and a trailing backslash is dropped from
  // the returned path.
  ASSERT_TRUE(ParseRegKeyPath("hklm\\Software\\Acme\\", root, path));
  EXPECT_EQ(root, RegRoot::LocalMachine);
  EXPECT_EQ(path, "Software\\Acme");
  EXPECT_FALSE(ParseRegKeyPath("HKXX\\a", root, path));
}

class SandboxRegistryTest : public ::testing::Test {
 protected:
  // Each test gets its own machine, and reg_ is bound to that machine's registry.
  TestMachine machine_{{true, ProcessorArchitecture::X64, nullptr, nullptr}};  // a 64-bit caller
  Registry& reg_ = machine_.reg();
};

TEST_F(SandboxRegistryTest, StoresEveryValueTypeAndTheDefaultValue) {
  // The empty name is the key's default value. The list covers every type, including an empty
  // REG_NONE value.
  const std::vector<std::pair<std::string, RegValue>> values = {
      {"", RegValue::String("default")},
      {"Sz", RegValue::String("héllo")},
      {"Expand", RegValue::String("%SystemRoot%\\x", kRegExpandSz)},
      {"Multi", RegValue::MultiString({"a", "b"})},
      {"Dword", RegValue::Dword(42)},
      {"Qword", RegValue::Qword(1ull << 40)},
      {"Binary", RegValue::Binary(std::string("\0\1\2", 3))},
      {"Empty", RegValue::Binary("", kRegNone)},
  };
  for (const auto& [name, value] : values) {
    ASSERT_EQ(reg_.WriteValue(RegRoot::CurrentUser, "Software\\Acme", name, value), kErrorSuccess);
  }
  std::unique_ptr<RegKey> key;
  // The path is deliberately written in different case from the one used when writing, to show
  // lookup ignores case.
  ASSERT_EQ(reg_.OpenKey(RegRoot::CurrentUser, "software\\ACME", RegView::Default, key),
            kErrorSuccess);
  std::vector<std::pair<std::string, RegValue>> read;
  ASSERT_EQ(key->EnumValues(read), kErrorSuccess);
  EXPECT_EQ(read, values) << "values come back in the order they were made";
  RegValue v;
  // Value names are matched regardless of case too.
  ASSERT_EQ(key->QueryValue("MULTI", v), kErrorSuccess);
  EXPECT_EQ(v, RegValue::MultiString({"a", "b"}));
  EXPECT_EQ(key->QueryValue("missing", v), kErrorFileNotFound);
  // Overwriting keeps a value's place and its name as first written.
  ASSERT_EQ(key->SetValue("SZ", RegValue::Dword(7)), kErrorSuccess);
  ASSERT_EQ(key->EnumValues(read), kErrorSuccess);
  // Index 1 is the slot of the value first written as "Sz". It keeps that spelling even though it
  // was overwritten as "SZ" with a different type.
  EXPECT_EQ(read[1].first, "Sz");
  EXPECT_EQ(read[1].second, RegValue::Dword(7));
  ASSERT_EQ(key->DeleteValue("sz"), kErrorSuccess);
  // A second delete of the same value reports not-found rather than succeeding silently.
  EXPECT_EQ(key->DeleteValue("sz"), kErrorFileNotFound);
  RegKeyInfo info;
  ASSERT_EQ(key->QueryInfo(info), kErrorSuccess);
  // Eight values were written and one was deleted, so seven remain.
  EXPECT_EQ(info.valueCount, values.size() - 1);
  EXPECT_GT(info.lastWriteTime, 0u);
  // HKCU is the user's own key under HKU.
  const std::string sid = machine_.platform().System().UserSid();
  // A write through HKCU must be readable at HKU under the user's SID.
  EXPECT_EQ(ReadString(reg_, RegRoot::Users, sid + "\\Software\\Acme", ""), "default");
}

TEST_F(SandboxRegistryTest, KeysIgnoreCaseKeepTheirCaseAndListInOrder) {
  // "alpha" names the same key as "Alpha", so only three keys are created and the fourth call
  // opens an existing one.
  for (const char* name : {"beta", "Alpha", "GAMMA", "alpha"}) {
    std::unique_ptr<RegKey> key;
    bool created = false;
    ASSERT_EQ(reg_.CreateKey(RegRoot::LocalMachine, std::string("SOFTWARE\\Order\\") + name,
                             RegView::Default, key, &created),
              kErrorSuccess);
    EXPECT_EQ(created, std::string(name) != "alpha") << name;
  }
  // Listing is alphabetical without regard to case, not in creation order: "beta" was made first
  // but comes second.
  EXPECT_EQ(Keys(reg_, RegRoot::LocalMachine, "software\\order"),
            (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));
}

TEST_F(SandboxRegistryTest, ErrorsAreWin32Codes) {
  std::unique_ptr<RegKey> key;
  ASSERT_EQ(reg_.CreateKey(RegRoot::LocalMachine, "SOFTWARE\\Parent\\Child", RegView::Default, key),
            kErrorSuccess);
  struct Case {
    const char* what;
    WinError got;
    WinError expected;
  };
  // Each call runs as the array is built, in this order. So "delete with subkeys" sees Parent
  // still holding Child, made just above.
  const Case cases[] = {
      {"open missing", reg_.OpenKey(RegRoot::LocalMachine, "SOFTWARE\\Nope", RegView::Default, key),
       kErrorFileNotFound},
      {"leading backslash",
       reg_.OpenKey(RegRoot::LocalMachine, "\\SOFTWARE", RegView::Default, key), kErrorBadPathname},
      {"empty component",
       reg_.CreateKey(RegRoot::LocalMachine, "SOFTWARE\\\\x", RegView::Default, key),
       kErrorBadPathname},
      {"name too long",
       reg_.CreateKey(RegRoot::LocalMachine, "SOFTWARE\\" + std::string(256, 'k'), RegView::Default,
                      key),
       kErrorInvalidParameter},
      {"new hive", reg_.CreateKey(RegRoot::LocalMachine, "NEWHIVE\\x", RegView::Default, key),
       kErrorAccessDenied},
      {"delete with subkeys",
       reg_.DeleteKey(RegRoot::LocalMachine, "SOFTWARE\\Parent", RegView::Default),
       kErrorAccessDenied},
      {"delete missing", reg_.DeleteKey(RegRoot::LocalMachine, "SOFTWARE\\Nope", RegView::Default),
       kErrorFileNotFound},
      {"delete a hive", reg_.DeleteTree(RegRoot::LocalMachine, "SOFTWARE", RegView::Default),
       kErrorAccessDenied},
      {"value on a root", reg_.WriteValue(RegRoot::LocalMachine, "", "v", RegValue::Dword(1)),
       kErrorAccessDenied},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.expected) << c.what;
  // None of the failed calls may have altered the tree.
  EXPECT_TRUE(reg_.KeyExists(RegRoot::LocalMachine, "SOFTWARE\\Parent\\Child"));
  // Deleting the child first leaves Parent empty, so the plain DeleteKey of Parent then succeeds.
  EXPECT_EQ(reg_.DeleteKey(RegRoot::LocalMachine, "SOFTWARE\\Parent\\Child", RegView::Default),
            kErrorSuccess);
  EXPECT_EQ(reg_.DeleteKey(RegRoot::LocalMachine, "SOFTWARE\\Parent", RegView::Default),
            kErrorSuccess);
}

TEST_F(SandboxRegistryTest, AHandleToADeletedKeyReportsIt) {
  std::unique_ptr<RegKey> key;
  ASSERT_EQ(reg_.CreateKey(RegRoot::CurrentUser, "Software\\Doomed\\Sub", RegView::Default, key),
            kErrorSuccess);
  ASSERT_EQ(key->SetValue("v", RegValue::Dword(1)), kErrorSuccess);
  // The handle in key is still open while its key is removed by a tree delete through the
  // registry.
  ASSERT_EQ(reg_.DeleteTree(RegRoot::CurrentUser, "Software\\Doomed", RegView::Default),
            kErrorSuccess);
  RegValue v;
  std::vector<std::string> names;
  EXPECT_EQ(key->QueryValue("v", v), kErrorKeyDeleted);
  EXPECT_EQ(key->SetValue("v", RegValue::Dword(2)), kErrorKeyDeleted);
  // Every operation through the stale handle fails with kErrorKeyDeleted, not just reads.
  EXPECT_EQ(key->EnumKeys(names), kErrorKeyDeleted);
  // A key made again under the same name is a new key; the old handle stays dead.
  ASSERT_EQ(reg_.WriteValue(RegRoot::CurrentUser, "Software\\Doomed\\Sub", "v", RegValue::Dword(3)),
            kErrorSuccess);
  EXPECT_EQ(key->QueryValue("v", v), kErrorKeyDeleted);
}

TEST_F(SandboxRegistryTest, The32BitViewIsRedirectedExceptForSharedKeys) {
  // A 32-bit program's key lies under WOW6432Node.
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, "Software\\Acme", "Bits", RegValue::String("32"),
                            RegView::View32),
            kErrorSuccess);
  // Reading through the 64-bit view with the WOW6432Node path shows where the 32-bit write really
  // went.
  EXPECT_EQ(ReadString(reg_, RegRoot::LocalMachine, "Software\\WOW6432Node\\Acme", "Bits",
                       RegView::View64),
            "32");
  // The plain path in the 64-bit view holds nothing.
  EXPECT_EQ(ReadString(reg_, RegRoot::LocalMachine, "Software\\Acme", "Bits", RegView::View64),
            "error 2");
  // The engine is a 32-bit process: its default view is the 32-bit one.
  auto engine = machine_.OpenAgain(false);
  // No view is given, so the 32-bit default applies and the plain path finds the redirected key.
  EXPECT_EQ(ReadString(engine->Reg(), RegRoot::LocalMachine, "Software\\Acme", "Bits"), "32");
  // Shared keys are one key in both views.
  const std::string appPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe";
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, appPaths, "", RegValue::String("C:\\t.exe"),
                            RegView::View32),
            kErrorSuccess);
  // App Paths is written in the 32-bit view but read back from the 64-bit view unchanged, so no
  // redirection happened.
  EXPECT_EQ(ReadString(reg_, RegRoot::LocalMachine, appPaths, "", RegView::View64), "C:\\t.exe");
  const std::vector<std::string> cv32 = Keys(
      reg_, RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", RegView::View32);
  // The shared key is also listed by name in the 32-bit view of its parent.
  EXPECT_NE(std::find(cv32.begin(), cv32.end(), "App Paths"), cv32.end());
  // Classes: file types are shared, COM classes are redirected.
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, "SOFTWARE\\Classes\\.acme", "",
                            RegValue::String("Acme.File"), RegView::View32),
            kErrorSuccess);
  // A file-extension key written under HKLM\SOFTWARE\Classes in the 32-bit view shows through
  // ClassesRoot in the 64-bit view.
  EXPECT_EQ(ReadString(reg_, RegRoot::ClassesRoot, ".acme", "", RegView::View64), "Acme.File");
  ASSERT_EQ(reg_.WriteValue(RegRoot::ClassesRoot, "CLSID\\{1}", "", RegValue::String("32-bit"),
                            RegView::View32),
            kErrorSuccess);
  // CLSID entries written in the 32-bit view land under Classes\WOW6432Node.
  EXPECT_EQ(ReadString(reg_, RegRoot::LocalMachine, "SOFTWARE\\Classes\\WOW6432Node\\CLSID\\{1}",
                       "", RegView::View64),
            "32-bit");
  EXPECT_EQ(ReadString(reg_, RegRoot::ClassesRoot, "CLSID\\{1}", "", RegView::View64), "error 2");
  // A path that already names WOW6432Node is not redirected twice.
  EXPECT_EQ(ReadString(reg_, RegRoot::LocalMachine, "Software\\WOW6432Node\\Acme", "Bits",
                       RegView::View32),
            "32");
  // The rest of the machine is shared.
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, "SYSTEM\\Setup\\X", "v", RegValue::Dword(1),
                            RegView::View32),
            kErrorSuccess);
  // SYSTEM is not redirected, so a 32-bit write is visible in the 64-bit view at the same path.
  EXPECT_TRUE(reg_.KeyExists(RegRoot::LocalMachine, "SYSTEM\\Setup\\X", RegView::View64));
}

TEST_F(SandboxRegistryTest, ClassesRootMergesTheUsersClassesOverTheMachines) {
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, "SOFTWARE\\Classes\\.txt", "",
                            RegValue::String("txtfile")),
            kErrorSuccess);
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, "SOFTWARE\\Classes\\.txt", "Content Type",
                            RegValue::String("text/plain")),
            kErrorSuccess);
  ASSERT_EQ(reg_.WriteValue(RegRoot::CurrentUser, "Software\\Classes\\.txt", "",
                            RegValue::String("MyEditor.txt")),
            kErrorSuccess);
  ASSERT_EQ(reg_.WriteValue(RegRoot::CurrentUser, "Software\\Classes\\.mine", "",
                            RegValue::String("mine")),
            kErrorSuccess);
  // Both hives hold a default value for .txt, and the user's copy wins.
  EXPECT_EQ(ReadString(reg_, RegRoot::ClassesRoot, ".txt", ""), "MyEditor.txt");
  // Merging works value by value: a value only the machine has stays visible through the merged
  // key.
  EXPECT_EQ(ReadString(reg_, RegRoot::ClassesRoot, ".txt", "Content Type"), "text/plain");
  const std::vector<std::string> roots = Keys(reg_, RegRoot::ClassesRoot, "");
  EXPECT_NE(std::find(roots.begin(), roots.end(), ".mine"), roots.end());
  // A key present in both hives is listed once.
  EXPECT_EQ(std::count(roots.begin(), roots.end(), ".txt"), 1);

  // A write goes to the user's key where it exists, else to the machine's.
  ASSERT_EQ(
      reg_.WriteValue(RegRoot::ClassesRoot, ".txt", "PerceivedType", RegValue::String("text")),
      kErrorSuccess);
  // The user already has a .txt key, so the new value goes there.
  EXPECT_EQ(ReadString(reg_, RegRoot::CurrentUser, "Software\\Classes\\.txt", "PerceivedType"),
            "text");
  ASSERT_EQ(reg_.WriteValue(RegRoot::ClassesRoot, ".new", "", RegValue::String("n")),
            kErrorSuccess);
  // No user key exists for .new, so the write lands in the machine's classes.
  EXPECT_EQ(ReadString(reg_, RegRoot::LocalMachine, "SOFTWARE\\Classes\\.new", ""), "n");
}

TEST(SandboxRegistry32BitMachine, HasOneView) {
  TestMachine machine({false, ProcessorArchitecture::X86, nullptr, nullptr});
  Registry& reg = machine.reg();
  // On a 32-bit machine both views name the same keys.
  EXPECT_FALSE(reg.HasTwoViews());
  ASSERT_EQ(reg.WriteValue(RegRoot::LocalMachine, "SOFTWARE\\Acme", "v", RegValue::Dword(1),
                           RegView::View32),
            kErrorSuccess);
  // A write made in the 32-bit view is found in the 64-bit view at the same path.
  EXPECT_TRUE(reg.KeyExists(RegRoot::LocalMachine, "SOFTWARE\\Acme", RegView::View64));
  // No WOW6432Node key is created on a 32-bit machine.
  EXPECT_FALSE(reg.KeyExists(RegRoot::LocalMachine, "SOFTWARE\\WOW6432Node"));
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

TEST(SandboxRegistryRoots, RootsAndHivesCannotBeDeletedInAnyView) {
  test::TestMachine machine({true, ProcessorArchitecture::X64, nullptr, nullptr});
  Registry& reg = machine.reg();
  struct Case {
    RegRoot root;
    const char* path;
    RegView view;
  };
  // These cover the bare roots, SOFTWARE in both views and the .DEFAULT hive under HKU. Each must
  // refuse both kinds of delete.
  const Case cases[] = {
      {RegRoot::ClassesRoot, "", RegView::View64},
      {RegRoot::CurrentConfig, "", RegView::View64},
      {RegRoot::CurrentUser, "", RegView::View64},
      {RegRoot::LocalMachine, "", RegView::View64},
      {RegRoot::LocalMachine, "SOFTWARE", RegView::View32},
      {RegRoot::LocalMachine, "SOFTWARE", RegView::View64},
      {RegRoot::Users, ".DEFAULT", RegView::View64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reg.DeleteTree(c.root, c.path, c.view), kErrorAccessDenied) << c.path;
    EXPECT_EQ(reg.DeleteKey(c.root, c.path, c.view), kErrorAccessDenied) << c.path;
  }
  // The refused delete of SOFTWARE in the 32-bit view must not have removed the redirected
  // WOW6432Node subtree either.
  EXPECT_TRUE(
      reg.KeyExists(RegRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft", RegView::View64));
  EXPECT_TRUE(reg.KeyExists(RegRoot::CurrentConfig, "", RegView::View64));
  // Below the hives, whole trees go, however deep.
  std::string deep = "Software\\Deep";
  // "Software" and "Deep" plus 500 "k" levels make a key 502 levels deep.
  for (int i = 0; i < 500; ++i)
    deep += "\\k";
  ASSERT_EQ(reg.WriteValue(RegRoot::CurrentUser, deep, "v", RegValue::Dword(1)), kErrorSuccess);
  std::unique_ptr<RegKey> key;
  // Eleven more levels give 513, one past the allowed depth.
  EXPECT_EQ(reg.CreateKey(RegRoot::CurrentUser, deep + "\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k",
                          RegView::Default, key),
            kErrorInvalidParameter)
      << "Windows keeps trees at most 512 levels deep";
  // Deleting the tree must handle all 502 levels in one call.
  EXPECT_EQ(reg.DeleteTree(RegRoot::CurrentUser, "Software\\Deep", RegView::Default),
            kErrorSuccess);
  EXPECT_FALSE(reg.KeyExists(RegRoot::CurrentUser, "Software\\Deep"));
}

}  // namespace
}  // namespace tovrin
