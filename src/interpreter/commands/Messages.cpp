// The commands that talk to the user without a wizard dialog: message boxes, the notification
// area's icon and its balloons. A silent run shows nothing and stores nothing.
#include <algorithm>
#include <memory>

#include "formats/Text.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

// A code parameter read as a number; a text that is none ends the run.
int32_t Code(const Statement& st, size_t k, std::string_view what) {
  const std::string text(TrimBlanks(st.Raw(k)));
  const std::optional<int32_t> code = ToInt32(text);
  if (!code) throw EngineError("The " + std::string(what) + " \"" + text + "\" is not a number.");
  return *code;
}

std::string ButtonName(MessageResult result) {
  switch (result) {
    case MessageResult::Ok:
      return "OK";
    case MessageResult::Cancel:
      return "CANCEL";
    case MessageResult::Abort:
      return "ABORT";
    case MessageResult::Retry:
      return "RETRY";
    case MessageResult::Ignore:
      return "IGNORE";
    case MessageResult::Yes:
      return "YES";
    case MessageResult::No:
      return "NO";
    default:
      return "CANCEL";
  }
}

void MessageBoxCommand(Statement& st) {
  ScriptRun& run = st.run();
  const int32_t iconCode = Code(st, 3, "icon code");
  const int32_t buttonCode = Code(st, 4, "button code");
  if (run.vars().Silent()) return;
  static constexpr MessageIcon kIcons[] = {MessageIcon::Information, MessageIcon::Question,
                                           MessageIcon::Warning, MessageIcon::Error};
  static constexpr MessageButtons kButtons[] = {
      MessageButtons::AbortRetryIgnore, MessageButtons::Ok,    MessageButtons::OkCancel,
      MessageButtons::RetryCancel,      MessageButtons::YesNo, MessageButtons::YesNoCancel};
  const MessageIcon icon = iconCode >= 0 && iconCode <= 3 ? kIcons[iconCode] : MessageIcon::None;
  const MessageButtons buttons =
      buttonCode >= 0 && buttonCode <= 5 ? kButtons[buttonCode] : MessageButtons::Ok;
  const MessageResult pressed = run.Ask(st.Expanded(2), st.Expanded(1), icon, buttons);
  st.SetResult(5, ButtonName(pressed));
}

void MessageBalloon(Statement& st) {
  ScriptRun& run = st.run();
  const int32_t iconCode = Code(st, 3, "icon code");
  if (run.vars().Silent()) return;
  static constexpr BalloonIcon kIcons[] = {BalloonIcon::Information, BalloonIcon::Warning,
                                           BalloonIcon::Error};
  const BalloonIcon icon = iconCode >= 0 && iconCode <= 2 ? kIcons[iconCode] : BalloonIcon::None;
  // Long enough to be read, never in the way for long; a text that is no number asks for the
  // shortest.
  const int32_t seconds = std::clamp<int32_t>(ToInt32(TrimBlanks(st.Raw(4))).value_or(10), 10, 30);
  const std::string title = st.Expanded(1);
  Ui& ui = run.services().ui;
  ui.SetTrayIcon(true, run.vars().GetValue("TITLE"));
  // The taskbar shows the setup waiting while the balloon is up.
  DialogService* dialogs = run.services().dialogs;
  if (dialogs) dialogs->SetTaskbarPause(true, false, false);
  ui.ShowBalloon(title, st.Expanded(2), icon, static_cast<uint32_t>(seconds) * 1000);
  if (dialogs) {
    EventLoop& loop = run.loop();
    auto timer = std::make_shared<EventLoop::TimerId>(0);
    *timer = loop.StartTimer(static_cast<uint64_t>(seconds) * 1000, [dialogs, &loop, timer] {
      loop.StopTimer(*timer);
      dialogs->SetTaskbarPause(false, false, false);
    });
  }
}

// Its four "TRUE" parameters, in order: hide the wizard to the notification area, show the
// icon there, restore the wizard, remove the icon (and restore).
void SystemTray(Statement& st) {
  ScriptRun& run = st.run();
  const bool silent = run.vars().Silent();
  Ui& ui = run.services().ui;
  DialogService* dialogs = run.services().dialogs;
  const std::string hint = run.vars().GetValue("TITLE");
  const auto restore = [&] {
    if (dialogs) dialogs->HideToTray(false);
    run.inTray = false;
  };
  if (st.Raw(1) == "TRUE") {
    if (!silent) ui.SetTrayIcon(true, hint);
    if (dialogs) dialogs->HideToTray(true);
    run.inTray = true;
  }
  if (st.Raw(2) == "TRUE" && !silent) ui.SetTrayIcon(true, hint);
  if (st.Raw(3) == "TRUE") restore();
  if (st.Raw(4) == "TRUE") {
    ui.SetTrayIcon(false, hint);
    restore();
  }
}

}  // namespace

void RegisterMessageCommands(CommandTable& table) {
  table.Register("MessageBox", MessageBoxCommand);
  table.Register("MessageBalloon", MessageBalloon);
  table.Register("System Tray", SystemTray);
}

}  // namespace tovrin
