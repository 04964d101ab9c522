// The kill sweep: a product of many files, registry values (one of them replacing a value that
// was there), a search-path entry, an environment variable, INI entries and shortcuts is
// installed, repaired and uninstalled, and each run is killed (SIGKILL) at one point: after a
// delay, or at one of its steps. Then what a user would run next runs, and at the end the
// product's uninstall: the machine must be as it was before the product, with nothing left
// over and nothing of the machine's own gone, and the product must always be uninstallable.
//
// SOAK_POINTS (default 8) sets how many kill points are tried, spread over the three runs;
// SOAK_FILES (default 200) the product's number of files; SOAK_SEED the delays' seed. `make soak`
// runs a hundred points of a 2,000-file product and prints the table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/sandbox/SandboxPlatform.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::Differences;
using test::ReadHostFile;
using test::WriteHostFile;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// The product: its source, with files, values, environment, INI entries and shortcuts.
std::string ProductSource(int values) {
  std::ostringstream s;
  s << "setup \"Soak Product\"\n"
       "product-code {50A10000-0000-4000-8000-000000000050}\n"
       "output setup\n"
       "Set Variable NATIVE_ENGINE TRUE\n"
       "If MAINTENANCE equals TRUE\n"
       "  If REMOVE equals TRUE\n"
       "    Apply Changes result=RESULT install=FALSE uninstall=TRUE\n"
       "    If RESULT not equals COMPLETE\n      Terminate with Exit Code 1603\n    End\n"
       "    Terminate with Exit Code 0\n"
       "  End\n"
       "End\n"
       "Set Variable DELAYUNTIL_APPLYCHANGES TRUE\n"
       "Install Files targetFolder=\"C:\\Soak\\\" from files/**\n";
  for (int i = 0; i < values; ++i) {
    s << "Write Registry removal=0 root=2 key=\"Software\\Soak\\Values\" value=V" << i
      << " data=" << i << " string=TRUE\n";
  }
  s << "Write Registry removal=0 root=2 key=\"Software\\Soak\" value=Replaced data=product "
       "string=TRUE\n"
       "Set Environment variable=Path text=\";C:\\Soak\\bin\" mode=0 position=1 undoable=TRUE "
       "systemWide=TRUE\n"
       "Set Environment variable=SOAK_HOME text=\"C:\\Soak\" mode=0 position=2 undoable=TRUE "
       "systemWide=TRUE\n"
       "Edit INI File folder=\"C:\\Soak\" file=soak.ini action=0 section=Main key=Home "
       "value=\"C:\\Soak\"\n"
       "Edit INI File folder=\"C:\\Windows\" file=shared.ini action=3 section=Products "
       "key=List value=Soak\n"
       "Get Folder Location PROGRAMS 14 TRUE\n";
  for (int i = 0; i < 5; ++i) {
    s << "Create Shortcut target=\"C:\\Soak\\bin\\tool" << i << ".exe\" name=\"Soak Tool " << i
      << "\" folder=\"$PROGRAMS$Soak\" description=\"Tool " << i << "\"\n";
  }
  s << "Apply Changes result=RESULT install=TRUE uninstall=FALSE\n"
       "If RESULT not equals COMPLETE\n  Terminate with Exit Code 1603\nEnd\n";
  return s.str();
}

enum class Phase { Install, Repair, Uninstall };
const char* Name(Phase p) {
  return p == Phase::Install ? "install" : p == Phase::Repair ? "repair" : "uninstall";
}

struct Point {
  Phase phase;
  std::string cut;  // a step (TOVRIN_CUT), or empty for a delay
  int delayMs = 0;
  std::string Describe() const {
    return std::string(Name(phase)) + " " +
           (cut.empty() ? "after " + std::to_string(delayMs) + " ms" : "at " + cut);
  }
};

class SoakTest : public ::testing::Test {
 protected:
  SoakTest() {
    const int files = Setting("SOAK_FILES", 200);
    for (int i = 0; i < files; ++i) {
      WriteHostFile(
          dir_.Sub("src/files/" + std::string(i % 10 == 0 ? "bin" : "d" + std::to_string(i % 7)) +
                   "/f" + std::to_string(i) + ".txt"),
          std::string(256 + i % 1024, 'x'));
    }
    WriteHostFile(dir_.Sub("src/setup.tvs"), ProductSource(50));
    const std::string build = std::string("'") + TOVRIN_BUILD + "' '" + dir_.Sub("src/setup.tvs") +
                              "' -o '" + dir_.Sub("out") + "' >/dev/null";
    EXPECT_EQ(std::system(build.c_str()), 0);
    // The machine before the product: with the value the product replaces and an INI file it
    // adds to, both of the machine's own.
    {
      sandbox::SandboxOptions options;
      options.machineFolder = dir_.Sub("clean");
      sandbox::SandboxPlatform machine(options);
      machine.Reg().WriteValue(RegRoot::LocalMachine, "Software\\Soak", "Replaced",
                               RegValue::String("the machine's"), RegView::View32);
      machine.Files().WriteFile("C:\\Windows\\shared.ini", "[Products]\r\nList=Other\r\n");
    }
    clean_ = SnapshotOf("clean");
  }

  std::set<std::string> SnapshotOf(const std::string& machine) {
    sandbox::SandboxOptions options;
    options.machineFolder = dir_.Sub(machine);
    sandbox::SandboxPlatform platform(options);
    return test::Snapshot(platform);
  }
  void FreshMachine() {
    fs::remove_all(dir_.Sub("machine"));
    fs::copy(dir_.Sub("clean"), dir_.Sub("machine"), fs::copy_options::recursive);
  }
  // Runs a program of the machine silently: its exit status as a host parent sees it (killed:
  // 128 + the signal).
  int Run(const std::string& program, const std::string& arguments, const std::string& cut = {},
          int killAfterMs = 0) {
    const pid_t child = fork();
    if (child == 0) {
      setenv("TOVRIN_MACHINE", dir_.Sub("machine").c_str(), 1);
      if (!cut.empty()) setenv("TOVRIN_CUT", cut.c_str(), 1);
      const int err = open(dir_.Sub("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      std::vector<std::string> args = {program};
      std::istringstream words(arguments);
      for (std::string w; words >> w;)
        args.push_back(w);
      std::vector<char*> argv;
      for (std::string& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (killAfterMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The uninstall command of the list of programs, as a program and its arguments; empty when
  // the product is not listed.
  std::pair<std::string, std::string> UninstallCommand() {
    sandbox::SandboxOptions options;
    options.machineFolder = dir_.Sub("machine");
    sandbox::SandboxPlatform machine(options);
    RegValue value;
    if (machine.Reg().ReadValue(RegRoot::LocalMachine,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Soak "
                                "Product",
                                "UninstallString", value, RegView::View32) != kErrorSuccess) {
      return {};
    }
    const std::string command = value.AsString();
    const size_t close = command.find('"', 1);
    std::string host;
    machine.Files().NativePath(command.substr(1, close - 1), host);
    return {host, command.substr(close + 1)};
  }
  int Uninstall(const std::string& cut = {}, int killAfterMs = 0) {
    const auto [program, arguments] = UninstallCommand();
    if (program.empty()) return -1;
    return Run(program, "/s " + arguments, cut, killAfterMs);
  }
  std::string Setup() const { return dir_.Sub("out/setup"); }

  // How long each run takes uncut, to spread the delays over it.
  int Duration(Phase phase) {
    FreshMachine();
    if (phase != Phase::Install) Run(Setup(), "/s");
    const auto start = std::chrono::steady_clock::now();
    if (phase == Phase::Uninstall) {
      Uninstall();
    } else {
      Run(Setup(), "/s");
    }
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
  }

  // One kill point: what it left wrong, empty when nothing.
  // A delay the run finished within (a busy machine ran it faster than measured) is halved
  // until the run is cut off; p tells the delay that cut it.
  std::string Try(Point& p) {
    std::string problems;
    const auto problem = [&](const std::string& what) {
      problems += (problems.empty() ? "" : "; ") + what;
    };
    int killed = 0;
    for (int tries = 0; tries < 5; ++tries) {
      FreshMachine();
      if (p.phase != Phase::Install && Run(Setup(), "/s") != 0) return "the install failed";
      killed = p.phase == Phase::Uninstall ? Uninstall(p.cut, p.delayMs)
                                           : Run(Setup(), "/s", p.cut, p.delayMs);
      if (killed != 0 || !p.cut.empty() || p.delayMs <= 5) break;
      p.delayMs /= 2;
    }
    if (killed != 128 + SIGKILL) return "not cut off (" + std::to_string(killed) + ")";
    // What a user runs next: the same setup again, or the uninstall still listed.
    if (p.phase == Phase::Uninstall) {
      const int again = Uninstall();
      if (again > 0) {
        problem("its uninstall ends with " + std::to_string(again) + ": " +
                ReadHostFile(dir_.Sub("err")).substr(0, 300));
      }
      // Nothing of the product stays where the user looks (the files, values, shortcuts).
      const std::string left = Differences(clean_, SnapshotOf("machine"));
      for (const char* mark : {"C:\\Soak", "Software\\Soak\\Values", "SOAK_HOME", "Soak Tool"}) {
        if (left.find(mark) != std::string::npos) {
          problem(std::string("the uninstall left ") + mark);
          break;
        }
      }
    }
    const int rerun = Run(Setup(), "/s");
    if (rerun != 0) {
      problem("the setup run again ends with " + std::to_string(rerun) + ": " +
              ReadHostFile(dir_.Sub("err")).substr(0, 300));
    }
    const int removed = Uninstall();
    if (removed != 0) problem("cannot be uninstalled (" + std::to_string(removed) + ")");
    if (!UninstallCommand().first.empty()) problem("still listed");
    const std::string left = Differences(clean_, SnapshotOf("machine"));
    size_t orphans = 0, overDeleted = 0;
    std::istringstream lines(left);
    for (std::string line; std::getline(lines, line);)
      (line[0] == '+' ? orphans : overDeleted)++;
    if (orphans) problem(std::to_string(orphans) + " left over");
    if (overDeleted) problem(std::to_string(overDeleted) + " of the machine's gone");
    if (!problems.empty() && std::getenv("SOAK_VERBOSE")) std::cerr << left;
    return problems;
  }

  test::TempDir dir_;
  std::set<std::string> clean_;
};

TEST_F(SoakTest, NoKillLeavesAnOrphanAnOverDeletionOrAProductThatCannotBeUninstalled) {
  const int wanted = Setting("SOAK_POINTS", 8);
  std::mt19937 random(static_cast<unsigned>(Setting("SOAK_SEED", 1)));
  const struct {
    Phase phase;
    std::vector<std::string> steps;
  } plans[] = {
      {Phase::Install,
       {"recorded#1", "placed#1", "placed#7", "recorded#40", "change#1", "change#30", "change#61",
        "cached", "folded", "registered"}},
      {Phase::Repair, {"recorded#1", "change#1", "change#20", "cached", "folded", "registered"}},
      {Phase::Uninstall,
       {"undone#1", "undone#10", "undone#100", "undone#150", "unregistered", "used-up"}},
  };
  // A share of the points at the steps, the rest after delays spread over each run.
  std::vector<Point> points;
  for (const auto& plan : plans) {
    const int share = std::max(1, (wanted + 2) / 3);
    const int steps = std::min<int>(static_cast<int>(plan.steps.size()), (share + 1) / 2);
    for (int i = 0; i < steps; ++i) {
      points.push_back(
          {plan.phase,
           plan.steps[static_cast<size_t>(i) * plan.steps.size() / static_cast<size_t>(steps)]});
    }
    const int delays = share - steps;
    if (delays <= 0) continue;
    const int duration = Duration(plan.phase);
    std::uniform_int_distribution<int> at(5, std::max(6, duration * 9 / 10));
    for (int i = 0; i < delays; ++i)
      points.push_back({plan.phase, "", at(random)});
  }
  // SOAK_ONLY="uninstall:undone#3,install:+40": exactly these points (a step, or "+" a delay).
  if (const char* only = std::getenv("SOAK_ONLY"); only && *only) {
    points.clear();
    std::istringstream list(only);
    for (std::string item; std::getline(list, item, ',');) {
      const size_t colon = item.find(':');
      const std::string phase = item.substr(0, colon);
      const std::string what = item.substr(colon + 1);
      Point p{phase == "install"  ? Phase::Install
              : phase == "repair" ? Phase::Repair
                                  : Phase::Uninstall,
              "", 0};
      if (!what.empty() && what[0] == '+') {
        p.delayMs = std::atoi(what.c_str() + 1);
      } else {
        p.cut = what;
      }
      points.push_back(p);
    }
  }
  std::ostringstream table;
  table << "| Run | Killed | Problems |\n|---|---|---|\n";
  size_t bad = 0;
  for (Point& p : points) {
    const std::string problems = Try(p);
    if (!problems.empty()) ++bad;
    table << "| " << Name(p.phase) << " | "
          << (p.cut.empty() ? "after " + std::to_string(p.delayMs) + " ms" : "at " + p.cut) << " | "
          << (problems.empty() ? "none" : problems) << " |\n";
    EXPECT_EQ(problems, "") << p.Describe();
  }
  std::cout << table.str() << points.size() << " kill points, " << bad << " with problems\n";
}

}  // namespace
}  // namespace tovrin
