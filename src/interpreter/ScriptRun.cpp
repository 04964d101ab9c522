// A run of a script: its statements' parameters, the handlers' table, what the run is made
// of and how it starts, and its messages.
#include "interpreter/ScriptRun.h"

#include <algorithm>

#include "dialogs/ProgressBridge.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/Lifecycle.h"
#include "interpreter/Validation.h"
#include "script/AnsiLines.h"
#include "script/CommandCatalogue.h"
#include "script/EngineError.h"

namespace tovrin {

// How often the wizard looks for requests to close its windows: soon enough for a person who
// waits for it to come forward.
constexpr uint64_t kCloseWatchMs = 250;

// What the native engine reports reaches the user through the run: progress through its
// variables and the dialog, questions and error boxes through its message boxes.
class ScriptRun::Reports : public native::EngineReports {
 public:
  explicit Reports(ScriptRun& run) : run_(run) {}
  void Progress(std::string_view text, int64_t minimum, int64_t maximum,
                int64_t position) override {
    dialogs::PublishThreadProgress(run_.vars_, run_.platform().Time().TickCount64(), text, minimum,
                                   maximum, position);
  }
  void Refresh() override {
    if (run_.services_.dialogs) {
      run_.services_.dialogs->UpdateProgressDisplay(dialogs::kProgressFromVariables, true, 0, 0,
                                                    -1);
    }
  }
  void ErrorBox(std::string_view text) override {
    run_.ShowMessage(text, MessageIcon::Error, MessageButtons::Ok);
  }
  void Diagnostic(std::string_view line) override { run_.services_.ui.Diagnostic(line); }
  std::optional<MessageResult> Ask(std::string_view text, std::string_view caption,
                                   MessageIcon icon, MessageButtons buttons) override {
    return run_.Ask(text, caption, icon, buttons);
  }

 private:
  ScriptRun& run_;
};

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(ScriptRun& run, size_t index) : run_(run), index_(index) {}

const std::string& Statement::name() const {
  return run_.script().statementNames[index_];
}
const std::string& Statement::id() const {
  return run_.script().statementIds[index_];
}

std::string Statement::FromStore(size_t k) const {
  if (!start_) start_ = run_.script().ParameterStart(id());
  return run_.script().ParameterAt(*start_, k);
}

std::string Statement::Raw(size_t k) const {
  std::string text = FromStore(k);
  const auto& translate = run_.services().translate;
  if (!translate || k == 0) return text;
  const CommandInfo* info = FindCommand(name());
  if (!info || k > info->parameters.size() || !info->parameters[k - 1].translated) return text;
  int ordinal = 0;
  for (size_t i = 0; i < k; ++i)
    ordinal += info->parameters[i].translated ? 1 : 0;
  return translate(id(), ordinal, text);
}

std::string Statement::Stored(size_t k) const {
  return FromStore(k);
}

std::string Statement::Expanded(size_t k) const {
  return run_.vars().Expand(Raw(k));
}
std::string Statement::Path(size_t k) const {
  return run_.vars().ExpandPath(Raw(k));
}
bool Statement::Flag(size_t k) const {
  return IsTrueText(Expanded(k));
}

std::string Statement::VariableParameter(size_t k) const {
  return VariableName(FromStore(k));
}

void Statement::SetResult(size_t k, std::string_view value, std::string_view source) const {
  const std::string variable = VariableParameter(k);
  if (variable.empty()) return;
  TVariableManager& vars = run_.vars();
  const std::string from = source.empty() ? Source() : std::string(source);
  if (!vars.Exists(variable)) vars.DefineVariable(FoldCase(variable), "", from);
  vars.AssignVariable(variable, value, from);
}

// ---------------------------------------------------------------------------------------------
// CommandTable

void CommandTable::Register(std::string_view name, CommandHandler handler) {
  const size_t id = RequireCommand(name).id;
  if (handlers_.size() <= id) handlers_.resize(id + 1);
  handlers_[id] = std::move(handler);
}

const CommandHandler* CommandTable::Find(const CommandInfo& command) const {
  if (command.id >= handlers_.size() || !handlers_[command.id]) return nullptr;
  return &handlers_[command.id];
}

// ---------------------------------------------------------------------------------------------
// ScriptRun

ScriptRun::ScriptRun(const CompiledScript& script, TVariableManager& vars, ScriptServices services,
                     const CommandTable& commands)
    : script_(script), vars_(vars), services_(std::move(services)), commands_(commands) {
  loop_ = services_.loop;
  if (!loop_) {
    ownLoop_ = std::make_unique<HeadlessEventLoop>(platform().Time());
    loop_ = ownLoop_.get();
  }
  if (!services_.processMessages) {
    services_.processMessages = [this] { PumpOrWait(*loop_, nullptr); };
  }
  native::EngineServices engine(script_, vars_, platform(), *loop_);
  engine.operations = services_.operations ? services_.operations : &native::BuiltOperations();
  reports_ = std::make_unique<Reports>(*this);
  engine.reports = reports_.get();
  engine.trace = services_.trace;
  engine.cacheRegistered = [this](const std::string& folder) {
    return lifecycle::RegistrationNames(*this, folder);
  };
  native_ = std::make_unique<native::NativeEngine>(std::move(engine));
  if (!services_.abortSteps) {
    // A cancellation that ends the run undoes what the native engine did in it.
    services_.abortSteps = [this] {
      if (native_->HasRunChanges() &&
          !AsciiEqualsIgnoreCase(vars_.GetVariable("NATIVE_ROLLBACK"), "FALSE")) {
        native_->NativeSpool(native::kRollback, 0, false, Places());
      }
    };
  }
  if (!services_.headerSweep) services_.headerSweep = [](ScriptRun& run) { run.HeaderSweep(); };
  if (services_.dialogs) {
    // Another program may ask the wizard's window to close (its Terminate Program): the
    // wizard comes back in front instead, out of the notification area.
    closeWatch_ = loop_->StartTimer(kCloseWatchMs, [this] {
      std::vector<uint64_t> windows = platform().Screen().TakeCloseRequests();
      // Asked several times since the last look, it comes forward once.
      windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
      for (const uint64_t window : windows) {
        if (services_.dialogs->WindowCloseRequested(window)) inTray = false;
      }
    });
  }
  if (!services_.switchNativeLog) {
    services_.switchNativeLog = [this](const std::string& old, std::string& value) {
      (void)old;
      native_->SwitchNativeLog(value, LogBasePath());
    };
  }
}

ScriptRun::~ScriptRun() {
  if (closeWatch_) loop_->StopTimer(closeWatch_);
}

std::string ScriptRun::LogBasePath() {
  const std::string logging = vars_.GetVariable("NATIVE_LOGGING");
  if (!logging.empty() && !AsciiEqualsIgnoreCase(logging, "FALSE") &&
      platform().Files().DirectoryExists(winpath::Parent(logging)) &&
      native_->logs().Ensure(logging, false)) {
    return logging;
  }
  // In the product's folder of the engine cache, named after the product.
  return EngineCacheRoot(platform(), vars_, product, IsTrueText(vars_.GetVariable("ALLUSERS"))) +
         vars_.GetVariable("REVISIONCODE") + "\\" + vars_.GetVariable("PRODUCTCODE");
}

native::RunPlaces ScriptRun::Places() {
  return {LogBasePath(), product.dataFolder,
          EngineCacheRoot(platform(), vars_, product, IsTrueText(vars_.GetVariable("ALLUSERS"))) +
              vars_.GetVariable("REVISIONCODE") + "\\"};
}

bool ScriptRun::NativeMode() const {
  return AsciiEqualsIgnoreCase(vars_.GetVariable("NATIVE_ENGINE"), "TRUE");
}

void InstallerState::RegisterProperty(const std::string& name, const std::string& value) {
  pendingProperties.emplace_back(name, value);
  parameterList.push_back(LineBreakToNewline(name));
  parameterList.push_back(LineBreakToNewline(value));
}

void ScriptRun::HeaderSweep() {
  // Every statement's rows in the installer package stay off unless the statement runs.
  const bool native = NativeMode();
  for (size_t i = 0; i < script_.StatementCount(); ++i) {
    const std::string header = script_.GetCommandHeader(i, native, true);
    if (!header.empty()) installer.RegisterProperty("A" + header, "FALSE");
  }
}

void ScriptRun::AddPersistentVariable(const std::string& name) {
  for (const std::string& existing : persistentVariables) {
    if (EqualsIgnoreCase(existing, name)) return;
  }
  persistentVariables.push_back(name);
}

bool ScriptRun::Validate() {
  const ValidationResult result = ValidateScript(script_);
  if (!result.passed) {
    validationFailed_ = true;
    exitCode_ = kExitValidationFailed;
    // No box: the author learns why from the trace and from standard error.
    Trace("      < " + result.message + " >");
    const size_t at = result.statement;
    services_.ui.Diagnostic("The setup script cannot run: " + result.message + " (" +
                            script_.SourceFile(at) + ", line " + script_.SourceLineNumber(at) +
                            ", statement \"" + script_.statementNames[at] + "\")");
    return false;
  }
  deferredStates = result.deferredStates;
  return true;
}

void ScriptRun::StartRun() {
  // What the validation pass defined served the check alone.
  vars_.Clear();
  SetThreadVariables(vars_, platform().Time().TickCount64());
  const bool administrator = IsAllUsersAdministrator(platform());
  PreInitialization(vars_, script_.productName, administrator);
  Trace("    <BootStrap>");
  Bootstrap(platform(), script_, services_.facts, vars_, components, product, administrator,
            Selections());
  installer.parameterList = product.parameterList;
  native_->lists().earlierPins = product.shortcutList;
  Trace("    </BootStrap>");
}

std::string ScriptRun::ChooseLanguage() {
  // Without translations in the support files there is no language to choose: LANGUAGE stays
  // empty and nothing is translated.
  FileSystem& files = platform().Files();
  const std::string& support = services_.facts.supportFolder;
  if (support.empty() || !files.FileExists(support + product.productName + ".mtx")) return {};
  std::vector<FileInfo> found;
  files.FindFiles(support + "translations.*", found);
  std::string language;
  bool any = false;
  for (const FileInfo& f : found) {
    // The tables of every language, and the engine messages of one ("shared.translations.X",
    // which the pattern does not find, but a name that holds "shared" is never a language).
    if (f.IsDirectory() || AsciiEqualsIgnoreCase(f.name, "translations.Map") ||
        AsciiEqualsIgnoreCase(f.name, "translations.Original") ||
        f.name.find("shared") != std::string::npos) {
      continue;
    }
    any = true;
    if (AsciiEqualsIgnoreCase(f.name, "translations." + script_.defaultLanguage)) {
      language = script_.defaultLanguage;
    }
  }
  if (!any) return {};
  // A maintenance run speaks the language the installation chose.
  if (IsTrueText(vars_.GetVariable("MAINTENANCE"))) {
    const std::string name(winpath::FileName(services_.facts.exePath));
    std::string bytes;
    if (files.ReadFile(vars_.GetVariable("ENGINECACHE") + name.substr(0, name.rfind('.')) + ".lan",
                       bytes) == kErrorSuccess) {
      const std::vector<std::string> lines = DecodeAnsiLines(platform().Codec(), bytes);
      if (!lines.empty()) language = lines[0];
    }
  }
  return language;
}

void ScriptRun::ApplyCacheOverride(const std::string& folder) {
  FileSystem& files = platform().Files();
  // The folders that have to be made, deepest first: they go again once the run knows the
  // cache (a folder the setup then fills stays).
  std::vector<std::string> made;
  for (std::string f = winpath::RemoveTrailingBackslash(folder);
       !f.empty() && !files.DirectoryExists(f); f = winpath::Parent(f)) {
    made.push_back(f);
    if (winpath::Parent(f) == f) break;
  }
  if (TrimBlanks(folder).empty() || files.CreateDirectories(folder) != kErrorSuccess) {
    vars_.AssignVariable("OVERRIDECACHE", "", "Failed Cache Override");
    appliedOverride_.clear();
    return;
  }
  const std::string applied = winpath::AddTrailingBackslash(folder);
  vars_.AssignVariable("OVERRIDECACHE", applied, "Inject Override Command Line");
  appliedOverride_ = applied;
  Trace("    <BootStrap>");
  Bootstrap(platform(), script_, services_.facts, vars_, components, product,
            IsAllUsersAdministrator(platform()), Selections());
  installer.parameterList = product.parameterList;
  native_->lists().earlierPins = product.shortcutList;
  Trace("    </BootStrap>");
  for (const std::string& f : made)
    files.RemoveDirectory(f);
}

// ---------------------------------------------------------------------------------------------
// Messages and cancellation

std::string ScriptRun::MessageBoxTitle() const {
  if (logo_) return title_;
  return title_.empty() ? "Tovrin Wizard" : title_ + " - Tovrin Wizard";
}

MessageResult ScriptRun::ShowMessage(std::string_view text, MessageIcon icon,
                                     MessageButtons buttons) {
  return Ask(text, MessageBoxTitle(), icon, buttons);
}

MessageResult ScriptRun::Ask(std::string_view text, std::string_view caption, MessageIcon icon,
                             MessageButtons buttons) {
  if (vars_.Silent()) return DefaultButton(buttons);
  // The taskbar shows the setup waiting for the user (or failed) while the box is up.
  if (services_.dialogs)
    services_.dialogs->SetTaskbarPause(true, icon == MessageIcon::Error, false);
  const MessageResult result = services_.ui.MessageBox(text, caption, icon, buttons);
  if (services_.dialogs) services_.dialogs->SetTaskbarPause(false, false, false);
  return result;
}

bool ScriptRun::HandleCancellation(std::string_view source) {
  if (!IsTrueText(vars_.GetVariable("KUVO_IsCancelled"))) return false;
  if (!IsTrueText(vars_.GetVariable("ABORTEDONERROR"))) {
    ShowMessage("Setup cancelled", MessageIcon::Error, MessageButtons::Ok);
  }
  if (IsTrueText(vars_.GetVariable("ABORTONERROR"))) {
    if (services_.abortSteps) services_.abortSteps();
    EndAborted();
    return true;
  }
  vars_.AssignVariable("ABORTEDONERROR", "TRUE", source);
  return false;
}

void ScriptRun::EndAborted() {
  if (exitCode_ == 0) exitCode_ = native_->ChangeFailed() ? kExitInstallFailure : kExitUserExit;
  EndRun();
}

uint32_t RunScript(const CompiledScript& script, TVariableManager& vars,
                   const ScriptServices& services) {
  const CommandTable commands = BuiltCommands();
  ScriptRun run(script, vars, services, commands);
  return run.Run();
}

}  // namespace tovrin
