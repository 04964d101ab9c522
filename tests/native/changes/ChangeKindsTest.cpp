// Every kind of change run on a machine and then undone from the installation logs: what the
// machine holds after the change, and that undoing it gives the machine back as it was, for new
// and for existing targets and in both bitnesses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/ShellLink.h"
#include "native/changes/Environment.h"
#include "native/changes/IniFiles.h"
#include "platform/Services.h"
#include "script/CommaText.h"
#include "tests/support/NativeFixture.h"

namespace tovrin {
namespace {

constexpr const char* kEnvKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

using ChangeKindsTest = test::ProductChangesFixture;

// Each case runs one change on the shared fixture machine and checks its result. It then undoes
// the change from the logs and requires the snapshot to match the one taken just before the
// change. The setup in before() is not undone, so later cases start from whatever earlier setups
// left behind, and the order of cases matters.
TEST_F(ChangeKindsTest, EveryChangeIsUndoneToTheMachineItWasMadeOn) {
  using V = RegValue;
  const RegRoot HKLM = RegRoot::LocalMachine;
  const RegRoot HKCU = RegRoot::CurrentUser;
  // Several Write Registry cases share this key, so a value one case's setup leaves there can
  // still be present in the next case.
  const std::string acme = "SOFTWARE\\Acme\\Tool";
  // kind names the change to run and fields are its positional fields, handed unchanged to Run
  // along with the bitness.
  struct Case {
    const char* name;
    std::function<void()> before;  // the machine as the change finds it
    std::string kind;
    std::vector<std::string> fields;
    Bitness bitness;
    std::function<void()> check;  // what the change made
  };
  const std::vector<Case> cases = {
      {"string in new keys",
       [] {},
       "Write Registry",
       {"FALSE", "2", acme + "\\Deep", "Path", "C:\\Tool", "STRING"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Read(HKLM, acme + "\\Deep", "Path"), "C:\\Tool"); }},
      {"64-bit view",
       [] {},
       "Write Registry",
       {"FALSE", "2", acme, "", "x", "EXPANDSTRING"},
       Bitness::X64,
       [&] {
         // With X64 bitness the value is written only to the 64-bit registry view, and the 32-bit
         // view must still report it as absent.
         EXPECT_EQ(Read(HKLM, acme, "", RegView::View64), "x");
         EXPECT_EQ(Read(HKLM, acme, "", RegView::View32), "<none>");
       }},
      {"overwritten value",
       [&] { Write(HKCU, "Software\\Acme", "Mode", V::Dword(7)); },
       "Write Registry",
       {"FALSE", "1", "Software\\Acme", "Mode", "-3", "INTEGER"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Read(HKCU, "Software\\Acme", "Mode"), "#-3"); }},
      {"append to a list",
       [&] {
         // Appending "c" to this multi-string extends it to [a,b,c]; the next case shows that a
         // plain string value is not kept but replaced by the one-item list [c].
         Write(HKLM, acme, "L", V::MultiString({"a", "b"}));
       },
       "Write Registry",
       {"FALSE", "2", acme, "L", "c", "APPEND"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Read(HKLM, acme, "L"), "[a,b,c]"); }},
      {"append to a string",
       [&] { Write(HKLM, acme, "L", V::String("plain")); },
       "Write Registry",
       {"FALSE", "2", acme, "L", "c", "APPEND"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Read(HKLM, acme, "L"), "[c]"); }},
      {"prepend, new",
       [] {},
       "Write Registry",
       {"FALSE", "2", acme, "L", "c", "PREPEND"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Read(HKLM, acme, "L"), "[c]"); }},
      {"binary, odd digit",
       [] {},
       "Write Registry",
       {"FALSE", "2", acme, "B", "0aff1", "BINARY"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Read(HKLM, acme, "B"), "0x0AFF01"); }},
      {"path appended",
       [&] {
         // The existing entry C:\Bin starts with the text C:\B but still does not count as holding
         // it, so ";C:\B" is appended.
         Write(HKLM, kEnvKey, "Path", V::String("C:\\A;C:\\Bin", kRegExpandSz), RegView::View64);
       },
       "Set Environment",
       {"Path", ";C:\\B", "0", "1", "TRUE", "TRUE"},
       Bitness::X64,
       [&] { EXPECT_EQ(Read(HKLM, kEnvKey, "Path", RegView::View64), "C:\\A;C:\\Bin;C:\\B"); }},
      {"path prepended",
       [&] { Write(HKCU, "Environment", "P", V::String("C:\\Bin")); },
       "Set Environment",
       {"P", "C:\\B;", "0", "0", "TRUE", "FALSE"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Read(HKCU, "Environment", "P"), "C:\\B;C:\\Bin"); }},
      {"variable replaced",
       [&] { Write(HKCU, "Environment", "HOME", V::String("C:\\Old")); },
       "Set Environment",
       {"HOME", "C:\\New", "0", "2", "TRUE", "FALSE"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Read(HKCU, "Environment", "HOME"), "C:\\New"); }},
      {"new variable",
       [] {},
       "Set Environment",
       {"TOOL", "1", "0", "1", "TRUE", "FALSE"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Read(HKCU, "Environment", "TOOL"), "1"); }},
      {"INI key added",
       [&] { machine_.files().WriteFile("C:\\t.ini", "; mine\r\n[Main]\r\nA=1\r\n"); },
       "Edit INI File",
       {"C:\\t.ini", "main", "B", "2", "0"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Ini("C:\\t.ini"), "; mine\r\n[Main]\r\nA=1\r\nB=2\r\n"); }},
      {"INI file made",
       [] {},
       "Edit INI File",
       {"C:\\new.ini", "Main", "A", "1", "0"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Ini("C:\\new.ini"), "[Main]\r\nA=1\r\n"); }},
      {"INI section made",
       [&] { machine_.files().WriteFile("C:\\t.ini", "; mine\r\n[Other]\r\nX=1\r\n"); },
       "Edit INI File",
       {"C:\\t.ini", "Main", "A", "1", "0"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Ini("C:\\t.ini"), "; mine\r\n[Other]\r\nX=1\r\n[Main]\r\nA=1\r\n"); }},
      {"INI key overwritten",
       [&] { machine_.files().WriteFile("C:\\t.ini", "[Main]\r\nA=1\r\n"); },
       "Edit INI File",
       {"C:\\t.ini", "Main", "a", "9", "0"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Ini("C:\\t.ini"), "[Main]\r\nA=9\r\n"); }},
      {"INI list item",
       [&] { machine_.files().WriteFile("C:\\t.ini", "[Main]\r\nL=ab, c\r\n"); },
       "Edit INI File",
       {"C:\\t.ini", "Main", "L", "b", "3"},
       Bitness::Win32,
       [&] { EXPECT_EQ(Ini("C:\\t.ini"), "[Main]\r\nL=b, ab, c\r\n"); }},
      {"file type",
       [] {},
       "Create File Type",
       {"Acme.Doc", "C:\\Tool\\tool.exe", "Acme Document", "C:\\Tool\\tool.exe", "1", ".acd,.acx",
        ToCommaText({ToCommaText({"open", "\"%1\"", "[open(\"%1\")]", "Tool", "System"})})},
       Bitness::Win32,
       [&] {
         // With the extensions field ".acd,.acx", each listed extension's default value names the
         // class. The icon value joins the icon file and index with a comma, and the open command
         // is the quoted program followed by its arguments.
         EXPECT_EQ(Read(RegRoot::ClassesRoot, "Acme.Doc", ""), "Acme Document");
         EXPECT_EQ(Read(RegRoot::ClassesRoot, ".acx", ""), "Acme.Doc");
         EXPECT_EQ(Read(RegRoot::ClassesRoot, "Acme.Doc\\DefaultIcon", ""), "C:\\Tool\\tool.exe,1");
         EXPECT_EQ(Read(RegRoot::ClassesRoot, "Acme.Doc\\Shell\\open\\Command", ""),
                   "\"C:\\Tool\\tool.exe\" \"%1\"");
         EXPECT_EQ(Read(RegRoot::ClassesRoot, "Acme.Doc\\Shell\\open\\ddeexec\\topic", ""),
                   "System");
       }},
      {"ODBC driver and data source",
       [] {},
       "Install ODBC Driver",
       {"ODBC1", "Acme Driver", "C:\\Drv", "APILevel=1$NEWLINE$FileUsage=0"},
       Bitness::Win32,
       [&] {
         // Both DLL paths join the given folder with a file name. The attribute text is split at
         // each $NEWLINE$ into separate values, and UsageCount is stored as a DWORD.
         const std::string key = "SOFTWARE\\ODBC\\ODBCINST.INI\\Acme Driver";
         EXPECT_EQ(Read(HKLM, key, "UsageCount"), "#1");
         EXPECT_EQ(Read(HKLM, key, "Driver"), "C:\\Drv\\acmedrv.dll");
         EXPECT_EQ(Read(HKLM, key, "Setup"), "C:\\Drv\\acmesetup.dll");
         EXPECT_EQ(Read(HKLM, key, "APILevel"), "1");
         EXPECT_EQ(Read(HKLM, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", "Acme Driver"),
                   "Installed");
         EXPECT_TRUE(machine_.files().FileExists("C:\\Drv\\acmesetup.dll"));
         // The data source is created inside the check, after the logs were cleared for this case.
         // Its values therefore have to be undone by the same rollback, or the final snapshot
         // comparison fails.
         ASSERT_TRUE(Run("Create ODBC DSN",
                         {"Acme Data", "Acme Driver", "FALSE", "Database=C:\\d.db\r\nTimeout=5"}));
         EXPECT_EQ(Read(HKCU, "SOFTWARE\\ODBC\\ODBC.INI\\Acme Data", "Driver"),
                   "C:\\Drv\\acmedrv.dll");
         EXPECT_EQ(Read(HKCU, "SOFTWARE\\ODBC\\ODBC.INI\\Acme Data", "Timeout"), "5");
         EXPECT_EQ(Read(HKCU, "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources", "Acme Data"),
                   "Acme Driver");
       }},
      {"assembly in the cache",
       [] {},
       "Install Assembly",
       {"GAC1", "C:\\Unused", "TRUE"},
       Bitness::Win32,
       [&] {
         // With the third field TRUE the assembly lands in the cache path, which is built from
         // name, version and key token. The last case shows that FALSE places it in the given
         // folder instead.
         EXPECT_TRUE(machine_.files().FileExists(
             "C:\\Windows\\Microsoft.NET\\assembly\\GAC_MSIL\\Acme.Core\\"
             "v4.0_1.2.0.0__0123456789abcdef\\Acme.Core.dll"));
       }},
      {"service",
       [] {},
       "Install Service",
       {"SVC1", "AcmeSvc", "Acme Service", "Keeps time", "", "RpcSs$NULL$+NetworkProvider",
        "C:\\Svc", "0", "FALSE", "0", "1", "", "", "-run"},
       Bitness::Win32,
       [&] {
         // The service is queried by the lowercase name "acmesvc". Its image path quotes the
         // folder plus that name and ".exe", then appends the arguments. In the dependency text
         // "RpcSs$NULL$+NetworkProvider", the "+" marks a group dependency, which is stored
         // separately.
         ServiceConfig config;
         ASSERT_EQ(machine_.platform().Services().QueryConfig("acmesvc", config), kErrorSuccess);
         EXPECT_EQ(config.imagePath, "\"C:\\Svc\\acmesvc.exe\" -run");
         EXPECT_EQ(config.startType, kServiceAutoStart);
         EXPECT_EQ(config.serviceType, kServiceWin32OwnProcess);
         EXPECT_EQ(config.dependencies, std::vector<std::string>{"RpcSs"});
         EXPECT_EQ(config.groupDependencies, std::vector<std::string>{"NetworkProvider"});
         EXPECT_EQ(config.description, "Keeps time");
       }},
      {"shortcut in new folders",
       [] {},
       "Create Shortcut",
       {"Tool", "Starts the tool", "C:\\Links\\Acme", "C:\\Media\\m1\\acmesvc.exe", "/x \"y\"", "",
        "C:\\Tool\\tool.ico", "2", "1"},
       Bitness::Win32,
       [&] {
         // The shortcut's folder C:\Links\Acme does not exist beforehand. The .lnk file is parsed
         // back to confirm that each field given to the change was written into it.
         std::string bytes, error;
         ASSERT_EQ(machine_.files().ReadFile("C:\\Links\\Acme\\Tool.lnk", bytes), kErrorSuccess);
         ShellLink link;
         ASSERT_TRUE(ParseShellLink(bytes, link, error)) << error;
         EXPECT_EQ(link.target, "C:\\Media\\m1\\acmesvc.exe");
         EXPECT_EQ(link.arguments, "/x \"y\"");
         EXPECT_EQ(link.workingFolder, "");  // empty stays empty
         EXPECT_EQ(link.description, "Starts the tool");
         EXPECT_EQ(link.iconFile, "C:\\Tool\\tool.ico");
         EXPECT_EQ(link.iconIndex, 2);
         EXPECT_EQ(link.showCommand, kShowMaximized);
         EXPECT_EQ(link.targetSize, 14u);
       }},
      {"64-bit driver",
       [] {},
       "Install ODBC Driver",
       {"ODBC1", "Acme Driver", "C:\\Drv64", ""},
       Bitness::X64,
       [&] {
         // Like the 64-bit registry case, an X64 driver must appear only in the 64-bit view.
         const std::string key = "SOFTWARE\\ODBC\\ODBCINST.INI\\Acme Driver";
         EXPECT_EQ(Read(HKLM, key, "Driver", RegView::View64), "C:\\Drv64\\acmedrv.dll");
         EXPECT_EQ(Read(HKLM, key, "Driver", RegView::View32), "<none>");
       }},
      {"64-bit value overwritten",
       [&] { Write(HKLM, acme, "V", V::String("old"), RegView::View64); },
       "Write Registry",
       {"FALSE", "2", acme, "V", "new", "STRING"},
       Bitness::X64,
       [&] { EXPECT_EQ(Read(HKLM, acme, "V", RegView::View64), "new"); }},
      {"assembly in a folder",
       [] {},
       "Install Assembly",
       {"GAC1", "C:\\Lib", "FALSE"},
       Bitness::Win32,
       [&] { EXPECT_TRUE(machine_.files().FileExists("C:\\Lib\\Acme.Core.dll")); }},
  };
  // Clearing the logs first means Rollback undoes only this case's change, not changes left in the
  // logs by earlier cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.Delete(kLogs);
    c.before();
    // The snapshot is taken after setup, so the setup counts as the machine the change found.
    const std::string before = Snapshot();
    ASSERT_TRUE(Run(c.kind, c.fields, c.bitness));
    c.check();
    // A snapshot that has not changed would let a change that does nothing pass the rollback check
    // trivially.
    EXPECT_NE(Snapshot(), before);
    ASSERT_TRUE(Rollback());
    // Differences returns an empty string when the two snapshots match, and otherwise text that
    // shows up in the failure message.
    EXPECT_EQ(Differences(before, Snapshot()), "");
  }
}

// These are the two undo helpers the rollback uses, tested directly on strings.
TEST_F(ChangeKindsTest, ListsAndValuesLoseOnlyWhatTheChangeAdded) {
  // removed is the expected return value, and after is the list as the helper leaves it.
  const struct {
    const char* list;
    const char* item;
    bool removed;
    const char* after;
  } items[] = {
      {"a, b, c", "b", true, "a, c"}, {"a, b, c", "A", true, "b, c"},
      {"a, b, c", "c", true, "a, b"}, {"a", "a", true, ""},
      {"ab, c", "b", false, "ab, c"}, {"a,b,c", "b", true, "a,c"},
      {"a, b", " b ", true, "a"},     {"", "a", false, ""},
  };
  // Items match whole entries without regard to case, and surrounding spaces in the searched item
  // are ignored. So "A" removes "a", " b " removes "b", and "b" leaves "ab" alone, returning
  // false. The remaining separators keep their original spacing ("a,b,c" becomes "a,c"). Removing
  // the last item also drops the separator before it, and an empty list returns false.
  for (const auto& c : items) {
    SCOPED_TRACE(std::string(c.list) + " less " + c.item);
    std::string list = c.list;
    EXPECT_EQ(native::RemoveListItem(list, c.item), c.removed);
    EXPECT_EQ(list, c.after);
  }
  // added is the text the change inserted, with its separator. atEnd tells whether it was appended
  // (true) or prepended (false).
  const struct {
    const char* value;
    const char* added;
    bool atEnd, removed;
    const char* after;
  } texts[] = {
      {"C:\\A;C:\\Bin;C:\\B", ";C:\\B", true, true, "C:\\A;C:\\Bin"},
      {"C:\\A;C:\\B;C:\\Bin", ";C:\\B", true, true, "C:\\A;C:\\Bin"},  // later additions
      {"C:\\A;C:\\Bin", ";C:\\B", true, false, "C:\\A;C:\\Bin"},
      {"C:\\B;C:\\Bin", "C:\\B;", false, true, "C:\\Bin"},
      {"X", "X", true, true, ""},
  };
  // The added text is still found when later additions follow it, so ";C:\B" is removed from the
  // middle of "C:\A;C:\B;C:\Bin". It is not matched as a prefix of a longer entry: ";C:\B" inside
  // ";C:\Bin" leaves the value unchanged and returns false. A value equal to the added text
  // becomes empty.
  for (const auto& c : texts) {
    SCOPED_TRACE(std::string(c.value) + " less " + c.added);
    std::string value = c.value;
    EXPECT_EQ(native::RemoveAddedText(value, c.added, c.atEnd), c.removed);
    EXPECT_EQ(value, c.after);
  }
}

}  // namespace
}  // namespace tovrin
