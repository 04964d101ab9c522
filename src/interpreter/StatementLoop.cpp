// The statement loop: the tables of a script's structure, fetching, skipping and navigating,
// dispatch, and the statements the loop carries out itself (control flow, dialogs).
#include "interpreter/ScriptRun.h"

#include <algorithm>

#include "dialogs/ProgressBridge.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/Lifecycle.h"
#include "interpreter/Validation.h"
#include "interpreter/commands/Commands.h"
#include "script/AnsiLines.h"
#include "script/CommandCatalogue.h"
#include "script/EngineError.h"

namespace tovrin {
namespace {

// How often a run that does not wait lets the host draw and read the user (milliseconds).
constexpr uint64_t kPumpIntervalMs = 314;

// The command of a statement whose name the catalogue does not know (a plug-in's): it has no
// handler and does nothing of its own.
const CommandInfo& UnknownCommand() {
  static const CommandInfo unknown = [] {
    CommandInfo info;
    info.id = SIZE_MAX;
    return info;
  }();
  return unknown;
}

[[noreturn]] void WalkedOff(const std::string& what) {
  throw EngineError("The script ends before " + what + ".");
}

}  // namespace

void ScriptRun::BuildTables() {
  static const CommandInfo* const label = &RequireCommand("Label");
  labels_.clear();
  partner_.assign(count_, -1);
  enclosingLoop_.assign(count_, -1);
  wizardEnd_.assign(count_, -1);
  std::vector<size_t> loops;
  std::vector<size_t> blocks;  // If and Wizard Loop, closed by End
  for (size_t i = 0; i < count_; ++i) {
    if (script_.IsDisabled(i)) continue;
    const BlockRole role = RoleAt(i);
    if (Is(i, label)) labels_.emplace(FoldCase(script_.Parameter(i, 1)), i);
    enclosingLoop_[i] = loops.empty() ? -1 : static_cast<int64_t>(loops.back());
    if (OpensLoop(role)) {
      loops.push_back(i);
    } else if (ClosesLoop(role) && !loops.empty()) {
      partner_[i] = static_cast<int64_t>(loops.back());
      partner_[loops.back()] = static_cast<int64_t>(i);
      loops.pop_back();
    } else if (OpensEndBlock(role)) {
      blocks.push_back(i);
    } else if (role == BlockRole::End && !blocks.empty()) {
      if (RoleAt(blocks.back()) == BlockRole::WizardLoop) {
        wizardEnd_[blocks.back()] = static_cast<int64_t>(i);
      }
      blocks.pop_back();
    }
  }
}

size_t ScriptRun::Partner(size_t statement) const {
  if (partner_[statement] < 0) {
    WalkedOff("the loop of \"" + script_.statementNames[statement] + "\" is closed");
  }
  return static_cast<size_t>(partner_[statement]);
}

void ScriptRun::Trace(std::string_view line) {
  if (services_.trace) services_.trace->WriteLine(line);
}

uint32_t ScriptRun::Run() {
  try {
    Trace("    <Variables>");
    count_ = script_.StatementCount();
    BuildDispatch();
    BuildTables();
    Trace("    </Variables>");
    Trace("    <CompileScript>");
    if (!Validate()) return exitCode_;
    Trace("    </CompileScript>");
    StartRun();
    if (services_.startChecks && !services_.startChecks(*this)) return exitCode_;
    // An installation of the product cut off during its changes (a kill, a power loss), by
    // this build or another, is undone before this run does anything; only while no other
    // setup of the product runs, which this run makes sure of by taking the product's lock (a
    // run takes it at its first change otherwise, so that a setup that only asks, or that
    // starts another setup of the product first, leaves it free).
    std::vector<std::string> roots;
    for (const bool allUsers : {true, false})
      roots.push_back(EngineCacheRoot(platform(), vars_, product, allUsers));
    const std::vector<std::string> cutOff =
        native::FindUnfinishedRuns(platform().Files(), roots, product.productCode);
    if (!cutOff.empty() && native_->TakeProductLock() == kErrorSuccess) {
      native_->RecoverInterrupted(cutOff);
      native_->ReleaseProductLock();
    } else if (!cutOff.empty()) {
      // Perhaps the journals of a setup that runs now: they are rolled back once this run has
      // the lock, before its first change.
      Trace("      < another setup of this product is running: what it left waits for it >");
      native_->DeferRecovery(cutOff);
    }
    Trace("    <kuvo>");
    components.DefineComponent(kPredefinedComponent, "", true);
    SetInitializationVariables(vars_, platform(), script_, product.productName, services_.facts,
                               vars_.Silent(),
                               services_.trace ? services_.trace->Path() : std::string());
    RemoveResumeEntries(platform().Reg(), product.productCode);
    if (services_.headerSweep) services_.headerSweep(*this);
    vars_.DefineVariable("LANGUAGE", "", "Initialization");
    vars_.DefineVariable("LANGUAGE", ChooseLanguage(), "Initialization");
    InjectCommandLine(vars_);
  } catch (const std::exception& e) {
    RuntimeError(e.what());
    return exitCode_;
  }
  try {
    while (!ended_) {
      Housekeeping();
      if (skip_ != Skip::None) RunSkip();
      if (!(navigating_ ? Navigate() : Fetch())) break;
      CopyCancelState();
      PublishProgress();
      if (onStatement) onStatement(current_);
      Dispatch();
      arrivedBySkip_ = false;
      arrivedByNavigation_ = false;
    }
    Trace("    </kuvo>");
    // Changes made at once and kept (no rollback took them back) belong to the logs now: a
    // journal left behind would look like a run that was cut off.
    if (native_->logs().Pending() > 0) native_->FlushInstallLogs(LogBasePath());
    Trace("    <ExitScript>");
    if (services_.exitSteps) services_.exitSteps(*this);
    Trace("    </ExitScript>");
  } catch (const std::exception& e) {
    RuntimeError(e.what());
  }
  return exitCode_;
}

void ScriptRun::RuntimeError(const std::string& message) {
  exitCode_ = kExitRuntimeError;
  const bool atStatement = current_ < count_;
  if (vars_.Silent()) {
    // No box in a silent run, but whoever runs it learns why it stopped.
    services_.ui.Diagnostic("Runtime error in setup script" +
                            (atStatement ? " (" + script_.SourceFile(current_) + ", line " +
                                               script_.SourceLineNumber(current_) + ")"
                                         : std::string()) +
                            ": " + message);
  } else {
    const std::string text =
        "Runtime error in setup script:\r\n\r\nSource File: " +
        (atStatement ? script_.SourceFileName(current_) : std::string()) +
        "\r\nLine Number: " + (atStatement ? script_.SourceLineNumber(current_) : std::string()) +
        "\r\n\r\n" + message;
    // The taskbar stays in its error state: the run is over.
    if (services_.dialogs) services_.dialogs->SetTaskbarPause(true, true, false);
    services_.ui.MessageBox(text, MessageBoxTitle(), MessageIcon::Error, MessageButtons::Ok);
  }
  try {
    // What the run changed and did not finish is undone, as after an abort: nobody would
    // register it or roll it back for the run.
    if (services_.abortSteps) services_.abortSteps();
    Trace("    <ExitScript>");
    if (services_.exitSteps) services_.exitSteps(*this);
    Trace("    </ExitScript>");
  } catch (const std::exception&) {
    // The run has failed already; a failing exit step must not hide why.
  }
}

void ScriptRun::Housekeeping() {
  const uint64_t now = platform().Time().TickCount64();
  if (now - lastPump_ > kPumpIntervalMs) {
    lastPump_ = now;
    if (services_.processMessages) services_.processMessages();
  }
  // The rest is made of variables, the registry and the clock's second: nothing to do while
  // none of them changed, which is so for most statements.
  // Another process's registry change is seen within a twentieth of a second: looking for it
  // at every statement would cost more than the statement.
  const uint64_t registry = platform().Reg().Generation(50);
  const uint64_t second = platform().Time().LocalNow() / 10000000;
  if (vars_.Version() == keptVersion_ && registry == keptRegistry_ && second == keptSecond_) {
    return;
  }
  vars_.SetSilent(IsTrueText(vars_.GetVariable("SILENT")));
  if (services_.trace) services_.trace->SetPath(vars_.GetVariable("LOGGED"));
  title_ = vars_.GetVariable("TITLE");
  logo_ = AsciiEqualsIgnoreCase(vars_.GetVariable("KUVOLOGO"), "TRUE");
  const std::string override = vars_.GetVariable("OVERRIDECACHE");
  if (!override.empty() && override != appliedOverride_) ApplyCacheOverride(override);
  // DATE and TIME change with the second and the user's settings; the engine cache's names
  // with ALLUSERS, the override, the title and the registrations. Each is made again when
  // what it is made of changed, or when the script changed it.
  const auto keep = [&](Kept& kept, std::vector<std::string> inputs,
                        std::initializer_list<const char*> names, const auto& refresh) {
    std::vector<std::string> values;
    for (const char* name : names)
      values.push_back(vars_.GetVariable(name));
    if (inputs == kept.inputs && values == kept.values) return;
    refresh();
    kept.inputs = std::move(inputs);
    kept.values.clear();
    for (const char* name : names)
      kept.values.push_back(vars_.GetVariable(name));
  };
  keep(keptClock_, {std::to_string(second), std::to_string(registry)}, {"DATE", "TIME"},
       [&] { RefreshDateAndTime(vars_, platform()); });
  keep(keptCache_,
       {vars_.GetVariable("ALLUSERS"), vars_.GetVariable("OVERRIDECACHE"),
        vars_.GetVariable("TITLE"), std::to_string(registry)},
       {"UNINSTALLLINK", "ENGINECACHE"}, [&] {
         RefreshCacheVariables(platform(), script_, vars_, product, services_.facts.exePath);
       });
  keptVersion_ = vars_.Version();
  keptRegistry_ = registry;
  keptSecond_ = second;
}

void ScriptRun::RunSkip() {
  int depth = 0;
  for (size_t i = pc_;; ++i) {
    if (i >= count_) WalkedOff("the End of an If");
    if (script_.IsDisabled(i)) continue;
    const BlockRole role = RoleAt(i);
    if (OpensEndBlock(role)) {
      ++depth;
      continue;
    }
    if (role == BlockRole::End) {
      if (depth > 0) {
        --depth;
        continue;
      }
      pc_ = i;
      landedOnEnd_ = true;
      break;
    }
    if (depth == 0 && skip_ == Skip::ToBranch && role == BlockRole::ElseIf) {
      --openIf_;
      pc_ = i;
      arrivedBySkip_ = true;
      break;
    }
    if (depth == 0 && skip_ == Skip::ToBranch && role == BlockRole::Else) {
      pc_ = i + 1;
      break;
    }
  }
  skip_ = Skip::None;
}

bool ScriptRun::Fetch() {
  static const CommandInfo* const ignore = &RequireCommand("Ignore");
  if (pc_ >= count_) return false;
  for (;;) {
    current_ = pc_++;
    if (current_ + 1 == count_) {
      // The last statement is taken without the test; when it is disabled the run ends.
      return !script_.IsDisabled(current_);
    }
    if (!script_.IsDisabled(current_) && !Is(current_, ignore)) return true;
  }
}

bool ScriptRun::Navigate() {
  static const CommandInfo* const displayDialog = &RequireCommand("Display Dialog");
  dialogIndex_ = std::clamp(dialogIndex_ + direction_, 1, std::max(1, dialogCount_));
  if (wizardEnd_[navLoop_] < 0) WalkedOff("the End of a Wizard Loop");
  const size_t end = static_cast<size_t>(wizardEnd_[navLoop_]);
  if (direction_ == 0) {
    FinishNavigation(end);
    return true;
  }
  for (;;) {
    if (direction_ < 0 && navPosition_ == 0) WalkedOff("the head of a Wizard Loop");
    navPosition_ = direction_ > 0 ? navPosition_ + 1 : navPosition_ - 1;
    if (navPosition_ >= count_) WalkedOff("the End of a Wizard Loop");
    if (script_.IsDisabled(navPosition_)) continue;
    if (Is(navPosition_, displayDialog)) {
      current_ = navPosition_;
      pc_ = navPosition_ + 1;
      arrivedByNavigation_ = true;
      return true;
    }
    if (RoleAt(navPosition_) == BlockRole::End || RoleAt(navPosition_) == BlockRole::WizardLoop) {
      // Past the last dialog, or back before the first: the loop is left.
      FinishNavigation(end);
      return true;
    }
  }
}

void ScriptRun::FinishNavigation(size_t end) {
  navigating_ = false;
  current_ = end;
  pc_ = end + 1;
  arrivedByNavigation_ = true;
}

void ScriptRun::CopyCancelState() {
  vars_.AssignVariable("ABORT", BoolText(IsTrueText(vars_.GetVariable("KUVO_IsCancelled"))),
                       "Cancel State");
}

int64_t ScriptRun::ProgressValue() const {
  const std::string text = vars_.GetVariable("PROGRESS");
  if (text.empty()) return 0;  // not yet set: nothing done
  const auto value = ToInt64(text);
  if (!value) throw EngineError("'" + text + "' is not a valid integer value");
  return *value;
}

void ScriptRun::PublishProgress() {
  if (!services_.dialogs || services_.dialogs->ActiveDialogWindow() == 0) return;
  const std::string text = vars_.GetVariable("PROGRESSTEXT");
  const int64_t position = ProgressValue();
  if (progressReported_ && text == lastProgressText_ && position == lastProgress_) return;
  progressReported_ = true;
  lastProgressText_ = text;
  lastProgress_ = position;
  dialogs::PublishThreadProgress(vars_, platform().Time().TickCount64(), text, 0, 100, position);
  if (services_.processMessages) services_.processMessages();
}

// The statements a run carries out itself, not through a command handler.
const std::vector<std::pair<const char*, ScriptRun::ControlStatement>>&
ScriptRun::ControlStatements() {
  static const std::vector<std::pair<const char*, ControlStatement>> statements = {
      {"If", [](ScriptRun& r) { return r.IfStatement(false), true; }},
      {"Else If", [](ScriptRun& r) { return r.IfStatement(true), true; }},
      {"Else", [](ScriptRun& r) { return r.ElseStatement(), true; }},
      {"End", [](ScriptRun& r) { return r.EndStatement(), true; }},
      {"While", [](ScriptRun& r) { return r.WhileStatement(), true; }},
      {"Wend", [](ScriptRun& r) { return r.WendStatement(), true; }},
      {"Repeat", [](ScriptRun& r) { return r.loopStack_.push_back("Repeat"), true; }},
      {"Until", [](ScriptRun& r) { return r.UntilStatement(), true; }},
      {"For Each", [](ScriptRun& r) { return r.ForEachStatement(), true; }},
      {"Next", [](ScriptRun& r) { return r.pc_ = r.Partner(r.current_), true; }},
      {"Break", [](ScriptRun& r) { return r.BreakStatement(), true; }},
      {"Continue", [](ScriptRun& r) { return r.ContinueStatement(), true; }},
      {"Wizard Loop", [](ScriptRun& r) { return r.WizardLoopStatement(), true; }},
      {"GoTo Label", [](ScriptRun& r) { return r.GoToLabel(), true; }},
      {"Terminate Install", [](ScriptRun& r) { return r.EndRun(), true; }},
      {"Terminate with Exit Code", [](ScriptRun& r) { return r.TerminateWithExitCode(), true; }},
      // Dialogs need the dialog runtime; without one they are not available.
      {"Display Dialog",
       [](ScriptRun& r) { return r.services_.dialogs && (r.DisplayDialog(), true); }},
      {"Hide Dialog", [](ScriptRun& r) { return r.services_.dialogs && (r.HideDialog(), true); }},
  };
  return statements;
}

bool EngineRunsCommand(const CommandInfo& command) {
  if (command.mode == CommandMode::Control) return true;
  for (const auto& [name, statement] : ScriptRun::ControlStatements()) {
    if (command.name == name) return true;
  }
  static const CommandTable built = BuiltCommands();
  return built.Find(command) != nullptr;
}

void ScriptRun::BuildDispatch() {
  statementCommands_.clear();
  for (const std::string& name : script_.statementNames) {
    const CommandInfo* info = FindCommand(name);
    statementCommands_.push_back(info ? info : &UnknownCommand());
  }
  control_.assign(CommandCatalogue().size(), nullptr);
  for (const auto& [name, statement] : ScriptRun::ControlStatements())
    control_[RequireCommand(name).id] = statement;
}

void ScriptRun::Dispatch() {
  const CommandInfo& command = CommandAt(current_);
  const std::string& name = script_.statementNames[current_];
  if (script_.IsPlugin(name)) {
    Statement statement(*this, current_);
    return RunPlugin(statement);
  }
  if (command.id < control_.size() && control_[command.id] && control_[command.id](*this)) return;
  if (const CommandHandler* handler = commands_.Find(command)) {
    Statement statement(*this, current_);
    return (*handler)(statement);
  }
  if (command.mode != CommandMode::Control) throw EngineError("Command not available: " + name);
  // Comment, Ignore, Label, Code Folding Region and names nobody knows do nothing.
}

// ---------------------------------------------------------------------------------------------
// If chains

void ScriptRun::IfStatement(bool isElseIf) {
  if (isElseIf && !arrivedBySkip_) {
    // Reached in the ordinary flow: the branch before it has run; the chain is done.
    if (openIf_ >= 1 && !arrivedByNavigation_) skip_ = Skip::ToEnd;
    return;
  }
  ++openIf_;
  if (!EvaluateCondition(Statement(*this, current_))) skip_ = Skip::ToBranch;
}

void ScriptRun::ElseStatement() {
  skip_ = Skip::ToEnd;
}

void ScriptRun::EndStatement() {
  if (landedOnEnd_) {
    landedOnEnd_ = false;
    --openIf_;
    return;
  }
  if (!arrivedByNavigation_ && openIf_ >= 1) --openIf_;
}

// ---------------------------------------------------------------------------------------------
// Loops

void ScriptRun::WhileStatement() {
  if (EvaluateCondition(Statement(*this, current_))) {
    loopStack_.push_back("While");
  } else {
    pc_ = Partner(current_) + 1;
  }
}

void ScriptRun::WendStatement() {
  if (!loopStack_.empty()) loopStack_.pop_back();
  pc_ = Partner(current_);
}

void ScriptRun::UntilStatement() {
  const bool done = EvaluateCondition(Statement(*this, current_));
  if (!loopStack_.empty()) loopStack_.pop_back();
  if (!done) pc_ = Partner(current_);
}

ScriptRun::ForEachState* ScriptRun::FindForEach(std::string_view variable) {
  for (ForEachState& state : forEach_) {
    if (EqualsIgnoreCase(state.variable, variable)) return &state;
  }
  return nullptr;
}

void ScriptRun::RemoveForEach(std::string_view variable) {
  forEach_.erase(
      std::remove_if(forEach_.begin(), forEach_.end(),
                     [&](const ForEachState& s) { return EqualsIgnoreCase(s.variable, variable); }),
      forEach_.end());
}

void ScriptRun::ForEachStatement() {
  const Statement statement(*this, current_);
  const std::string variable = statement.VariableParameter(1);
  ForEachState* state = FindForEach(variable);
  if (!state) {
    loopStack_.push_back("For Each");
    forEach_.push_back({variable, statement.Expanded(3), statement.Expanded(2)});
    state = &forEach_.back();
  }
  std::string& remaining = state->remaining;
  const std::string& separator = state->separator;
  // Empty items are skipped; an empty separator is never found.
  while (!separator.empty() && remaining.rfind(separator, 0) == 0) {
    remaining.erase(0, separator.size());
  }
  std::string item;
  const size_t at = separator.empty() ? std::string::npos : remaining.find(separator);
  if (at != std::string::npos) {
    item = remaining.substr(0, at);
    remaining.erase(0, at + separator.size());
  } else {
    item = remaining;
    remaining = separator;  // the next pass finds nothing left
  }
  if (!item.empty()) {
    vars_.DefineVariable(variable, item, "For Each Action");
    return;
  }
  pc_ = Partner(current_) + 1;
  if (!loopStack_.empty()) loopStack_.pop_back();
  RemoveForEach(variable);
  vars_.DeleteVariable(variable);
}

void ScriptRun::BreakStatement() {
  if (loopStack_.empty() || enclosingLoop_[current_] < 0) {
    throw EngineError("Break outside a loop.");
  }
  const size_t head = static_cast<size_t>(enclosingLoop_[current_]);
  pc_ = Partner(head) + 1;
  if (loopStack_.back() == "For Each") {
    const std::string variable = Statement(*this, head).VariableParameter(1);
    vars_.DeleteVariable(variable);
    RemoveForEach(variable);
  }
  loopStack_.pop_back();
}

void ScriptRun::ContinueStatement() {
  if (loopStack_.empty() || enclosingLoop_[current_] < 0) {
    throw EngineError("Continue outside a loop.");
  }
  // While and Repeat push again when their head runs; For Each keeps its entry.
  if (loopStack_.back() != "For Each") loopStack_.pop_back();
  pc_ = static_cast<size_t>(enclosingLoop_[current_]);
}

// ---------------------------------------------------------------------------------------------
// Labels, Wizard Loop, ending

void ScriptRun::GoToLabel() {
  const std::string label = FoldCase(Statement(*this, current_).Raw(1));
  const auto it = labels_.find(label);
  if (it == labels_.end()) throw EngineError("LABEL undefined: " + label);
  pc_ = it->second;
  // Labels stand at the top level: no If chain, navigation or loop is open at the target.
  openIf_ = 0;
  skip_ = Skip::None;
  landedOnEnd_ = false;
  navigating_ = false;
  direction_ = 0;
  arrivedByNavigation_ = false;
  loopStack_.clear();
  forEach_.clear();
}

void ScriptRun::WizardLoopStatement() {
  navigating_ = true;
  direction_ = 1;
  dialogIndex_ = 0;
  navLoop_ = current_;
  navPosition_ = current_;
  dialogCount_ = 0;
  const int64_t end = wizardEnd_[current_];
  static const CommandInfo* const ignore = &RequireCommand("Ignore");
  static const CommandInfo* const comment = &RequireCommand("Comment");
  for (size_t i = current_ + 1; end >= 0 && i < static_cast<size_t>(end); ++i) {
    if (!script_.IsDisabled(i) && !Is(i, ignore) && !Is(i, comment)) ++dialogCount_;
  }
}

void ScriptRun::TerminateWithExitCode() {
  const auto code = ToInt32(Statement(*this, current_).Expanded(1));
  exitCode_ = static_cast<uint32_t>(code.value_or(0));
  EndRun();
}

void ScriptRun::DisplayDialog() {
  const Statement statement(*this, current_);
  const std::string condition = statement.VariableParameter(4);
  if (!condition.empty() &&
      IsTrueText(vars_.GetVariable(condition)) == IsTrueText(statement.Expanded(6))) {
    return;
  }
  DialogService& dialogs = *services_.dialogs;
  if (!rememberedDialog_.empty()) {
    dialogs.Release(rememberedDialog_);
    rememberedDialog_.clear();
  }
  const bool inWizard = navigating_ && arrivedByNavigation_;
  const bool modal = inWizard || statement.Flag(3);
  const std::string key = std::to_string(current_);
  const DialogResult result = dialogs.Show(key, statement.Expanded(1), modal);
  lastShownDialog_ = key;
  if (modal) {
    rememberedDialog_ = key;
    if (!inWizard) vars_.AssignVariable("WINDOWHANDLE", "0", "Display Dialog");
  } else {
    vars_.AssignVariable("WINDOWHANDLE", std::to_string(result.windowHandle), "Display Dialog");
  }
  switch (result.code) {
    case kDialogNotModal:
      lastDialogResult_ = "NOTMODAL";
      break;
    case kDialogCancel:
      lastDialogResult_ = "CANCEL";
      break;
    case kDialogNext:
      lastDialogResult_ = "NEXT";
      break;
    case kDialogBack:
      lastDialogResult_ = "BACK";
      break;
    case kDialogCustomButton:
      lastDialogResult_ = FoldCase(result.button);
      break;
    default:
      break;
  }
  statement.SetResult(2, lastDialogResult_);
  if (inWizard) {
    if (lastDialogResult_ == "CANCEL") direction_ = 0;
    if (lastDialogResult_ == "NEXT") direction_ = 1;
    if (lastDialogResult_ == "BACK") direction_ = -1;
  }
}

void ScriptRun::HideDialog() {
  services_.dialogs->Hide();
  rememberedDialog_ = lastShownDialog_;
  vars_.AssignVariable("WINDOWHANDLE", "0", "Hide Dialog");
}

}  // namespace tovrin
