/*
 * Implements Process's two non-virtual helpers on its virtual members: expansion looks each name
 * up through GetEnvironmentVariable, and StartProgram goes through Start and the RunningProgram it
 * hands back.
 */
#include "platform/Process.h"

namespace tovrin {

std::string Process::ExpandEnvironmentStrings(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('%', i);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('%', open + 1);
    // A lone or unmatched percent sign ends the scan, and the final append copies the rest as
    // written.
    if (close == std::string_view::npos) break;
    out.append(text, i, open - i);
    std::string value;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    if (!name.empty() && GetEnvironmentVariable(name, value)) {
      out += value;
    } else {
      out.append(text, open, close - open + 1);
    }
    // Scanning resumes after the closing sign, so "%A%B%" with A set to x gives "xB%".
    i = close + 1;
  }
  out.append(text, i, std::string_view::npos);
  return out;
}

}  // namespace tovrin

namespace tovrin {

WinError Process::StartProgram(ProgramStart start, bool wait, uint32_t& exitCode) {
  exitCode = 0;
  start.wait = wait;
  std::unique_ptr<RunningProgram> program;
  if (const WinError err = Start(start, program); err != kErrorSuccess) return err;
  if (wait) program->WaitForEnd();
  exitCode = program->ExitCode();
  return kErrorSuccess;
}

}  // namespace tovrin
