#include "platform/RestartOperations.h"

#include <algorithm>

#include "formats/Text.h"
#include "platform/WinError.h"

namespace tovrin {
namespace {

constexpr std::string_view kKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr std::string_view kValue = "PendingFileRenameOperations";

// The strings of the value, empty ones kept: a delete has an empty target.
std::vector<std::string> Strings(const RegValue& value) {
  std::vector<std::string> items;
  const std::string text = Utf16LeBytesToUtf8(value.data);
  for (std::string_view item : SplitView(text, '\0'))
    items.emplace_back(item);
  return items;
}

std::string StripPrefix(std::string path) {
  if (!path.empty() && path[0] == '!') path.erase(0, 1);
  if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
  return path;
}

}  // namespace

std::vector<RestartOperation> PendingRestartOperations(Registry& reg) {
  RegValue value;
  std::vector<RestartOperation> out;
  if (reg.ReadValue(RegRoot::LocalMachine, kKey, kValue, value, RegView::View64) != kErrorSuccess) {
    return out;
  }
  const std::vector<std::string> items = Strings(value);
  // Pairs of a source and a target; the list ends at a source that is empty.
  for (size_t i = 0; i + 1 < items.size() && !items[i].empty(); i += 2) {
    out.push_back({StripPrefix(items[i]), StripPrefix(items[i + 1])});
  }
  return out;
}

WinError ScheduleMoveAtRestart(Registry& reg, std::string_view source, std::string_view target) {
  std::string bytes;
  for (const RestartOperation& op : PendingRestartOperations(reg)) {
    bytes += Utf8ToUtf16LeBytes("\\??\\" + op.source) + std::string(2, '\0');
    bytes +=
        Utf8ToUtf16LeBytes(op.target.empty() ? "" : "!\\??\\" + op.target) + std::string(2, '\0');
  }
  bytes += Utf8ToUtf16LeBytes("\\??\\" + std::string(source)) + std::string(2, '\0');
  bytes += Utf8ToUtf16LeBytes(target.empty() ? std::string() : "!\\??\\" + std::string(target)) +
           std::string(2, '\0');
  bytes += std::string(2, '\0');
  return reg.WriteValue(RegRoot::LocalMachine, kKey, kValue, RegValue::Binary(bytes, kRegMultiSz),
                        RegView::View64);
}

std::vector<std::string> CarryOutRestartOperations(Registry& reg, FileSystem& files) {
  std::vector<std::string> failed;
  for (const RestartOperation& op : PendingRestartOperations(reg)) {
    WinError err;
    if (op.target.empty()) {
      files.SetAttributes(op.source, kAttrNormal);
      err = files.DirectoryExists(op.source) ? files.RemoveDirectory(op.source)
                                             : files.DeleteFile(op.source);
    } else {
      if (files.FileExists(op.target)) files.SetAttributes(op.target, kAttrNormal);
      err = files.MoveFile(op.source, op.target, kMoveReplaceExisting);
    }
    if (err != kErrorSuccess) {
      failed.push_back(op.source + (op.target.empty() ? "" : " -> " + op.target) + ": " +
                       WinErrorMessage(err));
    }
  }
  reg.RemoveValue(RegRoot::LocalMachine, kKey, kValue, RegView::View64);
  return failed;
}

namespace {

// A command line of the registry: the program is the quoted text at the start, or the first
// word; the rest is its parameters.
ProgramStart CommandLineStart(const std::string& command) {
  ProgramStart start;
  size_t end;
  if (!command.empty() && command[0] == '"') {
    end = command.find('"', 1);
    start.program = command.substr(1, end == std::string::npos ? end : end - 1);
    end = end == std::string::npos ? command.size() : end + 1;
  } else {
    end = std::min(command.find(' '), command.size());
    start.program = command.substr(0, end);
  }
  start.parameters = std::string(TrimBlanks(std::string_view(command).substr(end)));
  return start;
}

}  // namespace

std::vector<std::string> LogonCommands(Registry& reg, Process& process) {
  constexpr std::string_view kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  constexpr std::string_view kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  std::vector<std::string> out;
  std::vector<std::unique_ptr<RunningProgram>> running;
  // Starts a command; wait: only the next once it has ended.
  const auto run = [&](const std::string& command, bool wait) {
    ProgramStart start = CommandLineStart(command);
    start.wait = wait;
    std::unique_ptr<RunningProgram> program;
    const WinError err = process.Start(start, program);
    out.push_back(command + (err == kErrorSuccess ? "" : ": " + WinErrorMessage(err)));
    if (!program) return;
    if (wait) {
      program->WaitForEnd();
    } else {
      running.push_back(std::move(program));
    }
  };
  const auto values = [&](RegRoot root, std::string_view path, RegView view) {
    std::vector<std::pair<std::string, RegValue>> found;
    std::unique_ptr<RegKey> key;
    if (reg.OpenKey(root, path, view, key) == kErrorSuccess) key->EnumValues(found);
    return found;
  };
  const std::vector<RegView> views = reg.HasTwoViews()
                                         ? std::vector<RegView>{RegView::View64, RegView::View32}
                                         : std::vector<RegView>{RegView::Default};
  // The machine's RunOnce commands, one after another; each goes before it runs, so that one
  // that restarts the machine does not run again, unless its name asks ("!") that it goes
  // only once it has run.
  for (const RegView view : views) {
    for (const auto& [name, value] : values(RegRoot::LocalMachine, kRunOnce, view)) {
      const bool afterwards = !name.empty() && name[0] == '!';
      if (!afterwards) reg.RemoveValue(RegRoot::LocalMachine, kRunOnce, name, view);
      run(value.AsString(), true);
      if (afterwards) reg.RemoveValue(RegRoot::LocalMachine, kRunOnce, name, view);
    }
  }
  // Then the user's RunOnce commands and everybody's Run commands, side by side.
  for (const auto& [name, value] : values(RegRoot::CurrentUser, kRunOnce, RegView::Default)) {
    reg.RemoveValue(RegRoot::CurrentUser, kRunOnce, name, RegView::Default);
    run(value.AsString(), false);
  }
  for (const RegView view : views) {
    for (const auto& [name, value] : values(RegRoot::LocalMachine, kRun, view))
      run(value.AsString(), false);
  }
  for (const auto& [name, value] : values(RegRoot::CurrentUser, kRun, RegView::Default))
    run(value.AsString(), false);
  for (const std::unique_ptr<RunningProgram>& program : running) {
    program->WaitForEnd();
  }
  return out;
}

}  // namespace tovrin
