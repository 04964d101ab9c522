// "tovrin-machine" file verbs: paths, listings, reading and writing files on the machine.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "platform/Clock.h"
#include "platform/RestartOperations.h"
#include "platform/sandbox/MachineDb.h"
#include "tools/machine/Commands.h"

namespace tovrin::machine_tool {

// Every failing verb reports through here, so each failure is one "ERROR:" line on the error
// stream and exit code 1.
int Fail(Context& ctx, const std::string& text) {
  ctx.err << "ERROR: " << text << "\n";
  return 1;
}

// The question is flushed before reading so that it shows even when output is buffered. Blanks and
// case are ignored, so " YES " counts; anything other than y or yes, including an empty line, is
// No.
bool Confirm(Context& ctx, const std::string& question) {
  ctx.out << question << std::flush;
  std::string answer;
  // At end of input a newline is written, so the next output does not continue on the prompt line.
  if (!std::getline(ctx.in, answer)) {
    ctx.out << "\n";
    return false;
  }
  const std::string a = AsciiLower(TrimBlanks(answer));
  return a == "y" || a == "yes";
}

// Both a drive and a separator are required: "C:\x" and "C:/x" are machine paths, while "C:x" and
// "/tmp/x" are host files.
bool IsMachinePath(const std::string& path) {
  return winpath::DriveLetter(path) != 0 && path.size() >= 3 && (path[2] == '\\' || path[2] == '/');
}

namespace {

int FileError(Context& ctx, const std::string& path, WinError err) {
  return Fail(ctx, path + ": " + WinErrorMessage(err));
}

// Five fixed columns in the order directory, read-only, hidden, system, archive; a hidden
// read-only file shows as "-rh--".
std::string AttributeText(uint32_t a) {
  std::string out = "-----";
  if (a & kAttrDirectory) out[0] = 'd';
  if (a & kAttrReadOnly) out[1] = 'r';
  if (a & kAttrHidden) out[2] = 'h';
  if (a & kAttrSystem) out[3] = 's';
  if (a & kAttrArchive) out[4] = 'a';
  return out;
}

std::string TimeText(FileTime t) {
  const CalendarTime c = FileTimeToCalendar(t);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute);
  return buffer;
}

void PrintEntry(Context& ctx, const FileInfo& info) {
  char size[24];
  if (info.IsDirectory()) {
    std::snprintf(size, sizeof size, "%12s", "<DIR>");
  } else {
    // Right-aligned in 12 columns so that sizes line up with "<DIR>"; larger numbers just widen
    // the line, and the 24-byte buffer holds any 64-bit value.
    std::snprintf(size, sizeof size, "%12llu", static_cast<unsigned long long>(info.size));
  }
  ctx.out << AttributeText(info.attributes) << "  " << size << "  " << TimeText(info.lastWriteTime)
          << "  " << info.name << "\n";
}

// Checks for exactly one argument once the verb's own switches have been taken out. On failure the
// error is already reported, so callers only return 1.
bool OneArgument(Context& ctx, const Args& args, const char* verb) {
  if (args.size() == 1) return true;
  Fail(ctx, std::string(verb) + " takes one Windows path");
  return false;
}

}  // namespace

// A machine path is read through the machine's file system and reported with its Windows error
// text; anything else is read in binary as a host file. Either way a failure is reported here, so
// the caller only returns 1.
bool ReadToolFile(Context& ctx, const std::string& path, std::string& contents) {
  if (IsMachinePath(path)) {
    const WinError err = ctx.platform().Files().ReadFile(path, contents);
    if (err != kErrorSuccess) FileError(ctx, path, err);
    return err == kErrorSuccess;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(ctx, path + ": cannot open the file");
    return false;
  }
  contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteToolFile(Context& ctx, const std::string& path, const std::string& contents) {
  if (IsMachinePath(path)) {
    const WinError err = ctx.platform().Files().WriteFile(path, contents);
    if (err != kErrorSuccess) FileError(ctx, path, err);
    return err == kErrorSuccess;
  }
  // The host file is truncated first, and the flush is checked so that a failed write is reported
  // here rather than lost on close.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(contents.data(), static_cast<std::streamsize>(contents.size())) ||
      !out.flush()) {
    Fail(ctx, path + ": cannot write the file");
    return false;
  }
  return true;
}

bool ToolFileExists(Context& ctx, const std::string& path) {
  if (IsMachinePath(path)) return ctx.platform().Files().Exists(path);
  // On the host, existence is tested by opening the file for reading, so an existing file that
  // cannot be read counts as missing.
  return std::ifstream(path).good();
}

int RunPath(Context& ctx, const Args& args) {
  if (!OneArgument(ctx, args, "path")) return 1;
  std::string host;
  const WinError err = ctx.platform().Files().HostPath(args[0], host);
  if (err != kErrorSuccess) return FileError(ctx, args[0], err);
  ctx.out << host << "\n";
  return 0;
}

// With no argument the root of C: is listed. A plain path naming a file prints that one entry; a
// folder is listed through the pattern folder\*; a pattern with wildcards is passed on as given.
int RunLs(Context& ctx, const Args& args) {
  if (args.size() > 1) return Fail(ctx, "ls takes one Windows path");
  FileSystem& fs = ctx.platform().Files();
  const std::string target = args.empty() ? "C:\\" : args[0];
  std::string pattern = target;
  FileInfo info;
  if (!winpath::HasWildcards(target)) {
    const WinError err = fs.GetInfo(target, info);
    if (err != kErrorSuccess) return FileError(ctx, target, err);
    if (!info.IsDirectory()) {
      PrintEntry(ctx, info);
      return 0;
    }
    pattern = winpath::Combine(target, "*");
  }
  std::vector<FileInfo> entries;
  const WinError err = fs.FindFiles(pattern, entries);
  // For a folder given without wildcards, file-not-found from the search is taken as an empty
  // listing (the header with no entries); for a user's own pattern it stays an error.
  if (err != kErrorSuccess && !(err == kErrorFileNotFound && !winpath::HasWildcards(target))) {
    return FileError(ctx, target, err);
  }
  // The header is always a full folder path: for "C:\Windows\*.ini" it is the parent of that
  // pattern's full path.
  const std::string folder =
      winpath::HasWildcards(target) ? winpath::Parent(fs.FullPath(target)) : fs.FullPath(target);
  ctx.out << folder << "\n";
  for (const FileInfo& entry : entries)
    PrintEntry(ctx, entry);
  return 0;
}

int RunMkdir(Context& ctx, const Args& args) {
  if (!OneArgument(ctx, args, "mkdir")) return 1;
  const WinError err = ctx.platform().Files().CreateDirectories(args[0]);
  return err == kErrorSuccess ? 0 : FileError(ctx, args[0], err);
}

int RunWrite(Context& ctx, const Args& args) {
  if (args.empty()) return Fail(ctx, "write takes a Windows path and the text to write");
  std::string text;
  // With only the path, the whole of standard input is written unchanged. With more arguments they
  // are joined by single blanks and one line break is added, so "write C:\a.txt hello world"
  // stores "hello world\n".
  if (args.size() == 1) {
    std::ostringstream all;
    all << ctx.in.rdbuf();
    text = all.str();
  } else {
    for (size_t i = 1; i < args.size(); ++i)
      text += (i > 1 ? " " : "") + args[i];
    text += "\n";
  }
  const WinError err = ctx.platform().Files().WriteFile(args[0], text);
  return err == kErrorSuccess ? 0 : FileError(ctx, args[0], err);
}

int RunCat(Context& ctx, const Args& args) {
  if (!OneArgument(ctx, args, "cat")) return 1;
  std::string contents;
  const WinError err = ctx.platform().Files().ReadFile(args[0], contents);
  if (err != kErrorSuccess) return FileError(ctx, args[0], err);
  // The contents are written raw, with no conversion of encoding or line ends.
  ctx.out << contents;
  return 0;
}

namespace {

// The whole lines of a trace log's bytes (UTF-16LE, CR LF) from offset on, as UTF-8 lines;
// offset moves past them. A line still being written waits for its end.
std::string TraceLines(std::string_view bytes, size_t& offset) {
  // end stays at offset until a whole UTF-16 line feed is found, then marks just past the last
  // one. Stepping by 2 keeps to code-unit boundaries because offset is always even (0 or an
  // earlier end). Example: the bytes a,0,LF,0,b,0 give end 4, and "b" waits for its line break.
  size_t end = offset;
  for (size_t i = offset; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == '\n' && bytes[i + 1] == '\0') end = i + 2;
  }
  std::string_view piece = bytes.substr(offset, end - offset);
  // The byte-order mark can only be at the start of the file, so it is dropped only when reading
  // begins at offset 0.
  if (offset == 0 && piece.substr(0, 2) == "\xFF\xFE") piece.remove_prefix(2);
  offset = end;
  std::string text;
  for (const std::string& line : SplitLines(Utf16LeBytesToUtf8(piece)))
    text.append(line).append("\n");
  return text;
}

}  // namespace

// -f or --follow may stand anywhere among the arguments; what is left must be one path, on the
// machine or on the host.
int RunLog(Context& ctx, const Args& args) {
  bool follow = false;
  Args rest;
  for (const std::string& a : args) {
    if (a == "--follow" || a == "-f") {
      follow = true;
    } else {
      rest.push_back(a);
    }
  }
  if (!OneArgument(ctx, rest, "log")) return 1;
  const std::string& path = rest[0];
  size_t offset = 0;
  std::string bytes;
  if (!follow) {
    if (!ReadToolFile(ctx, path, bytes)) return 1;
    ctx.out << TraceLines(bytes, offset);
    // A last line without its break (a run cut off) is shown too.
    if (offset < bytes.size()) ctx.out << Utf16LeBytesToUtf8(bytes.substr(offset)) << "\n";
    return 0;
  }
  // As the run writes it, until its last line (the run has ended) or until interrupted. A log
  // that is not there yet is waited for: the setup may not have started.
  for (;;) {
    // Each round rereads the whole file. A failed read or a missing file just leaves bytes empty,
    // so the loop keeps waiting instead of failing.
    bytes.clear();
    if (IsMachinePath(path)) {
      ctx.platform().Files().ReadFile(path, bytes);
    } else if (std::ifstream in(path, std::ios::binary); in) {
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (bytes.size() < offset) offset = 0;  // a new run started the log again
    const std::string lines = TraceLines(bytes, offset);
    ctx.out << lines << std::flush;
    // The closing tag is looked for only in the whole lines just printed, so following stops once
    // the run's closing line has been written out in full.
    if (lines.find("</Tovrin>") != std::string::npos) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// /s is matched in any case and in any position. A folder is removed only with /s, and then with
// everything in it.
int RunRm(Context& ctx, const Args& args) {
  bool tree = false;
  Args rest;
  for (const std::string& a : args) {
    if (AsciiLower(a) == "/s") {
      tree = true;
    } else {
      rest.push_back(a);
    }
  }
  if (!OneArgument(ctx, rest, "rm")) return 1;
  FileSystem& fs = ctx.platform().Files();
  const std::string& path = rest[0];
  // If GetAttributes fails, err keeps that error and it is reported below without any attempt to
  // delete.
  uint32_t attrs = 0;
  WinError err = fs.GetAttributes(path, attrs);
  if (err == kErrorSuccess) {
    if (attrs & kAttrDirectory) {
      if (!tree) return Fail(ctx, path + " is a folder: use rm /s to remove it with its contents");
      err = fs.RemoveTree(path);
    } else {
      err = fs.DeleteFile(path);
    }
  }
  return err == kErrorSuccess ? 0 : FileError(ctx, path, err);
}

// Switches are +X or -X, with X one of R, H, S or A in either case, and several may be combined,
// e.g. "+r -h". Without switches the current attributes are only shown.
int RunAttrib(Context& ctx, const Args& args) {
  uint32_t set = 0;
  uint32_t clear = 0;
  Args rest;
  for (const std::string& a : args) {
    if (a.size() == 2 && (a[0] == '+' || a[0] == '-')) {
      uint32_t bit = 0;
      switch (AsciiUpper(a[1])) {
        case 'R':
          bit = kAttrReadOnly;
          break;
        case 'H':
          bit = kAttrHidden;
          break;
        case 'S':
          bit = kAttrSystem;
          break;
        case 'A':
          bit = kAttrArchive;
          break;
        default:
          return Fail(ctx, "attrib: unknown attribute " + a + " (use R, H, S or A)");
      }
      (a[0] == '+' ? set : clear) |= bit;
    } else {
      rest.push_back(a);
    }
  }
  if (!OneArgument(ctx, rest, "attrib")) return 1;
  FileSystem& fs = ctx.platform().Files();
  FileInfo info;
  WinError err = fs.GetInfo(rest[0], info);
  if (err != kErrorSuccess) return FileError(ctx, rest[0], err);
  if (set | clear) {
    // Starts from the settable attributes without the normal flag, adds the set bits, then removes
    // the cleared ones; a letter given as both + and - therefore ends up cleared. Example: an
    // archived file given "+r" becomes read-only and archived.
    const uint32_t attrs = ((info.attributes & kAttrSettable & ~kAttrNormal) | set) & ~clear;
    if ((err = fs.SetAttributes(rest[0], attrs)) != kErrorSuccess) {
      return FileError(ctx, rest[0], err);
    }
    // The attributes are read again so that the printed line shows what the file system stored,
    // not what was asked for.
    if ((err = fs.GetInfo(rest[0], info)) != kErrorSuccess) return FileError(ctx, rest[0], err);
  }
  ctx.out << AttributeText(info.attributes) << "  " << fs.FullPath(rest[0]) << "\n";
  return 0;
}

// Acts out a restart in a fixed order: list the requests, carry out the delayed moves and deletes,
// start the automatic services, list the log-on commands, then drop the requests that were
// handled.
int RunReboot(Context& ctx, const Args& args) {
  if (!args.empty()) return Fail(ctx, "reboot takes no arguments");
  sandbox::SandboxPlatform& platform = ctx.platform();
  sandbox::MachineDb& db = platform.machine().db();
  // The requests this restart carries out; a program run at the log-on may ask for the next.
  int64_t lastRequest = 0;
  {
    sandbox::Statement asked = db.Prepare("SELECT id, requester FROM restart_requests ORDER BY id");
    while (asked.Step()) {
      lastRequest = asked.Int(0);
      ctx.out << "restart asked for by " << asked.Text(1) << "\n";
    }
  }
  const std::vector<RestartOperation> pending = PendingRestartOperations(platform.Reg());
  for (const RestartOperation& op : pending) {
    // An empty target means a delayed delete; otherwise the source is moved to the target.
    ctx.out << (op.target.empty() ? "delete " + op.source
                                  : "move " + op.source + " -> " + op.target)
            << "\n";
  }
  const std::vector<std::string> failed =
      CarryOutRestartOperations(platform.Reg(), platform.Files());
  // Failed operations are reported one per line but do not stop the restart; they only turn the
  // final exit code into 1.
  for (const std::string& f : failed)
    ctx.err << "tovrin-machine: reboot: " << f << "\n";
  // The service manager starts the automatic services before anyone logs on to run RunOnce.
  std::vector<std::string> services;
  if (const WinError err = platform.Services().Restart(services); err != kErrorSuccess) {
    return Fail(ctx, "reboot: services: " + WinErrorMessage(err));
  }
  for (const std::string& name : services)
    ctx.out << "start service " << name << "\n";
  for (const std::string& command : LogonCommands(platform.Reg(), platform.CurrentProcess()))
    ctx.out << "run " << command << "\n";
  // Restarted: what was asked for before is done.
  sandbox::MachineDb::Transaction txn(db, true);
  db.Prepare("DELETE FROM restart_requests WHERE id <= ?1").Bind(1, lastRequest).Run();
  txn.Commit();
  return failed.empty() ? 0 : 1;
}

// Prints the journal in the order it was written. Times are stored as file times and shown to the
// second.
int RunJournal(Context& ctx, const Args& args) {
  if (!args.empty()) return Fail(ctx, "journal takes no arguments");
  sandbox::Statement q =
      ctx.platform().machine().db().Prepare("SELECT time, kind, text FROM journal ORDER BY id");
  while (q.Step()) {
    const CalendarTime t = FileTimeToCalendar(static_cast<uint64_t>(q.Int(0)));
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    ctx.out << when << "  " << q.Text(1) << "  " << q.Text(2) << "\n";
  }
  return 0;
}

int RunProcesses(Context& ctx, const Args& args) {
  if (!args.empty()) return Fail(ctx, "ps takes no arguments");
  char line[32];
  for (const ProcessEntry& p : ctx.platform().RunningProcesses().List()) {
    // The pid is right-aligned in 6 columns. The user name is padded to at least 8 columns and
    // always followed by at least two blanks, so "bob" gets five blanks and "administrator" two.
    std::snprintf(line, sizeof line, "%6u  ", p.pid);
    ctx.out << line
            << (p.user + std::string(std::max<size_t>(8, p.user.size() + 2) - p.user.size(), ' '))
            << p.image << "\n";
  }
  return 0;
}

int RunWindows(Context& ctx, const Args& args) {
  if (!args.empty()) return Fail(ctx, "windows takes no arguments");
  char line[48];
  for (const DesktopWindow& w : ctx.platform().Screen().TopLevelWindows()) {
    // The handle is shown in hex with at least 8 digits, followed by the owning process id
    // right-aligned in 6 columns; 48 bytes leave room for a full 64-bit handle.
    std::snprintf(line, sizeof line, "0x%08llX %6u  ", static_cast<unsigned long long>(w.handle),
                  w.pid);
    ctx.out << line << w.className << "  \"" << w.title << "\"\n";
  }
  return 0;
}

int RunWindow(Context& ctx, const Args& args) {
  if (args.size() != 2) return Fail(ctx, "window takes a class name and a title");
  Desktop& desktop = ctx.platform().Screen();
  const uint64_t handle = desktop.OpenWindow(args[0], args[1]);
  // A zero handle is OpenWindow's failure result.
  if (!handle) return Fail(ctx, "the machine's window table cannot be written");
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(handle));
  // std::endl flushes, so a script watching the output sees the handle before the wait begins.
  ctx.out << "window " << text << " is open; waiting for a program to close it" << std::endl;
  // The stand-in of an application that closes when asked, as most do.
  while (desktop.TakeCloseRequests().empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Any close request ends the wait, whichever window it names; the window closed is the one this
  // verb opened.
  desktop.CloseWindow(handle);
  ctx.out << "window " << text << " closed" << std::endl;
  return 0;
}

}  // namespace tovrin::machine_tool
