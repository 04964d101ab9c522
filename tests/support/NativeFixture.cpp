/*
 * Runs single native-engine changes for tests and reads the sandbox machine around them. The
 * constructor ties the engine services to the fixture's script, variables, platform and event
 * loop, then hands them the built operations and the fixture's logs. Run and Rollback each build
 * an engine thread on those services, give it the fixture's places and execute it. Snapshot,
 * Differences, Read, Write and Ini read or set the registry and files directly, so a test can
 * compare before and after. ProductChangesFixture seeds variables and media in its constructor,
 * while NativeScriptFixture runs a whole script and reads back its logs and trace.
 */
#include "tests/support/NativeFixture.h"

#include <cstdint>
#include <set>

#include "formats/RegFile.h"
#include "formats/Text.h"
#include "native/changes/Registry.h"
#include "script/CommaText.h"

namespace tovrin::test {

using native::TNativeThread;

// services_ and logs_ take references to members declared above them in the class, which are
// constructed first, so that declaration order must be kept.
NativeFixture::NativeFixture()
    : services_(script_, vars_, machine_.platform(), loop_),
      logs_(machine_.files(), machine_.platform().Codec()) {
  services_.operations = &native::BuiltOperations();
  services_.logs = &logs_;
}

void NativeFixture::SetPlaces(TNativeThread& t) {
  t.SetPlaces(kLogs, kMedia, kTemp);
}

bool NativeFixture::Run(const std::string& kind, std::vector<std::string> fields, Bitness bitness) {
  TNativeThread t(services_, kind, 1, std::move(fields), 1, {}, bitness);
  SetPlaces(t);
  return t.ExecuteChange(false);
}

bool NativeFixture::Rollback() {
  TNativeThread t(services_, "ROLLBACK", 0, {}, 1, {}, Bitness::Win32);
  SetPlaces(t);
  // Calls the ROLLBACK entry of the built operations on the thread directly, and relies on Find
  // returning it.
  return (*native::BuiltOperations().Find("ROLLBACK"))(t);
}

std::string NativeFixture::Differences(const std::string& before, const std::string& after) {
  // Each text becomes a multiset of its lines. A line present in both texts counts as shared
  // whatever its number of occurrences, and reordering alone yields no difference.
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

std::string NativeFixture::Snapshot() {
  std::string all;
  for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
    for (RegView view : {RegView::View64, RegView::View32}) {
      std::string text;
      // Exports each root whole, from its empty key, in both views. A failed export is recorded as
      // a test failure, and its text is still appended.
      EXPECT_EQ(ExportRegText(machine_.reg(), root, "", view, text), kErrorSuccess);
      all += text;
    }
  }
  Files("C:\\", all);
  return all;
}

void NativeFixture::Files(const std::string& folder, std::string& out) {
  std::vector<FileInfo> found;
  if (machine_.files().FindFiles(folder + "*", found) != kErrorSuccess) return;
  for (const FileInfo& f : found) {
    const std::string path = folder + f.name;
    // C:\Logs holds the fixture's logs and temporary files, which every run changes, so it is
    // skipped; the name is compared ignoring case.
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

std::string NativeFixture::Read(RegRoot root, const std::string& key, const std::string& name,
                                RegView view) {
  RegValue v;
  if (machine_.reg().ReadValue(root, key, name, v, view) != kErrorSuccess) return "<none>";
  if (v.type == kRegMultiSz) return "[" + ToCommaText(v.AsMultiString()) + "]";
  // The DWORD is shown as signed, so 0xFFFFFFFF reads as #-1.
  if (v.type == kRegDword) return "#" + std::to_string(static_cast<int32_t>(v.AsDword()));
  if (v.type == kRegBinary) return "0x" + HexText(v.data);
  return v.AsString();
}

void NativeFixture::Write(RegRoot root, const std::string& key, const std::string& name,
                          const RegValue& v, RegView view) {
  // An ASSERT in a helper returns only from this function; the test is marked failed but the
  // caller carries on.
  ASSERT_EQ(machine_.reg().WriteValue(root, key, name, v, view), kErrorSuccess);
}

std::string NativeFixture::Ini(const std::string& path) {
  std::string bytes;
  machine_.files().ReadFile(path, bytes);
  return bytes;
}

ProductChangesFixture::ProductChangesFixture() {
  vars_.SetSilent(true);
  vars_.SetValue("NATIVE_ERROR", "IGNORE");
  vars_.SetValue("PRODUCTCODE", "{11111111-2222-3333-4444-555555555555}");
  script_.mediaNames = {"m1"};
  // Each component's name and NEWHEADER are followed by pairs of entries, the first of each pair
  // naming a file in the media of statement 1.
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
  for (const char* f : {"acmedrv.dll", "acmesetup.dll", "Acme.Core.dll", "acmesvc.exe"}) {
    machine_.files().CreateDirectories("C:\\Media\\m1");
    // Each media file holds "MZ " followed by its own name, so copies of different files can be
    // told apart after a change.
    machine_.files().WriteFile(std::string("C:\\Media\\m1\\") + f, std::string("MZ ") + f);
  }
}

void NativeScriptFixture::Run(const ScriptBuilder& builder) {
  script_ = builder.Build();
  script_.productCode = "{11111111-2222-3333-4444-555555555555}";
  script_.revisionCode = "{66666666-7777-8888-9999-000000000000}";
  script_.mediaNames.assign(script_.StatementCount(), "");
  for (size_t i = 0; i < script_.StatementCount(); ++i) {
    if (script_.statementNames[i] != "Install Files") continue;
    // Every Install Files statement replaces the headers and the file list, so with several such
    // statements only the last one's header and media_ pairs remain.
    script_.commandHeaders = {"0000ABCD", std::to_string(i)};
    script_.mediaNames[i] = "OFFLINE\\";
    script_.componentFiles = {"0000ABCD", "NEWHEADER"};
    script_.componentFiles.insert(script_.componentFiles.end(), media_.begin(), media_.end());
  }
  ScriptServices services(machine_.platform(), ui_);
  services.facts.dataFolder = "C:\\Media\\";
  services.trace = &trace_;
  ScriptRun run(script_, vars_, services, commands_);
  run.Run();
  base_ = run.LogBasePath();
}

std::vector<std::string> NativeScriptFixture::Lines(std::string_view suffix) {
  std::string bytes;
  machine_.files().ReadFile(base_ + std::string(suffix), bytes);
  std::vector<std::string> lines;
  for (std::string_view l : SplitView(bytes, '\n')) {
    // Empty pieces are dropped, and each line loses its last character, the carriage return of a
    // CRLF ending.
    if (!l.empty()) lines.emplace_back(l.substr(0, l.size() - 1));
  }
  return lines;
}

std::string NativeScriptFixture::Trace() {
  return Utf16LeBytesToUtf8(ReadHostFile(machine_.folder() + "/drive_c/trace.log"));
}

}  // namespace tovrin::test
