// The decisions of the engine thread: a failed step (NATIVE_ERROR or the user), an existing
// target file (NATIVE_OVERWRITE, NATIVE_OVERWRITE_OLDER or the user), and the undo records.
#include <optional>

#include "formats/FileVersion.h"
#include "formats/Text.h"
#include "native/NativeEngine.h"
#include "platform/WinError.h"
#include "script/CommaText.h"
#include "script/EngineError.h"

namespace tovrin::native {
namespace {

constexpr const char* kSource = "Native Error Processor";

// The DOS date and time of a FILETIME in local time: what the date test of two files compares
// (two-second steps, as Windows keeps them in DOS stamps).
uint32_t DosStamp(const CalendarTime& t) {
  if (t.year < 1980) return 0;
  return static_cast<uint32_t>((t.year - 1980) << 25 | t.month << 21 | t.day << 16 | t.hour << 11 |
                               t.minute << 5 | t.second / 2);
}

}  // namespace

VersionComparison IsNewerVersion(Platform& platform, std::string_view newFile,
                                 std::string_view oldFile) {
  FileSystem& files = platform.Files();
  const std::optional<FileVersion> newVersion = ReadFileVersion(files, newFile);
  const std::optional<FileVersion> oldVersion = ReadFileVersion(files, oldFile);
  const FileVersion none;
  const auto text = [](const std::optional<FileVersion>& v) {
    const std::string t = v ? v->Text() : "0.0.0.0";
    return t == "0.0.0.0" ? std::string("<no version information>") : t;
  };
  Clock& clock = platform.Time();
  const int64_t bias = static_cast<int64_t>(clock.LocalNow()) - static_cast<int64_t>(clock.Now());
  const auto local = [&](std::string_view path) -> std::optional<CalendarTime> {
    FileInfo info;
    if (files.GetInfo(path, info) != kErrorSuccess) return std::nullopt;
    return FileTimeToCalendar(
        static_cast<uint64_t>(static_cast<int64_t>(info.lastWriteTime) + bias));
  };
  const auto dateText = [&](const std::optional<CalendarTime>& t) {
    if (!t) return std::string("<unknown date>");
    // The "c" format: the short date, then the long time unless it is midnight.
    std::string out = platform.System().FormatShortDate(*t);
    if (t->hour || t->minute || t->second) out += " " + platform.System().FormatLongTime(*t);
    return out;
  };
  const std::optional<CalendarTime> newDate = local(newFile);
  const std::optional<CalendarTime> oldDate = local(oldFile);
  VersionComparison c;
  c.newVersion = text(newVersion);
  c.oldVersion = text(oldVersion);
  c.newDate = dateText(newDate);
  c.oldDate = dateText(oldDate);
  if (!oldVersion || *oldVersion == none) {
    c.newer = oldDate && newDate && DosStamp(*oldDate) < DosStamp(*newDate);
  } else if (!newVersion || *newVersion == none) {
    c.newer = false;
  } else {
    c.newer = *newVersion > *oldVersion;
  }
  return c;
}

bool TNativeThread::ProcessError(const std::string& text, bool& retry, int64_t code,
                                 bool ignorable) {
  retry = false;
  if (code == 0) return false;
  Trace("        <NATIVE ERROR>");
  Trace("          < " + text + " >");
  Trace("        </NATIVE ERROR>");
  TVariableManager& vars = services_.vars;
  const std::string mode = AsciiUpper(vars.GetValue("NATIVE_ERROR"));
  if (mode == "RETRY") {
    retry = true;
    return false;
  }
  if (mode == "IGNORE" && ignorable) {
    IgnoreFailure(text);
    return false;
  }
  if (mode == "ABORT" || mode == "IGNORE") {
    AbortForFailure(text);
    return true;
  }
  if (vars.Silent()) {
    // Nobody can be asked. A change that failed must not end as a success; a rollback does
    // what it can.
    if (kind_ == kRollback && ignorable) {
      IgnoreFailure(text);
      return false;
    }
    AbortForFailure(text);
    return true;
  }
  MessageResult answer = MessageResult::Cancel;
  try {
    if (!Synchronize([&] {
          answer = services_.reports
                       ->Ask(text + "\r\rWould you like to try again?", "Error", MessageIcon::Error,
                             MessageButtons::YesNoCancelToAll)
                       .value_or(MessageResult::No);
        })) {
      return true;  // given up: nobody answers
    }
  } catch (const EngineError& e) {
    Unanswered(e);
    AbortForFailure(text);
    return true;
  }
  const bool yes = answer == MessageResult::Yes || answer == MessageResult::YesToAll ||
                   answer == MessageResult::Ok;
  const bool toAll = answer == MessageResult::YesToAll || answer == MessageResult::NoToAll;
  retry = yes;
  if (toAll) vars.AssignVariable("NATIVE_ERROR", yes ? "RETRY" : "IGNORE", kSource);
  if (answer == MessageResult::Cancel || (!retry && !ignorable)) {
    retry = false;
    AbortForFailure(text);
    return true;
  }
  if (!retry) IgnoreFailure(text);
  return false;
}

std::string TNativeThread::FailureLine(const std::string& text) const {
  // "system message\r\rwhat it worked on" reads on one line as "what: message".
  const size_t split = text.find("\r\r");
  std::string line =
      split == std::string::npos ? text : text.substr(split + 2) + ": " + text.substr(0, split);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const std::string what = kind_ == kUninstall  ? std::string("The uninstall")
                           : kind_ == kRollback ? std::string("The rollback")
                                                : kind_;
  return what + " failed: " + line;
}

void TNativeThread::IgnoreFailure(const std::string& text) {
  ++ignoredFailures_;
  if (!(worker_ && worker_->Abandoned())) {
    services_.reports->Diagnostic(FailureLine(text) + " (ignored)");
  }
}

void TNativeThread::Unanswered(const std::exception& e) {
  // The host has nobody to ask (an unattended run) and says so; the question's failure then
  // ends the run as it would a silent one, rather than be retried or decided by default.
  if (!(worker_ && worker_->Abandoned())) services_.reports->Diagnostic(e.what());
}

void TNativeThread::AbortForFailure(const std::string& text) {
  services_.vars.AssignVariable("KUVO_IsCancelled", "TRUE", kSource);
  failed_ = true;
  const std::string line = FailureLine(text);
  // What "Apply Changes" tells the script in LASTERROR: the failure, not a cancel.
  if (errorText_.empty()) errorText_ = line;
  if (!(worker_ && worker_->Abandoned())) services_.reports->Diagnostic(line);
}

bool TNativeThread::ProcessOverwrite(const std::string& source, const std::string& target,
                                     bool& proceed) {
  proceed = true;
  FileSystem& files = services_.platform.Files();
  FileInfo info;
  if (files.GetInfo(target, info) != kErrorSuccess) return false;
  TVariableManager& vars = services_.vars;
  const bool older = AsciiEqualsIgnoreCase(vars.GetValue("NATIVE_OVERWRITE_OLDER"), "TRUE");
  const std::string mode = AsciiUpper(vars.GetValue("NATIVE_OVERWRITE"));
  if (mode == "NEVER") {
    proceed = false;
    return false;
  }
  if (mode == "ALWAYS" && older) return false;
  const VersionComparison c = IsNewerVersion(services_.platform, source, target);
  if (mode == "ALWAYS") {
    proceed = c.newer;
    return false;
  }
  if (!c.newer && !older) {
    proceed = false;
    return false;
  }
  if (vars.Silent()) return false;  // no question without a user: the default answer, Yes
  const std::string message =
      target + "\r\rOld file version: " + c.oldVersion + "\rOld file date: " + c.oldDate +
      "\r\rNew file version: " + c.newVersion + "\rNew file date: " + c.newDate +
      "\r\rWould you like to overwrite this file?";
  MessageResult answer = MessageResult::Cancel;
  try {
    if (!Synchronize([&] {
          answer = services_.reports
                       ->Ask(message, "Overwrite", MessageIcon::Question,
                             MessageButtons::YesNoCancelToAll)
                       .value_or(MessageResult::Yes);
        })) {
      answer = MessageResult::Cancel;
    }
  } catch (const EngineError& e) {
    Unanswered(e);
    AbortForFailure(target + "\r\rNobody answered whether to overwrite it.");
    proceed = false;
    return true;
  }
  const bool yes = answer == MessageResult::Yes || answer == MessageResult::YesToAll ||
                   answer == MessageResult::Ok;
  proceed = yes;
  if (answer == MessageResult::YesToAll || answer == MessageResult::NoToAll) {
    vars.AssignVariable("NATIVE_OVERWRITE", yes ? "ALWAYS" : "NEVER", "Native Overwrite Processor");
  }
  if (answer == MessageResult::Cancel) {
    proceed = false;
    vars.AssignVariable("KUVO_IsCancelled", "TRUE", kSource);
    return true;
  }
  return false;
}

TNativeThread::StepResult TNativeThread::Attempt(const std::function<WinError()>& attempt,
                                                 const std::string& description) {
  // Retries asked for without end (NATIVE_ERROR "RETRY", where no user can stop them) give up
  // at last: the step then failed, and the run aborts for it.
  for (int tries = 0;; ++tries) {
    const WinError err = attempt();
    if (err == kErrorSuccess) return StepResult::Done;
    const std::string text = WinErrorMessage(err) + "\r\r" + description;
    if (tries >= kRetries) {
      // Retried until it was clear it will not succeed: it failed.
      AbortForFailure(text + " (tried " + std::to_string(kRetries) + " times)");
      return StepResult::Aborted;
    }
    bool retry = false;
    if (ProcessError(text, retry, static_cast<int64_t>(err))) return StepResult::Aborted;
    if (!retry) return StepResult::Ignored;
    // A step retried without end still ends when the run is cancelled.
    if (Stopping()) return StepResult::Aborted;
    Sleep(kRetryPauseMs);  // what failed (a file held open, say) is given time to change
  }
}

TNativeThread::StepResult TNativeThread::WaitForProductLock() {
  if (!services_.takeProductLock) return StepResult::Done;
  for (int tries = 0;; ++tries) {
    const WinError err = services_.takeProductLock();
    if (err == kErrorSuccess) return StepResult::Done;
    const std::string text = ProductLockFailure(err) + "\r\r" + services_.vars.GetValue("TITLE");
    if (tries >= kRetries) {
      AbortForFailure(text);
      return StepResult::Aborted;
    }
    bool retry = false;
    if (ProcessError(text, retry, err == kErrorAlreadyExists ? kErrorInstallAlreadyRunning : err,
                     false) ||
        Stopping()) {
      return StepResult::Aborted;
    }
    Sleep(1000);  // the other setup is given time to finish
  }
}

bool TNativeThread::Stopping() const {
  return (worker_ && (worker_->StopRequested() || worker_->Abandoned())) ||
         IsCancelRequested(services_.vars);
}

bool TNativeThread::RecordUndo(UndoElement element) {
  TVariableManager& vars = services_.vars;
  if (AsciiEqualsIgnoreCase(vars.GetValue("NATIVE_LOGGING"), "FALSE") || !services_.logs) {
    return false;
  }
  element.bitness = bitness_;
  services_.logs->Record(logBase_, element);
  CutPoint("recorded");
  return true;
}

bool TNativeThread::Refuse(const std::string& text) {
  bool retry = false;
  return !ProcessError(text, retry, -1);
}

void TNativeThread::DropLastUndoElement() {
  if (AsciiEqualsIgnoreCase(services_.vars.GetValue("NATIVE_LOGGING"), "FALSE")) return;
  if (services_.logs) services_.logs->DropLast();
}

}  // namespace tovrin::native
