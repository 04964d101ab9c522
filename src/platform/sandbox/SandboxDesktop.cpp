/*
 * Keeps the top-level windows of a sandbox machine as rows of the machine database's windows
 * table, with handle, owning pid, class, title, z order and a count of close requests. The shell's
 * two windows are fixed constants that never enter the table. A program records each window it
 * opens in own_, and only those windows can be retitled, raised or closed through it. Other
 * programs ask for a close with PostClose, which adds one to the row's count. The owner drains its
 * counts with TakeCloseRequests, and the destructor deletes every window still in own_.
 */
#include "platform/sandbox/SandboxDesktop.h"

#include "platform/sandbox/MachineDb.h"

namespace tovrin::sandbox {
namespace {

// The shell's windows, which every desktop has below the programs' windows: the taskbar and
// the desktop itself. They belong to explorer.exe.
constexpr uint32_t kShellPid = 3868;
// TopLevelWindows lists these last, and PostClose accepts their handles without touching the
// database.
const DesktopWindow kShellWindows[] = {
    {0x10010, kShellPid, "Shell_TrayWnd", ""},
    {0x10014, kShellPid, "Progman", "Program Manager"},
};
// Window handles the programs' windows get: even numbers above the shell's, as Windows gives.
constexpr int64_t kFirstHandle = 0x20010;

// The database changes of the desktop: a failure leaves the desktop as it was, and the program
// runs on (a window is a courtesy to other programs, not a part of the setup's work).
template <typename Fn>
void Quietly(Fn&& fn) {
  (void)GuardedByDb(kErrorSuccess, [&] {
    // fn returns nothing, so every pass through it reports success. The guard's result is dropped
    // in any case, so a caller learns of a failure only from its captured outputs keeping their
    // starting values: an empty list, false or 0.
    fn();
    return kErrorSuccess;
  });
}

}  // namespace

SandboxDesktop::SandboxDesktop(Machine& machine, SandboxProcesses& processes)
    : machine_(machine), processes_(processes) {}

SandboxDesktop::~SandboxDesktop() {
  // The loop walks a copy because CloseWindow erases from own_; walking own_ itself would
  // invalidate the iterator.
  for (const uint64_t handle : std::set<uint64_t>(own_))
    CloseWindow(handle);
}

std::vector<DesktopWindow> SandboxDesktop::TopLevelWindows() {
  std::vector<DesktopWindow> out;
  Quietly([&] {
    processes_.Prune();
    MachineDb& db = machine_.db();
    // The transaction is read-only (false), so nothing is committed.
    MachineDb::Transaction txn(db, false);
    Statement rows =
        db.Prepare("SELECT handle, pid, class, title FROM windows ORDER BY z DESC, handle DESC");
    while (rows.Step()) {
      out.push_back({static_cast<uint64_t>(rows.Int(0)), static_cast<uint32_t>(rows.Int(1)),
                     rows.Text(2), rows.Text(3)});
    }
  });
  // This also runs when the query failed, so the list always ends with the two shell windows.
  out.insert(out.end(), std::begin(kShellWindows), std::end(kShellWindows));
  return out;
}

bool SandboxDesktop::PostClose(uint64_t handle) {
  for (const DesktopWindow& w : kShellWindows) {
    if (w.handle == handle) return true;
  }
  bool found = false;
  Quietly([&] {
    MachineDb& db = machine_.db();
    MachineDb::Transaction txn(db, true);
    {
      Statement row = db.Prepare("SELECT 1 FROM windows WHERE handle = ?1");
      row.Bind(1, static_cast<int64_t>(handle));
      // The inner scope ends this statement before the update runs in the same transaction.
      found = row.Step();
    }
    // An unknown handle leaves without a commit and returns false.
    if (!found) return;
    // Counts add up, so a window posted twice is handed to its owner twice by TakeCloseRequests.
    db.Prepare("UPDATE windows SET close_requests = close_requests + 1 WHERE handle = ?1")
        .Bind(1, static_cast<int64_t>(handle))
        .Run();
    txn.Commit();
  });
  return found;
}

uint64_t SandboxDesktop::OpenWindow(std::string_view className, std::string_view title) {
  uint64_t handle = 0;
  Quietly([&] {
    MachineDb& db = machine_.db();
    MachineDb::Transaction txn(db, true);
    Statement next =
        db.Prepare("SELECT IFNULL(MAX(handle) + 2, ?1), IFNULL(MAX(z) + 1, 1) FROM windows");
    next.Bind(1, kFirstHandle);
    next.Step();
    // std::max keeps handles from starting below kFirstHandle when the table holds only smaller
    // ones.
    const int64_t id = std::max(next.Int(0), kFirstHandle);
    const int64_t z = next.Int(1);
    db.Prepare("INSERT INTO windows(handle, pid, class, title, z) VALUES(?1, ?2, ?3, ?4, ?5)")
        .Bind(1, id)
        .Bind(2, static_cast<int64_t>(processes_.SelfId()))
        .Bind(3, className)
        .Bind(4, title)
        .Bind(5, z)
        .Run();
    txn.Commit();
    handle = static_cast<uint64_t>(id);
  });
  // handle stays 0 when the insert failed, so nothing is recorded as owned.
  if (handle) own_.insert(handle);
  return handle;
}

void SandboxDesktop::SetWindowTitle(uint64_t handle, std::string_view title) {
  // A handle this program did not open is silently ignored.
  if (own_.count(handle))
    ChangeOwn(handle, "UPDATE windows SET title = ?2 WHERE handle = ?1", title);
}

void SandboxDesktop::BringToTop(uint64_t handle) {
  if (own_.count(handle)) {
    // Raising a window that is already topmost still lifts its z by one more.
    ChangeOwn(handle, "UPDATE windows SET z = (SELECT MAX(z) + 1 FROM windows) WHERE handle = ?1");
  }
}

void SandboxDesktop::CloseWindow(uint64_t handle) {
  // own_ loses the handle even when the delete fails, so a failed delete can leave the row behind.
  // A handle that was never owned, or was already closed, does nothing.
  if (own_.erase(handle)) ChangeOwn(handle, "DELETE FROM windows WHERE handle = ?1");
}

void SandboxDesktop::ChangeOwn(uint64_t handle, const char* sql,
                               std::optional<std::string_view> text) {
  Quietly([&] {
    MachineDb& db = machine_.db();
    MachineDb::Transaction txn(db, true);
    Statement change = db.Prepare(sql);
    change.Bind(1, static_cast<int64_t>(handle));
    // ?2 is bound only when text is given; the raise and delete statements have no second
    // parameter.
    if (text) change.Bind(2, *text);
    change.Run();
    txn.Commit();
  });
}

std::vector<uint64_t> SandboxDesktop::TakeCloseRequests() {
  std::vector<uint64_t> out;
  // A program without windows has nothing to ask the database.
  if (own_.empty()) return out;
  Quietly([&] {
    MachineDb& db = machine_.db();
    MachineDb::Transaction txn(db, true);
    {
      Statement rows = db.Prepare(
          "SELECT handle, close_requests FROM windows WHERE pid = ?1 AND close_requests > 0 "
          "ORDER BY handle");
      rows.Bind(1, static_cast<int64_t>(processes_.SelfId()));
      while (rows.Step()) {
        // Each pending request becomes its own entry, in handle order. For example, handle A with
        // 2 requests and B with 1 give A, A, B.
        for (int64_t i = 0; i < rows.Int(1); ++i)
          out.push_back(static_cast<uint64_t>(rows.Int(0)));
      }
    }
    // The counts are zeroed in the same transaction that read them, so each request is handed out
    // once.
    db.Prepare("UPDATE windows SET close_requests = 0 WHERE pid = ?1 AND close_requests > 0")
        .Bind(1, static_cast<int64_t>(processes_.SelfId()))
        .Run();
    txn.Commit();
  });
  return out;
}

}  // namespace tovrin::sandbox
