// tovrin-machine: looks into and manages a sandbox Windows machine.
#include <iostream>
#include <optional>
#include <stdexcept>

#include "formats/Text.h"
#include "platform/sandbox/Machine.h"
#include "tools/machine/Commands.h"

namespace {

using namespace tovrin;
using namespace tovrin::machine_tool;

// Printed for the help verbs. It goes to standard error when no arguments were given at all.
constexpr const char* kUsage = R"(usage: tovrin-machine [--machine DIR] VERB ...

The machine is DIR, else $TOVRIN_MACHINE, else $XDG_DATA_HOME/tovrin/machine. It is made
with the default profile (Windows 10 x64) the first time it is used.

Verbs:
  init [--arch x64|x86]          make a new machine (fails when one exists)
  info                           show the machine's profile
  reg query KEY [/v NAME | /ve] [/s]
  reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]
  reg delete KEY [/v NAME | /ve | /va] [/f]
  reg export KEY FILE [/y]
  reg import FILE
                                 as Windows' reg.exe; each takes /reg:32 or /reg:64 (default)
  path WINPATH                   the host path of a Windows path
  ls WINPATH                     list a folder (or files matching a pattern) with attributes
  mkdir WINPATH                  make a folder and its missing parents
  write WINPATH [TEXT...]        write TEXT (or standard input) to a file
  cat WINPATH                    print a file
  log FILE [--follow]            print a setup's trace log (/l=FILE) as text; --follow prints
                                 it as the run writes it, until the run ends
  rm [/s] WINPATH                delete a file, or with /s a folder and all it holds
  attrib [+R|-R|+H|-H|+S|-S|+A|-A]... WINPATH
                                 show or change attributes
  reboot                         restart the machine: carry out the renames and deletes that
                                 wait for it (PendingFileRenameOperations), start the automatic
                                 services, run the RunOnce and Run commands (a setup that asked
                                 to resume starts again) and forget the restarts asked for
  journal                        what the machine recorded: Windows programs started, ...
  ps                             the running processes: Windows' own, setups, the programs
                                 they started
  windows                        the top-level windows, topmost first: handle, process,
                                 class and title (the wizards of running setups, ...)
  window CLASS TITLE             show a window of that class and title, as an application of
                                 the machine would, until a program asks it to close
  shortcut FILE                  what a shell link (.lnk) says: target, arguments, working
                                 folder, icon, run as administrator, taskbar properties
  env                            the system's and the user's environment variables
  products                       the installed products, as the list of programs shows them
  uninstall NAME                 run the uninstall command of the product of that name
  services [NAME]                list the services (name, state, start type, display name,
                                 image path), or show one with its dependencies and account
  services start NAME [ARG...]   start a service, and first the services it depends on
  services stop NAME             stop a service
  services delete NAME           delete a service (a running one goes when it stops)

FILE is a host path, or a path on the machine when it starts with a drive letter (C:\...).
)";

// Only "--arch VALUE" is accepted. A trailing "--arch" with no value falls through to the
// unknown-argument error. The value is compared in lower case, but the error message quotes it as
// typed. ctx.platform() is never called here, so no platform is opened before the machine is made.
int Init(Context& ctx, const std::string& folder, const Args& args) {
  ProcessorArchitecture arch = ProcessorArchitecture::X64;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--arch" && i + 1 < args.size()) {
      const std::string value = AsciiLower(args[++i]);
      if (value == "x86") {
        arch = ProcessorArchitecture::X86;
      } else if (value != "x64") {
        return Fail(ctx, "--arch takes x64 or x86, not \"" + args[i] + "\"");
      }
    } else {
      return Fail(ctx, "init: unknown argument \"" + args[i] + "\"");
    }
  }
  // Any exception thrown by Create reaches the catch in main and is reported through Fail.
  sandbox::Machine::Create(folder, sandbox::MachineProfile::Default(arch));
  ctx.out << "Made a " << (arch == ProcessorArchitecture::X64 ? "64-bit" : "32-bit")
          << " Windows 10 machine in " << folder << "\n";
  return 0;
}

// Calling ctx.platform() constructs the sandbox platform on first use. Everything printed here is
// read from the machine's profile.
int Info(Context& ctx) {
  sandbox::SandboxPlatform& p = ctx.platform();
  const sandbox::MachineProfile& profile = p.machine().profile();
  const WindowsVersion& v = profile.version;
  // The service pack is printed only when it is non-empty, so the build number is not followed by
  // a stray space.
  ctx.out << "Machine:      " << p.machine().folder() << "\n"
          << "Windows:      " << v.productName << " " << v.major << "." << v.minor << " build "
          << v.build << (v.servicePack.empty() ? "" : " " + v.servicePack) << " ("
          << (profile.Is64Bit() ? "x64" : "x86") << ")\n"
          << "Computer:     " << profile.computerName << "\n"
          << "User:         " << profile.domain << "\\" << profile.userName << " ("
          << profile.userSid << ")" << (profile.administrator ? ", administrator" : "")
          << (profile.administrator && profile.elevated ? ", elevated" : "") << "\n"
          << "Code pages:   ANSI " << profile.ansiCodePage << ", OEM " << profile.oemCodePage
          << "\n"
          << "Language:     " << profile.uiLanguage << "\n";
  // Each drive letter is printed with the host folder that DriveRoot gives for it.
  for (const auto& [letter, target] : profile.drives) {
    ctx.out << "Drive " << letter << ":     " << p.machine().DriveRoot(letter) << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args args(argv + 1, argv + argc);
  std::optional<std::string> folder;
  // Only leading --machine/-m options are consumed, and they may repeat; the last folder given
  // wins. Any options after the verb are left for the verb to handle.
  while (!args.empty() && (args[0] == "--machine" || args[0] == "-m")) {
    // A flag with no folder after it stops the program before any machine is touched.
    if (args.size() < 2) {
      std::cerr << "ERROR: " << args[0] << " needs a folder\n";
      return 1;
    }
    folder = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }

  std::unique_ptr<sandbox::SandboxPlatform> platform;
  // The platform accessor starts empty and is filled inside the try, so that errors while finding
  // the default folder are caught.
  Context ctx{std::cin, std::cout, std::cerr, {}};
  try {
    // Without --machine, DefaultFolder decides. The usage text says it falls back to
    // $TOVRIN_MACHINE and then $XDG_DATA_HOME.
    const std::string machineFolder = folder ? *folder : sandbox::Machine::DefaultFolder();
    // The accessor creates the platform only on its first call and returns the same one
    // afterwards. Verbs that never call it, such as init or help, therefore never open a platform.
    // It captures platform and machineFolder by reference.
    ctx.platform = [&]() -> sandbox::SandboxPlatform& {
      if (!platform) {
        sandbox::SandboxOptions options;
        options.machineFolder = machineFolder;
        options.process64Bit = true;  // like a 64-bit reg.exe
        platform = std::make_unique<sandbox::SandboxPlatform>(options);
      }
      return *platform;
    };
    // Bare invocation is treated as a usage error and returns 1. An explicit help request prints
    // to standard output and returns 0.
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h" ||
        args[0] == "/?") {
      (args.empty() ? std::cerr : std::cout) << kUsage;
      return args.empty() ? 1 : 0;
    }
    // Verbs are matched in lower case, so "REG" works like "reg". The unknown-verb message quotes
    // the argument as typed.
    const std::string verb = AsciiLower(args[0]);
    const Args rest(args.begin() + 1, args.end());
    if (verb == "init") return Init(ctx, machineFolder, rest);
    if (verb == "info") return Info(ctx);
    if (verb == "reg") return RunReg(ctx, rest);
    if (verb == "path") return RunPath(ctx, rest);
    // "dir" is accepted as another name for "ls".
    if (verb == "ls" || verb == "dir") return RunLs(ctx, rest);
    if (verb == "mkdir") return RunMkdir(ctx, rest);
    if (verb == "write") return RunWrite(ctx, rest);
    if (verb == "cat") return RunCat(ctx, rest);
    if (verb == "log") return RunLog(ctx, rest);
    if (verb == "rm") return RunRm(ctx, rest);
    if (verb == "attrib") return RunAttrib(ctx, rest);
    if (verb == "reboot") return RunReboot(ctx, rest);
    if (verb == "journal") return RunJournal(ctx, rest);
    if (verb == "ps") return RunProcesses(ctx, rest);
    if (verb == "windows") return RunWindows(ctx, rest);
    if (verb == "window") return RunWindow(ctx, rest);
    if (verb == "shortcut") return RunShortcut(ctx, rest);
    if (verb == "services") return RunServices(ctx, rest);
    if (verb == "env") return RunEnv(ctx, rest);
    if (verb == "products") return RunProducts(ctx, rest);
    if (verb == "uninstall") return RunUninstall(ctx, rest);
    return Fail(ctx, "unknown verb \"" + args[0] + "\"; run \"tovrin-machine help\" for the list");
  } catch (const std::exception& e) {
    return Fail(ctx, e.what());
  }
}
