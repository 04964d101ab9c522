// The engine's command line: switches, path options and NAME=VALUE assignments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

struct CommandLine {
  std::string text;                    // the raw command line without the program: CMDLINE
  std::vector<std::string> arguments;  // without the program
  bool silent = false;                 // "/s", "/qn"
  bool update = false;                 // "/update", "/updatesetup": no start-up windows
  std::string groupPolicyPath;         // "/g="
  std::string packagePath;             // "/m="
  std::string traceLogPath;            // "/l=" or "-l="
  std::string patchSource;             // "/p=" or "-p="
  // The NAME=VALUE arguments: upper-cased name, value, name, value, ...
  std::vector<std::string> assignments;
};

// Splits a command line as the engine does: blanks and control characters separate
// arguments outside double quotes; a double quote switches quoting and is dropped.
std::vector<std::string> SplitArguments(std::string_view raw);

// Reads a raw Windows command line (program path first).
CommandLine ParseCommandLine(std::string_view raw);

// The raw Windows command line of a program started with these arguments, as a host process
// receives them: the program in quotes, each argument with a blank (or empty) in quotes.
// Double quotes inside an argument cannot pass this command line and are dropped.
std::string BuildRawCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace tovrin
