// Fixtures for the tests of the native engine: changes run one at a time on an engine thread of
// their own, and scripts that hand their changes to the engine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/ScriptRun.h"
#include "native/InstallLogs.h"
#include "native/NativeEngine.h"
#include "platform/Bitness.h"
#include "platform/EventLoop.h"
#include "platform/Registry.h"
#include "script/CompiledScript.h"
#include "script/TraceLog.h"
#include "script/VariableManager.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestMachine.h"

namespace tovrin::test {

// What a test hears from the engine: each report goes to its function, when the test sets one.
struct FunctionReports : native::EngineReports {
  std::function<void(std::string_view, int64_t, int64_t, int64_t)> progress;
  std::function<void(std::string_view)> diagnostic;
  std::function<MessageResult(std::string_view, std::string_view, MessageIcon, MessageButtons)> ask;
  void Progress(std::string_view text, int64_t minimum, int64_t maximum,
                int64_t position) override {
    if (progress) progress(text, minimum, maximum, position);
  }
  void Diagnostic(std::string_view line) override {
    if (diagnostic) diagnostic(line);
  }
  std::optional<MessageResult> Ask(std::string_view text, std::string_view caption,
                                   MessageIcon icon, MessageButtons buttons) override {
    if (!ask) return std::nullopt;
    return ask(text, caption, icon, buttons);
  }
};

// A machine and what an engine thread needs on it: the script, the variables and the engine's
// services, with the operations this engine has built and installation logs of their own. No
// variable is set: a test or a fixture derived from this one settles the run's modes.
class NativeFixture : public ::testing::Test {
 protected:
  // Where the threads started here keep their logs, find their media and their temporary files.
  static constexpr const char* kLogs = "C:\\Logs\\product";
  static constexpr const char* kMedia = "C:\\Media";
  static constexpr const char* kTemp = "C:\\Logs\\temp";

  NativeFixture();

  // Runs one change on a thread of its own, as the engine would.
  bool Run(const std::string& kind, std::vector<std::string> fields,
           Bitness bitness = Bitness::Win32);
  // Undoes everything the logs hold, as a rollback does.
  bool Rollback();
  // Gives a thread the places above.
  static void SetPlaces(native::TNativeThread& t);

  // The lines of one snapshot that the other lacks, marked "-" (before) and "+" (after).
  static std::string Differences(const std::string& before, const std::string& after);
  // The registry of both views and every file of drive C: outside the logs.
  std::string Snapshot();
  // Every file and folder below folder (which ends in a backslash), files with their bytes.
  void Files(const std::string& folder, std::string& out);

  // A value as text: "<none>" when missing, "[a,b]" a list, "#n" a number, "0x.." bytes.
  std::string Read(RegRoot root, const std::string& key, const std::string& name,
                   RegView view = RegView::View32);
  void Write(RegRoot root, const std::string& key, const std::string& name, const RegValue& v,
             RegView view = RegView::View32);
  // The bytes of a file of the machine, "" when there is none.
  std::string Ini(const std::string& path);

  TestMachine machine_;
  HeadlessEventLoop loop_{machine_.platform().Time()};
  CompiledScript script_;
  TVariableManager vars_;
  native::EngineServices services_;
  native::InstallLogs logs_;
};

// The changes of a product's setup, silent and passing over what fails, whose driver, assembly
// and service take their files from the media of statement 1 (C:\Media\m1\): ODBC1 (acmedrv.dll
// with acmesetup.dll), GAC1 (Acme.Core.dll, an assembly) and SVC1 (acmesvc.exe).
class ProductChangesFixture : public NativeFixture {
 protected:
  ProductChangesFixture();
};

// A script run in native mode, whose changes go to the engine; an Install Files statement takes
// its files from C:\Media\OFFLINE\ as the pairs of media_ list them.
class NativeScriptFixture : public ::testing::Test {
 protected:
  void Run(const ScriptBuilder& builder);
  // The lines of one of the installation logs the run wrote.
  std::vector<std::string> Lines(std::string_view suffix);
  // The run's trace, once trace_ was given a path of C:\trace.log.
  std::string Trace();

  TestMachine machine_;
  TraceLog trace_{machine_.files()};
  CompiledScript script_;
  TVariableManager vars_;
  RecordingUi ui_;
  CommandTable commands_ = BuiltCommands();
  std::string base_;
  std::vector<std::string> media_;  // pairs: path below the media folder, target subfolder
};

}  // namespace tovrin::test
