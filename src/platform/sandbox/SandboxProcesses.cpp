#include "platform/sandbox/SandboxProcesses.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "formats/WinPath.h"

namespace tovrin::sandbox {
namespace {

// Windows' own processes, as every Windows 10 runs them; they have ids below those the table
// gives out.
struct StandardProcess {
  uint32_t pid;
  const char* file;  // in the system folder; "System" has none
  bool user;         // runs as the user (at medium integrity) rather than as SYSTEM
};
constexpr StandardProcess kStandard[] = {
    {4, "System", false},         {356, "smss.exe", false},
    {468, "csrss.exe", false},    {544, "wininit.exe", false},
    {556, "csrss.exe", false},    {620, "winlogon.exe", false},
    {684, "services.exe", false}, {704, "lsass.exe", false},
    {812, "svchost.exe", false},  {900, "fontdrvhost.exe", false},
    {964, "dwm.exe", false},      {1236, "svchost.exe", false},
    {3412, "sihost.exe", true},   {3512, "taskhostw.exe", true},
    {3868, "explorer.exe", true}, {4120, "ctfmon.exe", true},
};
constexpr uint32_t kFirstProgramId = 5000;

// The start time of a host process (clock ticks since boot), or -1 when it has ended: gone, or
// a zombie whose parent has not reaped it yet.
int64_t HostStartTime(int hostPid) {
  std::ifstream in("/proc/" + std::to_string(hostPid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") return -1;
  std::string field;
  for (int i = 0; i < 18 && fields >> field; ++i) {
  }
  int64_t start = -1;
  fields >> start;
  return start;
}

// A program's windows go with it, however it ended.
void DropOrphanWindows(MachineDb& db) {
  db.Prepare("DELETE FROM windows WHERE pid NOT IN (SELECT pid FROM processes)").Run();
}

}  // namespace

SandboxProcesses::SandboxProcesses(Machine& machine, const SystemInfo& system, Clock& clock,
                                   const std::string& image)
    : machine_(machine), system_(system), clock_(clock) {
  self_ = Add(static_cast<int>(getpid()), image);
}

SandboxProcesses::~SandboxProcesses() {
  try {
    Remove(self_, static_cast<int>(getpid()));
  } catch (const std::exception&) {
    // The row goes at the next look of another process, which finds the host process gone.
  }
}

uint32_t SandboxProcesses::Add(int hostPid, const std::string& image) {
  MachineDb& db = machine_.db();
  MachineDb::Transaction txn(db, true);
  Statement next = db.Prepare("SELECT IFNULL(MAX(pid) + 4, ?1) FROM processes");
  next.Bind(1, static_cast<int64_t>(kFirstProgramId));
  next.Step();
  const int64_t pid = std::max<int64_t>(next.Int(0), kFirstProgramId);
  db.Prepare(
        "INSERT INTO processes(pid, image, user, host_pid, host_start, started) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
      .Bind(1, pid)
      .Bind(2, image)
      .Bind(3, system_.UserName())
      .Bind(4, static_cast<int64_t>(hostPid))
      .Bind(5, HostStartTime(hostPid))
      .Bind(6, static_cast<int64_t>(clock_.Now()))
      .Run();
  txn.Commit();
  return static_cast<uint32_t>(pid);
}

void SandboxProcesses::Remove(uint32_t pid, int hostPid) {
  MachineDb& db = machine_.db();
  MachineDb::Transaction txn(db, true);
  db.Prepare("DELETE FROM processes WHERE pid = ?1 AND host_pid = ?2")
      .Bind(1, static_cast<int64_t>(pid))
      .Bind(2, static_cast<int64_t>(hostPid))
      .Run();
  DropOrphanWindows(db);
  txn.Commit();
}

void SandboxProcesses::Prune() {
  MachineDb& db = machine_.db();
  MachineDb::Transaction txn(db, true);
  std::vector<int64_t> ended;
  {
    Statement rows = db.Prepare("SELECT pid, host_pid, host_start FROM processes");
    while (rows.Step()) {
      const int64_t start = HostStartTime(static_cast<int>(rows.Int(1)));
      if (start < 0 || start != rows.Int(2)) ended.push_back(rows.Int(0));
    }
  }
  for (const int64_t pid : ended)
    db.Prepare("DELETE FROM processes WHERE pid = ?1").Bind(1, pid).Run();
  DropOrphanWindows(db);
  txn.Commit();
}

std::vector<ProcessEntry> SandboxProcesses::List() {
  std::vector<ProcessEntry> out;
  const std::string system = system_.KnownFolderPath(KnownFolder::System);
  for (const StandardProcess& p : kStandard) {
    const bool kernel = std::string_view(p.file) == "System";
    // The shell lives in the Windows folder itself.
    const bool shell = std::string_view(p.file) == "explorer.exe";
    out.push_back({p.pid,
                   kernel  ? p.file
                   : shell ? winpath::Combine(system_.KnownFolderPath(KnownFolder::Windows), p.file)
                           : winpath::Combine(system, p.file),
                   p.user ? system_.UserName() : "SYSTEM", true});
  }
  // A table that cannot be read lists Windows' own processes alone.
  GuardedByDb(kErrorSuccess, [&] {
    Prune();
    MachineDb& db = machine_.db();
    MachineDb::Transaction txn(db, false);
    Statement rows = db.Prepare("SELECT pid, image, user FROM processes ORDER BY pid");
    while (rows.Step())
      out.push_back({static_cast<uint32_t>(rows.Int(0)), rows.Text(1), rows.Text(2), false});
    return kErrorSuccess;
  });
  return out;
}

WinError SandboxProcesses::Terminate(uint32_t pid) {
  for (const StandardProcess& p : kStandard) {
    if (p.pid == pid) return kErrorAccessDenied;
  }
  return GuardedByDb(kErrorIoDevice, [&] { return TerminateProgram(pid); });
}

WinError SandboxProcesses::TerminateProgram(uint32_t pid) {
  Prune();
  MachineDb& db = machine_.db();
  int hostPid = 0;
  int64_t started = -1;
  {
    MachineDb::Transaction txn(db, false);
    Statement row = db.Prepare("SELECT host_pid, host_start FROM processes WHERE pid = ?1");
    row.Bind(1, static_cast<int64_t>(pid));
    if (!row.Step()) return kErrorInvalidParameter;
    hostPid = static_cast<int>(row.Int(0));
    started = row.Int(1);
  }
  // Only the very process the row was made for: a reused id belongs to another.
  if (hostPid <= 0 || HostStartTime(hostPid) != started) {
    Remove(pid, hostPid);
    return kErrorInvalidParameter;
  }
  // Whoever started it reaps it.
  if (kill(hostPid, SIGKILL) != 0 && errno != ESRCH) return kErrorAccessDenied;
  Remove(pid, hostPid);
  return kErrorSuccess;
}

}  // namespace tovrin::sandbox
