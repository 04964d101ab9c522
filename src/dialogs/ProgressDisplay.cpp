// The dialog runtime: the progress a dialog and the taskbar show.
#include "dialogs/DialogRuntime.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <set>

#include "dialogs/FormStream.h"
#include "dialogs/RuntimeHelpers.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/EngineError.h"

namespace tovrin::dialogs {

// Captions with a stored template, keyed as "<form file>.<control name>", are expanded against the
// current variables; the caption is set only when the expanded text differs, so an unchanged
// caption is never rewritten.
void DialogRuntime::RefreshCaption(HostForm& form, Control& c) {
  const auto it = templates_.find(form.fileName + "." + c.name());
  if (it == templates_.end()) return;
  const std::string caption = vars_.Expand(it->second);
  if (c.Get("Caption") != caption) c.Set("Caption", caption);
}

bool DialogRuntime::UpdateProgressDisplay(std::string_view textIn, bool propagate, int64_t minimum,
                                          int64_t maximum, int64_t position) {
  // Cancellation is read before anything else and is returned on every path, silent or not, so a
  // worker polling through this call always learns of a cancel.
  const bool cancelled = IsTrueText(vars_.GetVariable("KUVO_IsCancelled"));
  if (propagate) vars_.SetValue("KUVO_thCancelled", cancelled ? "TRUE" : "FALSE");
  // A silent run has nothing to draw: it still copies the cancel flag for workers, then returns.
  if (vars_.Silent()) return cancelled;
  std::string text(textIn);
  // Same mark as kProgressFromVariables: text and numbers come from what PublishThreadProgress
  // stored, with 0, 100 and 0 when a variable is missing or not a number.
  if (text == "$KUVO$") {
    text = vars_.GetVariable("KUVO_thProgressText");
    position = ParseInt(vars_.GetVariable("KUVO_thProgress")).value_or(0);
    maximum = ParseInt(vars_.GetVariable("KUVO_thMax")).value_or(100);
    minimum = ParseInt(vars_.GetVariable("KUVO_thMin")).value_or(0);
  }
  HostForm* form = CurrentForm();
  // Without a current form there is nothing to refresh, not even the taskbar.
  if (!form) return cancelled;
  const bool marquee = AsciiEqualsIgnoreCase(vars_.GetVariable("PROGRESSMODE"), "MARQUEE");
  if (HasTaskbarProgress()) {
    TaskbarProgress bar{ActiveDialogWindow(), TaskbarState::Normal, 0, 0};
    // The script may override the bar's own numbers on the taskbar; negatives and unparsable texts
    // both become 0, so "-5" shows as 0.
    if (AsciiEqualsIgnoreCase(vars_.GetVariable("CUSTOM_TASKBAR_PROGRESS_ENABLED"), "TRUE")) {
      bar.value = static_cast<uint64_t>(std::max<int64_t>(
          0, ParseInt(vars_.GetVariable("CUSTOM_TASKBAR_PROGRESS_PERCENT")).value_or(0)));
      bar.maximum = static_cast<uint64_t>(std::max<int64_t>(
          0, ParseInt(vars_.GetVariable("CUSTOM_TASKBAR_PROGRESS_MAX")).value_or(0)));
    } else {
      bar.value = static_cast<uint64_t>(std::max<int64_t>(0, position));
      bar.maximum = static_cast<uint64_t>(std::max<int64_t>(0, maximum));
    }
    // The state follows PROGRESSMODE even when the numbers are custom; any mode other than
    // MARQUEE, ERROR or PAUSE counts as Normal.
    bar.state = TaskbarStateOf(vars_.GetVariable("PROGRESSMODE"));
    ui_.SetTaskbarProgress(bar);
  }
  // Every control of the form is visited, and its kind and Tag decide what it shows: templated
  // captions, the live progress text, the live numbers, or a value read from a variable.
  for (Control* c : AllControls(*form->root)) {
    const int64_t tag = c->Tag();
    if (c->IsButtonLike() && (c->Is(Kind::Label) || c->Is(Kind::Button) ||
                              c->Is(Kind::AeroPngButton) || c->Is(Kind::RzBmpButton))) {
      RefreshCaption(*form, *c);
    } else if (c->Is(Kind::Panel) || c->Is(Kind::TabSheet)) {
      RefreshCaption(*form, *c);
    } else if (c->Is(Kind::GlowLabel) || c->Is(Kind::StaticText)) {
      if (tag == 1) {
        // Tag 1 texts show the progress text itself; "$IGNORE$", the same text as
        // kProgressKeepText, leaves the caption as it was.
        if (text != "$IGNORE$") c->Set("Caption", text);
      } else {
        RefreshCaption(*form, *c);
      }
    } else if (c->Is(Kind::ProgressBar) || c->Is(Kind::Gauge)) {
      const bool gauge = c->Is(Kind::Gauge);
      const char* minName = gauge ? "MinValue" : "Min";
      const char* maxName = gauge ? "MaxValue" : "Max";
      const char* posName = gauge ? "Progress" : "Position";
      // Position -1 leaves a tag 1 bar untouched, matching PublishThreadProgress, which stores no
      // numbers for it.
      if (tag == 1 && position != -1) {
        if (!gauge) c->Set("Style", marquee ? "pbstMarquee" : "pbstNormal");
        // A bar counts in 32 bits: byte counts of large media are shown in KiB.
        const bool scale = !gauge && maximum > INT32_MAX;
        // Example: a maximum of 5,000,000,000 is over INT32_MAX, so the bar gets 4,882,812 and
        // position and minimum are divided by 1024 as well; a gauge is never scaled.
        const int64_t d = scale ? 1024 : 1;
        c->Set(maxName, std::to_string(maximum / d));
        c->Set(minName, std::to_string(minimum / d));
        c->Set(posName, std::to_string(position / d));
      } else if (tag == 100) {
        c->Set(minName, "0");
        c->Set(maxName, "100");
        // Tag 100 shows a percentage taken from the variable VariableName gives for the control's
        // Hint; a missing or unparsable value shows the bar full at 100.
        const auto value = ParseInt(vars_.GetVariable(VariableName(c->Hint())));
        c->Set(posName, value ? std::to_string(*value) : "100");
      }
    }
  }
  // The design rules run after every value is set, so they see this refresh's captions and
  // positions.
  ApplyDesignRules(*form);
  return cancelled;
}

bool DialogRuntime::HasTaskbarProgress() const {
  // Taskbar progress is used only when the system's version is at least 6.1.
  return platform_.System().Version().AtLeast(6, 1);
}

TaskbarState TaskbarStateOf(std::string_view progressMode) {
  if (AsciiEqualsIgnoreCase(progressMode, "MARQUEE")) return TaskbarState::Indeterminate;
  if (AsciiEqualsIgnoreCase(progressMode, "ERROR")) return TaskbarState::Error;
  if (AsciiEqualsIgnoreCase(progressMode, "PAUSE")) return TaskbarState::Paused;
  return TaskbarState::Normal;
}

// With reapply the last stored enter and error flags are replayed, for example onto a newly active
// dialog window; otherwise the given flags become the stored ones.
void DialogRuntime::SetTaskbarPause(bool enter, bool error, bool reapply) {
  if (!HasTaskbarProgress()) return;
  if (reapply) {
    enter = pauseEnter_;
    error = pauseError_;
  } else {
    pauseEnter_ = enter;
    pauseError_ = error;
  }
  if (enter) {
    // The mode to restore is saved only on the first entry: pausing from MARQUEE, then switching
    // to an error, still restores MARQUEE when the pause ends.
    if (!pauseNested_) savedProgressMode_ = vars_.GetVariable("PROGRESSMODE");
    pauseNested_ = true;
    vars_.SetValue("PROGRESSMODE", error ? "ERROR" : "PAUSE");
  } else if (pauseNested_) {
    vars_.SetValue("PROGRESSMODE", savedProgressMode_);
    pauseNested_ = false;
  }
  // The last bar sent keeps its value and maximum; only the window and the state are refreshed.
  TaskbarProgress bar = ui_.taskbar();
  bar.window = ActiveDialogWindow();
  bar.state = TaskbarStateOf(vars_.GetVariable("PROGRESSMODE"));
  ui_.SetTaskbarProgress(bar);
}

}  // namespace tovrin::dialogs
