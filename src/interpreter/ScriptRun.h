// The interpreter: runs the compiled script statement by statement on the main thread, with
// its control structures (If chains, loops, labels, Wizard Loop), the dispatch of every other
// statement to the handler of its command, cancellation and runtime errors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dialogs/DialogService.h"
#include "interpreter/Conditions.h"
#include "native/NativeEngine.h"
#include "platform/EventLoop.h"
#include "platform/Platform.h"
#include "platform/Ui.h"
#include "script/Bootstrap.h"
#include "script/CommandCatalogue.h"
#include "script/CompiledScript.h"
#include "script/ComponentModel.h"
#include "script/ExitCodes.h"
#include "script/PredefinedVariables.h"
#include "script/TraceLog.h"
#include "script/VariableManager.h"

namespace tovrin {

class ScriptRun;

// What the front ends record for a Windows Installer run: the package properties set at run
// time, the parameter list the run receives, and the texts to localise in the package.
struct InstallerState {
  std::vector<std::pair<std::string, std::string>> pendingProperties;
  std::vector<std::string> parameterList;
  std::vector<std::string> shortcutTexts;  // triples: directory property, name, description
  std::vector<std::string> progIdTexts;    // triples: ProgId, new ProgId, description
  // A property for the package: pending, and as two lines of the parameter list.
  void RegisterProperty(const std::string& name, const std::string& value);
};

// One statement as its command handler sees it: its parameters in the forms commands read
// them, and the result-variable convention.
class Statement {
 public:
  Statement(ScriptRun& run, size_t index);
  ScriptRun& run() const { return run_; }
  size_t index() const { return index_; }
  const std::string& name() const;
  const std::string& id() const;
  // The source text of the statement's assignments: its name followed by " Action".
  std::string Source() const { return name() + " Action"; }

  // Parameter k as stored; translated first when it is a translated parameter of the command
  // and a language is active.
  std::string Raw(size_t k) const;
  // Parameter k as stored, never translated.
  std::string Stored(size_t k) const;
  std::string Expanded(size_t k) const;
  std::string Path(size_t k) const;  // ExpandPath
  bool Flag(size_t k) const;         // the truth of the expanded parameter
  // The variable named by parameter k (NAME or $NAME$); "" when the parameter is empty.
  std::string VariableParameter(size_t k) const;
  // Stores a result in the variable named by parameter k: defined under the upper-cased name
  // when missing, then assigned. An empty parameter stores nothing.
  void SetResult(size_t k, std::string_view value, std::string_view source = {}) const;

 private:
  // Parameter k from the store, the statement's place there looked up once.
  std::string FromStore(size_t k) const;

  ScriptRun& run_;
  size_t index_;
  mutable std::optional<int64_t> start_;
};

using CommandHandler = std::function<void(Statement&)>;

// The handlers of the commands, by their place in the command catalogue.
class CommandTable {
 public:
  // Throws std::logic_error for a name the catalogue does not have: every command is a row
  // there first.
  void Register(std::string_view name, CommandHandler handler);
  const CommandHandler* Find(const CommandInfo& command) const;

 private:
  std::vector<CommandHandler> handlers_;
};

// Every command family that exists, registered; the others stay unregistered and a statement
// of theirs is a runtime error ("Command not available: ").
CommandTable BuiltCommands();

// Whether a run carries out statements of this command: a control structure, a statement the
// run handles itself, or a built command. The build tool warns at the others.
bool EngineRunsCommand(const CommandInfo& command);

// What a run needs from the layers beside it. The hooks are optional; each is filled by the
// part of the engine that provides it.
struct ScriptServices {
  ScriptServices(Platform& platform, Ui& ui) : platform(platform), ui(ui) {}
  Platform& platform;
  Ui& ui;
  DialogService* dialogs = nullptr;  // none: Display Dialog is not available
  RunFacts facts;

  // Keeps the user interface responsive during long runs and walks.
  std::function<void()> processMessages;
  // The translation of a translatable parameter (statement identifier, ordinal among the
  // statement's translated parameters, raw text); none: no language is active.
  std::function<std::string(const std::string&, int, const std::string&)> translate;
  // The translation of a Localization Variable's text (variable name as written, raw text).
  std::function<std::string(const std::string&, const std::string&)> translateVariable;
  // Moves the native installation log when NATIVE_LOGGING changes (old value, new value; the
  // hook may clear the new value when the move fails).
  std::function<void(const std::string&, std::string&)> switchNativeLog;
  // Undoes the native changes of the run after a cancellation that ends it.
  std::function<void()> abortSteps;
  // The script's exit steps, run at the end of the run and after a runtime error.
  std::function<void(ScriptRun&)> exitSteps;
  // The checks before the first statement (a second instance of a single-instance setup);
  // false: the run ends at once without running a statement.
  std::function<bool(ScriptRun&)> startChecks;
  // Switches the rows of every statement's installer package entries off before the run;
  // none: the run's own sweep.
  std::function<void(ScriptRun&)> headerSweep;
  // The main thread's event loop; none: the run keeps a headless loop on the platform's clock.
  EventLoop* loop = nullptr;
  // The operations of the native engine's change kinds; none: every change fails.
  const native::ChangeOperations* operations = nullptr;
  // The setup trace log; none: no trace.
  TraceLog* trace = nullptr;
};

class ScriptRun {
 public:
  ScriptRun(const CompiledScript& script, TVariableManager& vars, ScriptServices services,
            const CommandTable& commands);
  ~ScriptRun();

  // Runs the script from its first statement to its end; returns the exit code.
  uint32_t Run();

  const CompiledScript& script() const { return script_; }
  TVariableManager& vars() { return vars_; }
  ScriptServices& services() { return services_; }
  Platform& platform() { return services_.platform; }

  // Ends the run after the current statement, with an exit code.
  void EndRun() { ended_ = true; }
  // A line in the setup trace log.
  void Trace(std::string_view line);
  // Ends the run through its abort path (the rollback has run): unless the script chose an exit
  // code, 1603 when a change failed, 1602 when the user cancelled, as Windows setups report.
  void EndAborted();
  void SetExitCode(uint32_t code) { exitCode_ = code; }
  uint32_t exitCode() const { return exitCode_; }

  // After a worker that can be cancelled has ended: when the user cancelled, tells them (unless
  // silent or already told), and either ends the run (ABORTONERROR true; returns true) or
  // marks ABORTEDONERROR with the source and lets the statement finish (returns false).
  bool HandleCancellation(std::string_view source);
  // A message box with the engine's title, owned by the active dialog; silent runs show
  // nothing and take the box's first button.
  MessageResult ShowMessage(std::string_view text, MessageIcon icon, MessageButtons buttons);
  // The same with a caption of its own (the engine's questions: "Error", "Overwrite").
  MessageResult Ask(std::string_view text, std::string_view caption, MessageIcon icon,
                    MessageButtons buttons);
  std::string MessageBoxTitle() const;

  // Engine settings that commands change.
  int downloadTimeout = 10;  // seconds, from KUVO_TIMEOUT
  Bitness sixtyFourBitMode = Bitness::Win32;
  bool inTray = false;  // the wizard sits in the notification area ("System Tray")
  // The text file that Read from Text File goes through, one line a statement: the path it was
  // opened under, its lines (as the file's bytes) and the next one to give.
  struct TextReader {
    bool open = false;
    std::string path;
    std::vector<std::string> lines;
    size_t next = 0;
  };
  TextReader textReader;
  std::vector<std::string> persistentVariables;
  void AddPersistentVariable(const std::string& name);
  // The state of the run that commands share.
  ComponentModel components;
  ProductState product;
  RandomGenerator random;
  // The engine cache of this build was removed by an uninstall during the run.
  bool cacheRemoved = false;
  // Per statement: "SKIP", or for a statement that queues a system change "FALSE" until it has
  // run ("TRUE").
  std::vector<std::string> deferredStates;
  // The script failed the validation pass: the process ends at once with kExitValidationFailed,
  // without its clean-up.
  bool validationFailed() const { return validationFailed_; }
  SelectionContext Selections() { return {vars_, persistentVariables, sixtyFourBitMode}; }

  // The front ends' record for a Windows Installer run.
  InstallerState installer;
  native::NativeEngine& native() { return *native_; }
  EventLoop& loop() { return *loop_; }
  // Whether the native engine carries out the system changes (NATIVE_ENGINE).
  bool NativeMode() const;
  // Registers every statement's package switch as off (before the first statement).
  void HeaderSweep();
  // Where the installation logs of this installation lie (a path without extension).
  std::string LogBasePath();
  // Where the native engine keeps and finds things, as the script's state says now.
  native::RunPlaces Places();

  // Called before each statement is dispatched (tests follow the run with it).
  std::function<void(size_t)> onStatement;

 private:
  enum class Skip { None, ToBranch, ToEnd };
  struct ForEachState {
    std::string variable;
    std::string remaining;
    std::string separator;
  };

  bool Validate();
  void StartRun();
  // The language of the run: the script's own when the support files translate it, the one an
  // installation chose for its maintenance runs; empty without translations.
  std::string ChooseLanguage();
  // OVERRIDECACHE names another engine cache root: made when missing, then the run's view of
  // the installation is worked out again there; a folder that cannot be made clears it.
  void ApplyCacheOverride(const std::string& folder);
  void BuildTables();
  void Housekeeping();
  void RunSkip();
  bool Fetch();
  bool Navigate();
  void FinishNavigation(size_t end);
  void CopyCancelState();
  void PublishProgress();
  // Looks up each statement's command and what carries it out, once, when the run is made.
  void BuildDispatch();
  void Dispatch();
  void RuntimeError(const std::string& message);
  int64_t ProgressValue() const;

  // The command of statement i, as the catalogue has it (a name it does not know: an empty one).
  const CommandInfo& CommandAt(size_t i) const { return *statementCommands_[i]; }
  BlockRole RoleAt(size_t i) const { return statementCommands_[i]->block; }
  bool Is(size_t i, const CommandInfo* command) const { return statementCommands_[i] == command; }

  // Control flow.
  void IfStatement(bool isElseIf);
  void ElseStatement();
  void EndStatement();
  void WhileStatement();
  void WendStatement();
  void UntilStatement();
  void ForEachStatement();
  void BreakStatement();
  void ContinueStatement();
  void WizardLoopStatement();
  void GoToLabel();
  void TerminateWithExitCode();
  void DisplayDialog();
  void HideDialog();
  size_t Partner(size_t statement) const;
  ForEachState* FindForEach(std::string_view variable);
  void RemoveForEach(std::string_view variable);

  const CompiledScript& script_;
  TVariableManager& vars_;
  ScriptServices services_;
  const CommandTable& commands_;
  // Each statement's command, looked up once when the run is made.
  std::vector<const CommandInfo*> statementCommands_;
  // The statements the loop carries out itself (control flow, dialogs), by catalogue place:
  // false when it does not (a dialog without a dialog runtime).
  using ControlStatement = bool (*)(ScriptRun&);
  std::vector<ControlStatement> control_;
  static const std::vector<std::pair<const char*, ControlStatement>>& ControlStatements();
  friend bool EngineRunsCommand(const CommandInfo& command);

  size_t count_ = 0;
  size_t pc_ = 0;
  size_t current_ = 0;
  bool ended_ = false;
  uint32_t exitCode_ = 0;
  bool validationFailed_ = false;

  int openIf_ = 0;
  Skip skip_ = Skip::None;
  bool landedOnEnd_ = false;
  bool arrivedBySkip_ = false;
  bool arrivedByNavigation_ = false;

  bool navigating_ = false;
  int direction_ = 0;
  int dialogCount_ = 0;
  int dialogIndex_ = 0;
  size_t navLoop_ = 0;
  size_t navPosition_ = 0;
  std::string rememberedDialog_;
  std::string lastShownDialog_;
  std::string lastDialogResult_;

  std::vector<std::string> loopStack_;
  std::vector<ForEachState> forEach_;
  std::unordered_map<std::string, size_t> labels_;
  // Per statement: the matching loop head or closer, the innermost enclosing loop head, and the
  // End of a Wizard Loop; -1 where there is none.
  std::vector<int64_t> partner_;
  std::vector<int64_t> enclosingLoop_;
  std::vector<int64_t> wizardEnd_;

  std::unique_ptr<HeadlessEventLoop> ownLoop_;
  EventLoop* loop_ = nullptr;
  EventLoop::TimerId closeWatch_ = 0;  // looks for requests to close the wizard's windows
  class Reports;
  std::unique_ptr<Reports> reports_;  // before the engine, which reports to it
  std::unique_ptr<native::NativeEngine> native_;

  uint64_t lastPump_ = 0;
  std::string lastProgressText_;
  int64_t lastProgress_ = -1;
  bool progressReported_ = false;
  std::string title_;
  bool logo_ = false;
  std::string appliedOverride_;
  // What the variables kept before every statement were last made of, and what they were set
  // to: they are made again only when one of these changed (or the script changed them).
  struct Kept {
    std::vector<std::string> inputs;
    std::vector<std::string> values;
  };
  Kept keptCache_;
  Kept keptClock_;
  // When the housekeeping last ran all through; ~0: never.
  uint64_t keptVersion_ = ~uint64_t{0};
  uint64_t keptRegistry_ = 0;
  uint64_t keptSecond_ = 0;
};

// Runs a script with the commands that are built; returns the exit code.
uint32_t RunScript(const CompiledScript& script, TVariableManager& vars,
                   const ScriptServices& services);

}  // namespace tovrin
