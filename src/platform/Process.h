// The engine's own process, as the machine sees it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/WinError.h"

namespace tovrin {

// A native library loaded into the process.
class Library {
 public:
  virtual ~Library() = default;
  // The address of an exported function, or null.
  virtual void* Symbol(const char* name) = 0;
};

// A lock that one process of the machine holds at a time, known by its name (what a named
// mutex is on Windows). Released when the object goes, or when its process ends however it
// ends.
class MachineLock {
 public:
  virtual ~MachineLock() = default;
};

// A program to start.
struct ProgramStart {
  std::string program;     // Windows path of the executable
  std::string parameters;  // its command line after the program, as Windows passes it
  std::string folder;      // the working folder; empty: the current one
  // The program's whole environment, NAME=VALUE each; none: the starting process's.
  std::optional<std::vector<std::string>> environment;
  // The account it runs as; empty: the caller's. A logon needs the account's password.
  std::string user;
  std::string password;
  std::string domain;
  // Started without the caller's elevation (as the desktop's shell runs).
  bool unelevated = false;
  // Whether the caller waits for its end (its exit code is then read in full, beyond what the
  // host's status carries).
  bool wait = false;
};

// The exit code of a program that still runs (Windows' STILL_ACTIVE).
inline constexpr uint32_t kStillActive = 259;

// A program started on the machine.
class RunningProgram {
 public:
  virtual ~RunningProgram() = default;
  // Waits at most that long for the program to end; true once it has ended.
  virtual bool Wait(std::chrono::milliseconds timeout) = 0;
  // Its exit code once it has ended, kStillActive while it runs.
  virtual uint32_t ExitCode() = 0;
  // Waits for as long as it runs.
  void WaitForEnd() {
    while (!Wait(std::chrono::hours(1))) {
    }
  }
};

// What a plug-in call came to.
enum class PluginOutcome {
  Returned,    // text is its result
  NoResult,    // it answered -1, or is a library that cannot run here: the variables stay
  Failed,      // it crashed (or was ended) in its first call: as NoResult
  FailedLate,  // it crashed (or was ended) while writing its result: no result at all
  NotLoaded,   // the library cannot be loaded, or has no entry
};

struct PluginResult {
  PluginOutcome outcome = PluginOutcome::NoResult;
  std::string text;
};

// A call of a plug-in library's entry, made in a process of its own so that a plug-in that
// crashes or hangs ends only that process.
class PluginCall {
 public:
  virtual ~PluginCall() = default;
  // Makes the call and waits for its end; progress is asked at every report of the plug-in
  // (percent, text) and answers whether to go on. Texts are in the ANSI code page.
  virtual PluginResult Run(
      const std::function<bool(int32_t percent, const std::string& text)>& progress) = 0;
  // Ends the call at once, from any thread: Run returns with what the plug-in had given.
  virtual void Kill() = 0;
};

class Process {
 public:
  virtual ~Process() = default;
  // The Windows path of the running executable (the engine reads its appended script there).
  virtual std::string ExecutablePath() = 0;
  virtual uint32_t ProcessId() = 0;
  // Loads a native library from a path (a Windows path). A missing file gives 126, as
  // Windows' "module not found".
  virtual WinError LoadLibrary(std::string_view path, std::unique_ptr<Library>& library) = 0;

  // Starts a program of the machine; it runs on when the object goes. 2 when the program is
  // not there, 1326 (logon failure) when the account or its password is wrong.
  virtual WinError Start(const ProgramStart& start, std::unique_ptr<RunningProgram>& program) = 0;
  // Starts a program; wait: returns when it has ended, with its exit code (kStillActive for a
  // program that still runs otherwise).
  WinError StartProgram(ProgramStart start, bool wait, uint32_t& exitCode);

  // Prepares a call of the entry "RunTimeExecute" of a plug-in library (a Windows path) with
  // the variables' comma text and the statement's data (ANSI texts). 2 when the library is not
  // there.
  virtual WinError StartPlugin(std::string_view library, std::string variables, std::string data,
                               std::shared_ptr<PluginCall>& call) = 0;

  // Prepares a call of a library's function that takes no arguments and returns a number
  // (DllRegisterServer, ...), made as a plug-in call is: its result text is the number in
  // decimal; NotLoaded when the library cannot be loaded or lacks the function. 2 when the
  // library is not there.
  virtual WinError StartLibraryCall(std::string_view library, const std::string& entry,
                                    std::shared_ptr<PluginCall>& call) = 0;

  // Takes the machine lock of that name when no other process holds it. 183 (already exists)
  // while another process holds it.
  virtual WinError TryMachineLock(std::string_view name, std::unique_ptr<MachineLock>& lock) = 0;

  // A step of a run where tests cut the process off as a kill or a power loss would: when the
  // variable TOVRIN_CUT of the process's environment names the step ("name", or "name#n" for
  // its n-th time), the process ends at once there, without any clean-up. Nothing otherwise.
  virtual void CutPoint(std::string_view step) = 0;

  // Restarts the computer (ExitWindowsEx with EWX_REBOOT): on Windows the programs are then
  // ended; the caller ends its run. by: who asks, for whoever looks at the request.
  virtual WinError RestartComputer(std::string_view by) = 0;

  // Tells the running programs that the environment in the registry changed (Windows broadcasts
  // WM_SETTINGCHANGE "Environment"; new processes read it anyway).
  virtual void BroadcastEnvironmentChange() = 0;

  // A variable of the process's environment, as Windows composed it for the user's session when
  // the process started; false when it is not set. Names ignore case.
  virtual bool GetEnvironmentVariable(std::string_view name, std::string& value) = 0;
  // Every variable of the process's environment, NAME and value, ordered by name ignoring case
  // as Windows keeps its environment block.
  virtual std::vector<std::pair<std::string, std::string>> EnvironmentBlock() = 0;
  // The text with each %NAME% of a set variable replaced by its value; other text, and the
  // references of variables that are not set, stay as written.
  std::string ExpandEnvironmentStrings(std::string_view text);
};

}  // namespace tovrin
