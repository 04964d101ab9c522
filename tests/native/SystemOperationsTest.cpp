// The operations beyond files, each run on a machine and then undone from the installation
// logs: what the machine holds after the change, and that undoing it gives the machine back as
// it was, for new and for existing targets and in both bitnesses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <tuple>

#include "native/LogProcessor.h"
#include "native/ShellOperations.h"
#include "native/changes/Environment.h"
#include "native/changes/IniFiles.h"
#include "native/changes/Registry.h"
#include "platform/RegFile.h"
#include "platform/ShellLink.h"
#include "platform/Text.h"
#include "script/CommaText.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using native::TNativeThread;

// The base path of the installation logs; the suffixes in native are appended to it.
constexpr const char* kLogs = "C:\\Logs\\product";
constexpr const char* kEnvKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The test runs single changes and rollbacks with the built operation table on a machine, with the
// install logs under kLogs. Silent with NATIVE_ERROR IGNORE, a failure is passed over without a
// question.
class SystemOperationsTest : public ::testing::Test {
 protected:
  SystemOperationsTest()
      : services_(script_, vars_, machine_.platform(), loop_),
        logs_(machine_.files(), machine_.platform().Codec()) {
    services_.operations = &native::BuiltOperations();
    services_.logs = &logs_;
    vars_.SetSilent(true);
    vars_.SetValue("NATIVE_ERROR", "IGNORE");
    vars_.SetValue("PRODUCTCODE", "{11111111-2222-3333-4444-555555555555}");
    // A driver's files come from the media of statement 1.
    script_.mediaNames = {"m1"};
    // The files are grouped under the component names ODBC1, GAC1 and SVC1, which the Install ODBC
    // Driver, Install Assembly and Install Service fields name first.
    script_.componentFiles = {"ODBC1",
                              "NEWHEADER",
                              "acmedrv.dll",
                              "acmesetup.dll",
                              "acmesetup.dll",
                              "",
                              "GAC1",
                              "NEWHEADER",
                              "Acme.Core.dll",
                              "Acme.Core, Version=1.2.0.0, Culture=neutral, "
                              "PublicKeyToken=0123456789abcdef",
                              "SVC1",
                              "NEWHEADER",
                              "acmesvc.exe",
                              ""};
    // Each media file holds "MZ " followed by its own name. For example, acmesvc.exe holds 14
    // bytes.
    for (const char* f : {"acmedrv.dll", "acmesetup.dll", "Acme.Core.dll", "acmesvc.exe"}) {
      machine_.files().CreateDirectories("C:\\Media\\m1");
      machine_.files().WriteFile(std::string("C:\\Media\\m1\\") + f, std::string("MZ ") + f);
    }
  }

  // Runs one change on a thread of its own, as the engine would.
  bool Run(const std::string& kind, std::vector<std::string> fields,
           Bitness bitness = Bitness::Win32) {
    // This is statement 1 with a total weight of 1.
    TNativeThread t(services_, kind, 1, std::move(fields), 1, {}, bitness);
    // Logs, media and temp folders. The temp folder is under C:\Logs, which Snapshot skips.
    t.SetPlaces(kLogs, "C:\\Media", "C:\\Logs\\temp");
    // Not nested, so the change is logged for undo as a top-level change.
    return t.ExecuteChange(false);
  }
  // Undoes everything the logs hold, as a rollback does.
  bool Rollback() {
    // The rollback has statement 0. It reads whatever the logs under kLogs hold, so each case
    // deletes them first.
    TNativeThread t(services_, "ROLLBACK", 0, {}, 1, {}, Bitness::Win32);
    t.SetPlaces(kLogs, "C:\\Media", "C:\\Logs\\temp");
    // The operation is looked up and called directly rather than through ExecuteChange.
    return (*native::BuiltOperations().Find("ROLLBACK"))(t);
  }

  // The lines of one snapshot that the other lacks, marked "-" (before) and "+" (after).
  static std::string Differences(const std::string& before, const std::string& after) {
    // Lines are compared as a multiset, so their order is ignored and a moved line is no
    // difference. A line is reported only when the other side has none of it.
    const auto lines = [](const std::string& text) {
      std::multiset<std::string> set;
      for (const std::string& line : SplitText(text, "\n"))
        set.insert(line);
      return set;
    };
    const std::multiset<std::string> a = lines(before), b = lines(after);
    std::string out;
    for (const std::string& line : a) {
      if (!b.count(line)) out += "- " + line + "\n";
    }
    for (const std::string& line : b) {
      if (!a.count(line)) out += "+ " + line + "\n";
    }
    return out;
  }
  // The registry of both views and every file of drive C: outside the logs.
  std::string Snapshot() {
    // Both roots are exported in both registry views, followed by every path and file content on
    // C:.
    std::string all;
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
      for (RegView view : {RegView::View64, RegView::View32}) {
        std::string text;
        EXPECT_EQ(ExportRegText(machine_.reg(), root, "", view, text), kErrorSuccess);
        all += text;
      }
    }
    Files("C:\\", all);
    return all;
  }
  // This walks C: recursively, adding each path, and each file's bytes after the file's path, so a
  // change inside a file also shows.
  void Files(const std::string& folder, std::string& out) {
    std::vector<FileInfo> found;
    // A folder that cannot be listed is left out without a failure.
    if (machine_.files().FindFiles(folder + "*", found) != kErrorSuccess) return;
    for (const FileInfo& f : found) {
      const std::string path = folder + f.name;
      // Only the top-level C:\Logs is skipped, so the logs written by the change and by the undo
      // are never a difference.
      if (EqualsIgnoreCase(path, "C:\\Logs")) continue;
      out += path + "\n";
      if (f.IsDirectory()) {
        Files(path + "\\", out);
      } else {
        std::string bytes;
        machine_.files().ReadFile(path, bytes);
        out += bytes + "\n";
      }
    }
  }

  std::string Read(RegRoot root, const std::string& key, const std::string& name,
                   RegView view = RegView::View32) {
    RegValue v;
    if (machine_.reg().ReadValue(root, key, name, v, view) != kErrorSuccess) return "<none>";
    if (v.type == kRegMultiSz) return "[" + ToCommaText(v.AsMultiString()) + "]";
    if (v.type == kRegDword) return "#" + std::to_string(static_cast<int32_t>(v.AsDword()));
    if (v.type == kRegBinary) return "0x" + native::HexText(v.data);
    return v.AsString();
  }
  void Write(RegRoot root, const std::string& key, const std::string& name, const RegValue& v,
             RegView view = RegView::View32) {
    ASSERT_EQ(machine_.reg().WriteValue(root, key, name, v, view), kErrorSuccess);
  }
  std::string Ini(const std::string& path) {
    std::string bytes;
    machine_.files().ReadFile(path, bytes);
    return bytes;
  }

  test::TestMachine machine_;
  HeadlessEventLoop loop_{machine_.platform().Time()};
  CompiledScript script_;
  TVariableManager vars_;
  native::EngineServices services_;
  native::InstallLogs logs_;
};

// For each case the test deletes the logs, sets up the machine, snapshots it, runs the change and
// checks it, requires a changed snapshot, rolls back, and requires the first snapshot again.
TEST_F(SystemOperationsTest, EveryChangeIsUndoneToTheMachineItWasMadeOn) {
  using V = RegValue;
  const RegRoot HKLM = RegRoot::LocalMachine;
  const RegRoot HKCU = RegRoot::CurrentUser;
  const std::string acme = "SOFTWARE\\Acme\\Tool";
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
         // An X64 change is expected to write to the 64-bit view only.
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
         // An existing two-item list, so the undo must restore [a,b] rather than delete the value.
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
         // An existing expandable Path in the 64-bit view. Appending ";C:\B" gives
         // "C:\A;C:\Bin;C:\B", and the undo must drop only the addition, not the C:\B in C:\Bin.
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
         // The file type's default value, the extension mapping, the icon as "program,index" from
         // fields 4 and 5, the command with the program quoted before its verb arguments, and the
         // DDE topic from the verb list.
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
         const std::string key = "SOFTWARE\\ODBC\\ODBCINST.INI\\Acme Driver";
         // A first install of the driver gives a usage count of 1.
         EXPECT_EQ(Read(HKLM, key, "UsageCount"), "#1");
         // Driver and Setup are the folder field joined with the component's files.
         EXPECT_EQ(Read(HKLM, key, "Driver"), "C:\\Drv\\acmedrv.dll");
         EXPECT_EQ(Read(HKLM, key, "Setup"), "C:\\Drv\\acmesetup.dll");
         // The attribute text is split at $NEWLINE$ into single values.
         EXPECT_EQ(Read(HKLM, key, "APILevel"), "1");
         EXPECT_EQ(Read(HKLM, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", "Acme Driver"),
                   "Installed");
         EXPECT_TRUE(machine_.files().FileExists("C:\\Drv\\acmesetup.dll"));
         // The DSN is made inside the check, after the driver, so the same Rollback must undo
         // both.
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
         // The cache path combines the assembly's name, "v4.0_", its version and its token, taken
         // from the component's assembly text.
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
         ServiceConfig config;
         // The service is looked up as "acmesvc" although it was installed as "AcmeSvc".
         ASSERT_EQ(machine_.platform().Services().QueryConfig("acmesvc", config), kErrorSuccess);
         // The image path is the executable quoted, followed by the arguments field.
         EXPECT_EQ(config.imagePath, "\"C:\\Svc\\acmesvc.exe\" -run");
         EXPECT_EQ(config.startType, kServiceAutoStart);
         EXPECT_EQ(config.serviceType, kServiceWin32OwnProcess);
         // The dependency text is split at $NULL$; the entry marked with "+" is expected as a
         // group dependency.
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
         std::string bytes, error;
         ASSERT_EQ(machine_.files().ReadFile("C:\\Links\\Acme\\Tool.lnk", bytes), kErrorSuccess);
         ShellLink link;
         ASSERT_TRUE(ParseShellLink(bytes, link, error)) << error;
         EXPECT_EQ(link.target, "C:\\Media\\m1\\acmesvc.exe");
         EXPECT_EQ(link.arguments, "/x \"y\"");
         // An empty working-folder field stays empty in the link.
         EXPECT_EQ(link.workingFolder, "");  // empty stays empty
         EXPECT_EQ(link.description, "Starts the tool");
         EXPECT_EQ(link.iconFile, "C:\\Tool\\tool.ico");
         EXPECT_EQ(link.iconIndex, 2);
         EXPECT_EQ(link.showCommand, kShowMaximized);
         // 14 is the length of "MZ acmesvc.exe", which the constructor wrote into the target: 3 +
         // 11 bytes.
         EXPECT_EQ(link.targetSize, 14u);
       }},
      {"64-bit driver",
       [] {},
       "Install ODBC Driver",
       {"ODBC1", "Acme Driver", "C:\\Drv64", ""},
       Bitness::X64,
       [&] {
         // The 64-bit driver goes to the 64-bit view only.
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The logs are deleted so that the rollback undoes this case's change alone.
    logs_.Delete(kLogs);
    // The set-up runs before the snapshot, so it is part of the state the rollback must restore.
    c.before();
    const std::string before = Snapshot();
    ASSERT_TRUE(Run(c.kind, c.fields, c.bitness));
    c.check();
    // The change must be visible in the snapshot, or the empty difference after the rollback would
    // prove nothing.
    EXPECT_NE(Snapshot(), before);
    ASSERT_TRUE(Rollback());
    EXPECT_EQ(Differences(before, Snapshot()), "");
  }
}

// Items are removed only as whole items. The match ignores case and the spaces around the item,
// and keeps the list's own separators. For example, "A" removes "a", but "b" leaves "ab, c"
// untouched.
TEST_F(SystemOperationsTest, ListsAndValuesLoseOnlyWhatTheChangeAdded) {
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
  for (const auto& c : items) {
    SCOPED_TRACE(std::string(c.list) + " less " + c.item);
    std::string list = c.list;
    EXPECT_EQ(native::RemoveListItem(list, c.item), c.removed);
    EXPECT_EQ(list, c.after);
  }
  // atEnd says whether the text was appended or prepended. An appended ";C:\B" is removed even
  // when later additions follow it, and is not found as the start of ";C:\Bin".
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
  for (const auto& c : texts) {
    SCOPED_TRACE(std::string(c.value) + " less " + c.added);
    std::string value = c.value;
    EXPECT_EQ(native::RemoveAddedText(value, c.added, c.atEnd), c.removed);
    EXPECT_EQ(value, c.after);
  }
}

// A failure goes to the error processor, and a failed change logs no undo record.
TEST_F(SystemOperationsTest, FailuresGoToTheErrorProcessorAndLeaveNoUndoRecord) {
  // Text that is no number: the system's text for 1700, and nothing written or logged.
  std::vector<std::string> errors;
  vars_.SetValue("NATIVE_ERROR", "IGNORE");
  TraceLog trace(machine_.files());
  trace.SetPath("C:\\trace.log");
  services_.trace = &trace;
  // "12ab" is no integer. With NATIVE_ERROR IGNORE the failure is passed over, so Run still
  // returns true.
  ASSERT_TRUE(Run("Write Registry", {"FALSE", "2", "SOFTWARE\\Acme", "N", "12ab", "INTEGER"}));
  EXPECT_EQ(Read(RegRoot::LocalMachine, "SOFTWARE\\Acme", "N"), "<none>");
  std::string traced;
  machine_.files().ReadFile("C:\\trace.log", traced);
  EXPECT_NE(Utf16LeBytesToUtf8(traced).find("The string binding is invalid."), std::string::npos);
  // The logs are flushed before reading, so anything buffered would show.
  logs_.Flush(kLogs);
  EXPECT_TRUE(logs_.Read(kLogs).empty());
  // ABORT ends the change as aborted.
  vars_.SetValue("NATIVE_ERROR", "ABORT");
  // With ABORT, a bad integer ends the change as failed.
  EXPECT_FALSE(Run("Write Registry", {"FALSE", "2", "SOFTWARE\\Acme", "N", "x", "INTEGER"}));
  // The test expects "0x1F" to be rejected as binary text as well.
  EXPECT_FALSE(Run("Write Registry", {"FALSE", "2", "SOFTWARE\\Acme", "B", "0x1F", "BINARY"}));
  // The journal is empty, so neither aborted change recorded anything to undo.
  EXPECT_TRUE(logs_.ReadJournal(kLogs).empty()) << "an aborted change leaves no undo record";
}

TEST_F(SystemOperationsTest, ServicesAreStartedStoppedAndDeleted) {
  ServiceManager& services = machine_.platform().Services();
  ASSERT_TRUE(Run("Install Service", {"SVC1", "AcmeSvc", "Acme", "", "", "", "C:\\Svc", "0",
                                      "FALSE", "1", "1", "", "", ""}));
  // A failed query gives 0, so 0 stands for a service that is gone.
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
    // The fields are the service name, an empty field, the action code and the ignore flag, which
    // is TRUE here.
    ASSERT_TRUE(Run("Control Service", {"AcmeSvc", "", step.action, "TRUE"}));
    EXPECT_EQ(state(), step.after);
  }
  // A stopped service is deleted although its stop reports that it was not running; one that
  // is not there is passed over when the error is ignored.
  ASSERT_TRUE(Run("Install Service", {"SVC1", "AcmeSvc", "Acme", "", "", "", "C:\\Svc", "0",
                                      "FALSE", "1", "1", "", "", ""}));
  // The service is stopped and deleted although it is not running, with the ignore flag FALSE, so
  // the stop's report is not treated as a failure.
  ASSERT_TRUE(Run("Control Service", {"AcmeSvc", "", "2", "FALSE"}));
  EXPECT_FALSE(services.Exists("AcmeSvc"));
  // Controlling a service that no longer exists still succeeds, because NATIVE_ERROR is IGNORE.
  EXPECT_TRUE(Run("Control Service", {"AcmeSvc", "", "0", "FALSE"}));
}

TEST_F(SystemOperationsTest, PinningGivesLinksTheirPropertiesAndPinsThem) {
  const std::string link = "C:\\Links\\Tool.lnk";
  ASSERT_TRUE(
      Run("Create Shortcut", {"Tool", "", "C:\\Links", "C:\\Tool\\tool.exe", "", "", "", "", ""}));
  // Each list names the link it applies to: no pinning, run elevated, an app id paired with its
  // link, and a pin entry.
  native::FrontEndLists lists;
  lists.noPin = {link};
  lists.elevated = {link};
  lists.appIds = {link, "Acme.Tool"};
  lists.pins = {link + "|7X8|"};
  // true runs the pinning pass and false runs the unpinning pass.
  native::RunPinningPass(services_, lists, true);
  const auto parse = [&](const std::string& path) {
    std::string bytes, error;
    ShellLink l;
    machine_.files().ReadFile(path, bytes);
    EXPECT_TRUE(ParseShellLink(bytes, l, error)) << path << ": " << error;
    return l;
  };
  const ShellLink l = parse(link);
  EXPECT_EQ(l.preventPinning, true);
  EXPECT_TRUE(l.runAsUser);
  EXPECT_EQ(l.appUserModelId, "Acme.Tool");
  EXPECT_EQ(l.startPinOption, 2u);  // pinned to the start screen
  // The user's pinned-items folder, with TaskBar and StartMenu beneath it.
  const std::string pinned =
      "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\"
      "User Pinned\\";
  EXPECT_EQ(parse(pinned + "TaskBar\\Tool.lnk").target, "C:\\Tool\\tool.exe");
  EXPECT_TRUE(machine_.files().FileExists(pinned + "StartMenu\\Tool.lnk"));
  // Unpinning the earlier installation's list takes the pins back.
  lists.earlierPins = lists.pins;
  native::RunPinningPass(services_, lists, false);
  EXPECT_FALSE(machine_.files().FileExists(pinned + "TaskBar\\Tool.lnk"));
  EXPECT_FALSE(machine_.files().FileExists(pinned + "StartMenu\\Tool.lnk"));
  // Unpinning also resets the link's start pin option.
  EXPECT_EQ(parse(link).startPinOption, 0u);
}

TEST_F(SystemOperationsTest, ServicePasswordsAreKeptNowhere) {
  // The password is distinctive so that a search of everything cannot match it by chance.
  const std::string password = "Pa55-w0rd-unique-7781";
  TraceLog trace(machine_.files());
  trace.SetPath("C:\\trace.log");
  services_.trace = &trace;
  ASSERT_TRUE(Run("Install Service", {"SVC1", "AcmeSvc", "Acme", "", "", "", "C:\\Svc", "0",
                                      "FALSE", "1", "1", ".\\svcuser", password, ""}));
  // The logs are flushed so that everything buffered is on the drive before it is searched.
  logs_.Flush(kLogs);
  // Not in the registry or its database's journal, on the drive, in the logs or the trace.
  std::string everything;
  Files("C:\\", everything);
  // The host files of the registry database, including its write-ahead journal, are read when
  // present.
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
  // The service name must be found, which shows the search covers where the service is recorded,
  // so the password's absence means something.
  EXPECT_NE(everything.find("AcmeSvc"), std::string::npos);
  EXPECT_EQ(everything.find(password), std::string::npos);
}

TEST_F(SystemOperationsTest, DriverCountsTheProductsThatInstalledIt) {
  const std::string key = "SOFTWARE\\ODBC\\ODBCINST.INI\\Acme Driver";
  const std::vector<std::string> fields = {"ODBC1", "Acme Driver", "C:\\Drv", ""};
  ASSERT_TRUE(Run("Install ODBC Driver", fields));
  // A second install of the same driver raises its usage count to 2.
  ASSERT_TRUE(Run("Install ODBC Driver", fields));
  EXPECT_EQ(Read(RegRoot::LocalMachine, key, "UsageCount"), "#2");
  // One product's uninstall leaves the driver to the other.
  logs_.Flush(kLogs);
  // Each install leaves its own Delete ODBC Driver undo element, one for each product.
  std::vector<native::UndoElement> all;
  for (const native::UndoElement& e : logs_.Read(kLogs)) {
    if (e.action == "Delete ODBC Driver") all.push_back(e);
  }
  ASSERT_EQ(all.size(), 2u);
  TNativeThread t(services_, "UNINSTALL", 0, {}, 1, {}, Bitness::Win32);
  t.SetPlaces(kLogs, "C:\\Media", "C:\\Logs\\temp");
  // Undoing the later element only lowers the count to 1 and keeps the driver's files.
  ASSERT_TRUE(native::UndoElementNow(t, all.back(), true));
  EXPECT_EQ(Read(RegRoot::LocalMachine, key, "UsageCount"), "#1");
  // No Delete File elements are logged: the driver's files are removed with its registration, not
  // by file undo records.
  for (const native::UndoElement& e : logs_.Read(kLogs)) {
    EXPECT_NE(e.action, "Delete File") << "the driver's files are the registration's";
  }
  EXPECT_TRUE(machine_.files().FileExists("C:\\Drv\\acmedrv.dll"));
  EXPECT_TRUE(machine_.files().FileExists("C:\\Drv\\acmesetup.dll"));
  // Undoing the remaining element removes the registration and the driver's files.
  ASSERT_TRUE(native::UndoElementNow(t, all.front(), true));
  EXPECT_EQ(Read(RegRoot::LocalMachine, key, "UsageCount"), "<none>");
  EXPECT_FALSE(machine_.files().FileExists("C:\\Drv\\acmedrv.dll"));
}

// The installation logs are a stored format: logs this engine wrote (kept in fixtures/logs/, made
// by the changes below on a fresh machine) must undo as they always have, by a rollback from the
// journal and by an uninstall from the four logs, whatever the engine that reads them. The engine
// also still writes them byte for byte. TOVRIN_WRITE_FIXTURES=1 writes them anew, for a change
// of the format that is meant.
TEST_F(SystemOperationsTest, LogsThisEngineWroteUndoAsTheyAlwaysHave) {
  const RegRoot HKLM = RegRoot::LocalMachine;
  const RegRoot HKCU = RegRoot::CurrentUser;
  const std::string acme = "SOFTWARE\\Acme\\Tool";
  // The values and INI keys exist beforehand, so the undo must restore them rather than delete
  // them.
  Write(HKCU, "Software\\Acme", "Mode", RegValue::Dword(7));
  Write(HKLM, acme, "L", RegValue::MultiString({"a", "b"}));
  ASSERT_EQ(machine_.files().WriteFile("C:\\t.ini", "[Main]\r\nA=0\r\nL=a\r\n"), kErrorSuccess);
  const std::string before = Snapshot();
  const std::vector<std::tuple<std::string, std::vector<std::string>, Bitness>> changes = {
      {"Write Registry",
       {"FALSE", "2", acme + "\\Deep", "Path", "C:\\Tool", "STRING"},
       Bitness::Win32},
      {"Write Registry", {"FALSE", "2", acme, "", "x", "EXPANDSTRING"}, Bitness::X64},
      {"Write Registry", {"FALSE", "1", "Software\\Acme", "Mode", "-3", "INTEGER"}, Bitness::Win32},
      {"Write Registry", {"FALSE", "2", acme, "L", "c", "APPEND"}, Bitness::Win32},
      {"Write Registry", {"FALSE", "2", acme, "B", "0aff1", "BINARY"}, Bitness::Win32},
      {"Set Environment", {"Path", ";C:\\B", "0", "1", "TRUE", "TRUE"}, Bitness::Win32},
      {"Set Environment", {"TOOL", "1", "0", "1", "TRUE", "FALSE"}, Bitness::Win32},
      {"Edit INI File", {"C:\\t.ini", "Main", "A", "1", "0"}, Bitness::Win32},
      {"Edit INI File", {"C:\\t.ini", "Main", "L", "b", "3"}, Bitness::Win32},
      {"Edit INI File", {"C:\\new.ini", "Main", "A", "1", "0"}, Bitness::Win32},
      {"Create File Type",
       {"Acme.Doc", "C:\\Tool\\tool.exe", "Acme Document", "C:\\Tool\\tool.exe", "1", ".acd,.acx",
        "", "", "", ""},
       Bitness::Win32},
      {"Install ODBC Driver",
       {"ODBC1", "Acme Driver", "C:\\Drv", "APILevel=1$NEWLINE$FileUsage=0"},
       Bitness::Win32},
      {"Create ODBC DSN",
       {"Acme Data", "Acme Driver", "FALSE", "Database=C:\\d.db\r\nTimeout=5"},
       Bitness::Win32},
      {"Install Assembly", {"GAC1", "C:\\Unused", "TRUE"}, Bitness::Win32},
      {"Install Service",
       {"SVC1", "AcmeSvc", "Acme Service", "Keeps time", "", "RpcSs$NULL$+NetworkProvider",
        "C:\\Svc", "0", "FALSE", "0", "1", "", "", "-run"},
       Bitness::Win32},
      {"Create Shortcut",
       {"Tool", "Starts the tool", "C:\\Links\\Acme", "C:\\Media\\m1\\acmesvc.exe", "/x \"y\"", "",
        "C:\\Tool\\tool.ico", "2", "1"},
       Bitness::Win32},
  };
  // With TOVRIN_WRITE_FIXTURES set, the fixtures are rewritten from this run before the
  // comparison, so the comparison cannot fail.
  const bool write = std::getenv("TOVRIN_WRITE_FIXTURES") != nullptr;
  // The logs the changes leave at base, compared with (or written as) the fixtures; then the
  // fixtures take their place, as if an earlier engine had written them. On the host, past the
  // share mode of the journal that the run still holds open.
  const auto useFixtures = [&](const std::vector<std::string_view>& suffixes) {
    for (std::string_view suffix : suffixes) {
      const std::string fixture =
          std::string(TOVRIN_LOG_FIXTURES) + "/product" + std::string(suffix);
      std::string host;
      // NativePath gives the host file behind the machine path, so the journal can be read and
      // replaced although the run holds it open.
      ASSERT_EQ(machine_.files().NativePath(kLogs + std::string(suffix), host), kErrorSuccess);
      const std::string bytes = test::ReadHostFile(host);
      // An empty log would make the comparison and the undo meaningless.
      ASSERT_FALSE(bytes.empty()) << host;
      if (write) test::WriteHostFile(fixture, bytes);
      const std::string kept = test::ReadHostFile(fixture);
      EXPECT_EQ(bytes, kept) << "this engine no longer writes " << fixture << " as it did";
      test::WriteHostFile(host, kept);
    }
  };
  const auto install = [&] {
    for (const auto& [kind, fields, bitness] : changes)
      ASSERT_TRUE(Run(kind, fields, bitness)) << kind;
  };

  // The first pass rolls back from the journal alone.
  install();
  useFixtures({native::kJournalSuffix});
  ASSERT_TRUE(Rollback());
  EXPECT_EQ(Differences(before, Snapshot()), "") << "rolled back from the journal";

  install();
  // The second pass flushes the four logs to the drive before they are compared and replaced.
  logs_.Flush(kLogs);
  useFixtures({native::kElementsSuffix, native::kDataSuffix, native::kWeightSuffix,
               native::kBitnessSuffix});
  TNativeThread t(services_, "UNINSTALL", 0, {}, 1, {}, Bitness::Win32);
  t.SetPlaces(kLogs, "C:\\Media", "C:\\Logs\\temp");
  // The uninstall reads the four replaced logs and must restore the first snapshot.
  ASSERT_TRUE((*native::BuiltOperations().Find("UNINSTALL"))(t));
  EXPECT_EQ(Differences(before, Snapshot()), "") << "uninstalled from the four logs";
}

}  // namespace
}  // namespace tovrin
