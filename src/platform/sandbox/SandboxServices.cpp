/*
 * Implements the service manager of a sandbox machine on two stores: each service's configuration
 * is read from and written to its key under the Services key of the registry's 64-bit view, while
 * its run state and deletion mark are a row of the machine database's services table, keyed by the
 * case-folded name. Every public method does its work inside a database transaction passed to
 * Guarded, loads what it needs through Load, LoadKey or LoadAll, and commits only once every step
 * has succeeded. Start and Restart first build a whole start order with Plan and then call Run on
 * each entry, which marks the service running and writes a journal line. Deleting a running
 * service only marks it; a later Stop or Restart removes its key and row.
 */
#include "platform/sandbox/SandboxServices.h"

#include <algorithm>
#include <memory>
#include <new>

#include "formats/Text.h"

namespace tovrin::sandbox {
namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr size_t kMaxServiceNameLength = 256;

// A service name is a registry key name directly under Services, and Windows refuses the
// separators in it.
bool ValidName(std::string_view name) {
  // The length is counted in UTF-16 units, so a name of 256 non-ASCII characters passes even
  // though its UTF-8 form is longer than 256 bytes.
  return !name.empty() && Utf16Length(name) <= kMaxServiceNameLength &&
         name.find_first_of("/\\") == std::string_view::npos;
}

std::string KeyPath(std::string_view name) {
  return std::string(kServicesKey) + "\\" + std::string(name);
}

// Clears only the interactive flag, so the remaining bits compare directly with the single type
// constants; for example, own process plus the interactive flag becomes plain own process.
uint32_t BaseType(uint32_t type) {
  return type & ~kServiceInteractiveProcess;
}

// Only the kernel and file system driver types count as drivers; every other type, share process
// included, is treated as a service program.
bool IsDriver(uint32_t type) {
  return type == kServiceKernelDriver || type == kServiceFileSystemDriver;
}

// An empty account counts as LocalSystem, and the comparisons ignore case, so "localsystem" also
// matches.
bool IsLocalSystem(std::string_view account) {
  return account.empty() || EqualsIgnoreCase(account, "LocalSystem") ||
         EqualsIgnoreCase(account, ".\\LocalSystem");
}

// Membership ignores case, as every comparison of service and group names in this file does.
bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return EqualsIgnoreCase(n, name); });
}

// A DOMAIN\user account needs both halves; a bare name is an account of the machine.
bool ValidAccount(std::string_view account) {
  const size_t slash = account.rfind('\\');
  if (slash == std::string_view::npos) return true;
  return slash > 0 && slash + 1 < account.size();
}

std::string ReadText(RegKey& key, std::string_view name) {
  RegValue v;
  // A failed read or a value of another type both yield an empty string, which callers treat as a
  // missing value.
  if (key.QueryValue(name, v) != kErrorSuccess) return std::string();
  return v.type == kRegSz || v.type == kRegExpandSz ? v.AsString() : std::string();
}

uint32_t ReadDword(RegKey& key, std::string_view name, uint32_t fallback) {
  RegValue v;
  // A missing or non-DWORD value gives the fallback; for example, a key without Start reads as
  // demand start.
  if (key.QueryValue(name, v) != kErrorSuccess || v.type != kRegDword) return fallback;
  return v.AsDword();
}

// A dependency list; a hand-edited key may hold a single name as a plain string.
std::vector<std::string> ReadList(RegKey& key, std::string_view name) {
  RegValue v;
  if (key.QueryValue(name, v) != kErrorSuccess) return {};
  std::vector<std::string> items;
  if (v.type == kRegMultiSz) {
    items = v.AsMultiString();
  } else if (v.type == kRegSz || v.type == kRegExpandSz) {
    items.push_back(v.AsString());
  }
  // Empty entries are dropped, so neither a stray empty string in a multi-string nor an empty
  // plain string becomes a dependency named "".
  std::erase_if(items, [](const std::string& s) { return s.empty(); });
  return items;
}

// An argument as a command line would show it.
std::string QuoteArg(const std::string& arg) {
  // Returned unchanged only when it is non-empty and has no space, tab or quote. An empty argument
  // becomes "" so it still shows in the journal line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  // Each quote is escaped with a backslash and other characters, backslashes included, are copied
  // as they are; for example, say "x" becomes "say \"x\"" inside outer quotes.
  for (char c : arg)
    out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

template <typename Fn>
WinError Guarded(Fn&& fn) {
  return GuardedByDb(kErrorRegistryIoFailed, std::forward<Fn>(fn));
}

}  // namespace

WinError SandboxServices::Load(std::string_view name, Record& record) {
  if (!ValidName(name)) return kErrorInvalidName;
  // The key's own name, as it was made: listings and the journal show that one.
  std::unique_ptr<RegKey> services;
  std::vector<std::string> names;
  // If Services can't be opened or listed, the result is "does not exist", not the registry's own
  // error.
  if (registry_.OpenKey(RegRoot::LocalMachine, kServicesKey, RegView::View64, services) !=
          kErrorSuccess ||
      services->EnumKeys(names) != kErrorSuccess) {
    return kErrorServiceDoesNotExist;
  }
  // The listing is searched without regard to case instead of opening the path directly, so the
  // record carries the key's stored spelling; for example, asking for "spooler" loads key
  // "Spooler".
  const auto found = std::find_if(names.begin(), names.end(),
                                  [&](const std::string& n) { return EqualsIgnoreCase(n, name); });
  if (found == names.end()) return kErrorServiceDoesNotExist;
  return LoadKey(*found, record);
}

WinError SandboxServices::LoadKey(const std::string& keyName, Record& record) {
  std::unique_ptr<RegKey> key;
  if (const WinError err =
          registry_.OpenKey(RegRoot::LocalMachine, KeyPath(keyName), RegView::View64, key);
      err != kErrorSuccess) {
    // A missing key becomes "service does not exist"; any other open error is passed on unchanged.
    return err == kErrorFileNotFound ? kErrorServiceDoesNotExist : err;
  }
  // Services also holds keys that are not services (event log sources, parameters of drivers
  // that are gone); the service manager knows only those with a type.
  RegValue type;
  if (key->QueryValue("Type", type) != kErrorSuccess || type.type != kRegDword) {
    return kErrorServiceDoesNotExist;
  }
  ServiceConfig& c = record.config;
  // Resets the whole config so fields the key lacks don't keep values from a reused record.
  c = ServiceConfig();
  c.name = keyName;
  c.serviceType = type.AsDword();
  c.startType = ReadDword(*key, "Start", kServiceDemandStart);
  c.errorControl = ReadDword(*key, "ErrorControl", kServiceErrorNormal);
  c.imagePath = ReadText(*key, "ImagePath");
  c.displayName = ReadText(*key, "DisplayName");
  if (c.displayName.empty()) c.displayName = c.name;
  c.description = ReadText(*key, "Description");
  c.account = ReadText(*key, "ObjectName");
  // A service program whose key names no account runs as LocalSystem.
  if (c.account.empty() && !IsDriver(BaseType(c.serviceType))) c.account = "LocalSystem";
  c.dependencies = ReadList(*key, "DependOnService");
  c.groupDependencies = ReadList(*key, "DependOnGroup");
  c.loadOrderGroup = ReadText(*key, "Group");
  // A service with no row in the table reads as stopped and not marked for deletion.
  Statement q = machine_.db().Prepare("SELECT state, delete_pending FROM services WHERE fold = ?1");
  q.Bind(1, FoldCase(c.name));
  record.state = kServiceStopped;
  record.deletePending = false;
  if (q.Step()) {
    record.state = static_cast<uint32_t>(q.Int(0));
    record.deletePending = q.Int(1) != 0;
  }
  return kErrorSuccess;
}

std::vector<SandboxServices::Record> SandboxServices::LoadAll() {
  std::vector<Record> all;
  std::unique_ptr<RegKey> services;
  std::vector<std::string> names;
  if (registry_.OpenKey(RegRoot::LocalMachine, kServicesKey, RegView::View64, services) !=
          kErrorSuccess ||
      services->EnumKeys(names) != kErrorSuccess) {
    // If the Services key can't be read, the result is an empty list, not an error.
    return all;
  }
  for (const std::string& name : names) {
    Record r;
    // Keys with unusable names, or without a DWORD Type, are skipped without notice.
    if (ValidName(name) && LoadKey(name, r) == kErrorSuccess) all.push_back(std::move(r));
  }
  return all;
}

void SandboxServices::SetState(const std::string& name, uint32_t state, bool deletePending) {
  // An upsert on the folded name keeps one row per service whatever case a caller uses.
  machine_.db()
      .Prepare(
          "INSERT INTO services(fold, state, delete_pending) VALUES(?1, ?2, ?3) "
          "ON CONFLICT(fold) DO UPDATE SET state = excluded.state, "
          "delete_pending = excluded.delete_pending")
      .Bind(1, FoldCase(name))
      .Bind(2, static_cast<int64_t>(state))
      .Bind(3, deletePending ? 1 : 0)
      .Run();
}

WinError SandboxServices::Remove(const std::string& name) {
  // The row goes first, then the whole key tree; the result returned is the registry's.
  machine_.db().Prepare("DELETE FROM services WHERE fold = ?1").Bind(1, FoldCase(name)).Run();
  return registry_.DeleteTree(RegRoot::LocalMachine, KeyPath(name), RegView::View64);
}

WinError SandboxServices::Create(const ServiceConfig& config) {
  return Write(config, true);
}

WinError SandboxServices::ChangeConfig(const ServiceConfig& config) {
  return Write(config, false);
}

WinError SandboxServices::Write(const ServiceConfig& config, bool create) {
  // The display name is held to the same UTF-16 limit as the name.
  if (!ValidName(config.name) || Utf16Length(config.displayName) > kMaxServiceNameLength) {
    return kErrorInvalidName;
  }
  const uint32_t base = BaseType(config.serviceType);
  const bool interactive = (config.serviceType & kServiceInteractiveProcess) != 0;
  // Only own-process, share-process and the two driver types are accepted, with or without the
  // interactive flag.
  if (base != kServiceWin32OwnProcess && base != kServiceWin32ShareProcess && !IsDriver(base)) {
    return kErrorInvalidParameter;
  }
  // Only a service program of LocalSystem may use the desktop.
  if (interactive && (IsDriver(base) || !IsLocalSystem(config.account))) {
    return kErrorInvalidParameter;
  }
  // Boot and system start are for drivers, which the loader starts before the service manager
  // runs.
  if (config.startType > kServiceDisabled ||
      (config.startType < kServiceAutoStart && !IsDriver(base))) {
    return kErrorInvalidParameter;
  }
  if (config.errorControl > kServiceErrorCritical || config.imagePath.empty()) {
    return kErrorInvalidParameter;
  }
  if (!ValidAccount(config.account)) return kErrorInvalidServiceAccount;
  // Each named dependency must be a valid name and not the service itself. Group dependencies are
  // not checked here.
  for (const std::string& dep : config.dependencies) {
    if (!ValidName(dep)) return kErrorInvalidName;
    if (EqualsIgnoreCase(dep, config.name)) return kErrorCircularDependency;
  }
  // An empty display name is stored as the service name.
  const std::string displayName = config.displayName.empty() ? config.name : config.displayName;
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), true);
    Record existing;
    // A service marked for deletion blocks both create and change. Create fails on an existing
    // service, and a change of a missing one returns Load's error.
    if (const WinError err = Load(config.name, existing); err == kErrorSuccess) {
      if (existing.deletePending) return kErrorServiceMarkedForDelete;
      if (create) return kErrorServiceExists;
    } else if (err != kErrorServiceDoesNotExist || !create) {
      return err;
    }
    // The name as the service was made keeps naming its key.
    const std::string keyName = create ? config.name : existing.config.name;
    // No name or display name may equal another service's name or display name, ignoring case. The
    // service's own key is skipped, so saving it again keeps its display name; creating "Foo"
    // fails while another service displays as "Foo".
    const std::vector<Record> all = LoadAll();
    for (const Record& other : all) {
      if (EqualsIgnoreCase(other.config.name, keyName)) continue;
      if (EqualsIgnoreCase(other.config.displayName, config.name) ||
          EqualsIgnoreCase(other.config.displayName, displayName) ||
          EqualsIgnoreCase(other.config.name, displayName)) {
        return kErrorDuplicateServiceName;
      }
    }
    // A service the new one depends on may already depend on it (the name was free when that
    // one was made): following the dependencies back to the new service is a circle.
    std::vector<std::string> pending = config.dependencies;
    std::vector<std::string> seen;
    // Depth-first walk, where seen stops a circle among other services from looping. For example,
    // with A depending on B and B on C, creating C that depends on A: A is visited and B is
    // queued, then B's list contains C, which is circular. Dependencies on services that don't
    // exist are allowed.
    while (!pending.empty()) {
      const std::string next = pending.back();
      pending.pop_back();
      if (Contains(seen, next)) continue;
      seen.push_back(next);
      for (const Record& other : all) {
        if (!EqualsIgnoreCase(other.config.name, next)) continue;
        if (Contains(other.config.dependencies, config.name)) return kErrorCircularDependency;
        pending.insert(pending.end(), other.config.dependencies.begin(),
                       other.config.dependencies.end());
      }
    }

    std::unique_ptr<RegKey> key;
    if (const WinError err =
            registry_.CreateKey(RegRoot::LocalMachine, KeyPath(keyName), RegView::View64, key);
        err != kErrorSuccess) {
      return err;
    }
    // These five values are always written; ImagePath is stored as an expandable string.
    std::vector<std::pair<std::string, RegValue>> values = {
        {"Type", RegValue::Dword(config.serviceType)},
        {"Start", RegValue::Dword(config.startType)},
        {"ErrorControl", RegValue::Dword(config.errorControl)},
        {"ImagePath", RegValue::String(config.imagePath, kRegExpandSz)},
        {"DisplayName", RegValue::String(displayName)},
    };
    // What a new configuration leaves out goes from the key of a service configured anew.
    std::vector<std::string> absent;
    // Gathers each optional value to write or to delete. ObjectName is written for every service
    // program and for a driver that names an account, with any LocalSystem spelling (empty
    // included) stored as "LocalSystem".
    const auto optional = [&](const char* name, bool present, RegValue value) {
      if (present) {
        values.emplace_back(name, std::move(value));
      } else {
        absent.emplace_back(name);
      }
    };
    optional("Group", !config.loadOrderGroup.empty(), RegValue::String(config.loadOrderGroup));
    optional("DependOnService", !config.dependencies.empty(),
             RegValue::MultiString(config.dependencies));
    optional("DependOnGroup", !config.groupDependencies.empty(),
             RegValue::MultiString(config.groupDependencies));
    // A driver runs in the kernel and has no account unless one is named.
    optional("ObjectName", !IsDriver(base) || !config.account.empty(),
             RegValue::String(IsLocalSystem(config.account) ? std::string("LocalSystem")
                                                            : config.account));
    optional("Description", !config.description.empty(), RegValue::String(config.description));
    // The password is deliberately not among them. Windows keeps it as a protected secret of
    // the local security authority; the sandbox checks no logon, so it keeps nothing of it, and
    // a password never reaches the registry, the database or the journal.
    for (const auto& [name, value] : values) {
      // Values are set in list order, and the first failure returns before Commit.
      if (const WinError err = key->SetValue(name, value); err != kErrorSuccess) return err;
    }
    // Only ChangeConfig removes values the new configuration leaves out; a value already missing
    // is not an error.
    if (!create) {
      for (const std::string& name : absent) {
        const WinError err = key->DeleteValue(name);
        if (err != kErrorSuccess && err != kErrorFileNotFound) return err;
      }
    } else {
      // A row left by a service of this name that was removed through the registry is stale.
      SetState(config.name, kServiceStopped, false);
    }
    // Commits only after every check and write has succeeded.
    txn.Commit();
    return kErrorSuccess;
  });
}

bool SandboxServices::Exists(std::string_view name) {
  Record record;
  // Any failure reads as false; a service marked for deletion still exists.
  return Guarded([&]() -> WinError {
           MachineDb::Transaction txn(machine_.db(), false);
           return Load(name, record);
         }) == kErrorSuccess;
}

WinError SandboxServices::QueryConfig(std::string_view name, ServiceConfig& config) {
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), false);
    Record record;
    if (const WinError err = Load(name, record); err != kErrorSuccess) return err;
    // Unlike QueryState, a service marked for deletion is reported as such and no configuration is
    // returned.
    if (record.deletePending) return kErrorServiceMarkedForDelete;
    config = std::move(record.config);
    return kErrorSuccess;
  });
}

WinError SandboxServices::QueryState(std::string_view name, uint32_t& state) {
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), false);
    Record record;
    if (const WinError err = Load(name, record); err != kErrorSuccess) return err;
    state = record.state;
    return kErrorSuccess;
  });
}

WinError SandboxServices::Plan(const Record& record, std::vector<std::string>& visiting,
                               std::vector<Record>& order) {
  const auto planned = [&](const Record& r) {
    return std::any_of(order.begin(), order.end(), [&](const Record& o) {
      return EqualsIgnoreCase(o.config.name, r.config.name);
    });
  };
  // A service already in order is done, so with A depending on B and C, which both depend on D, D
  // is planned only once.
  if (planned(record)) return kErrorSuccess;
  if (record.deletePending) return kErrorServiceMarkedForDelete;
  if (record.config.startType == kServiceDisabled) return kErrorServiceDisabled;
  // Only a stopped service can be planned; a running target fails the start.
  if (record.state != kServiceStopped) return kErrorServiceAlreadyRunning;
  // Reaching a service that is still being planned further up means the dependencies form a
  // circle.
  if (Contains(visiting, record.config.name)) return kErrorCircularDependency;
  visiting.push_back(record.config.name);
  // The steps run in a lambda so that visiting is popped on every path before err is checked.
  const WinError err = [&]() -> WinError {
    for (const std::string& name : record.config.dependencies) {
      Record dep;
      // A dependency that is missing or marked for deletion fails the whole plan.
      if (Load(name, dep) != kErrorSuccess || dep.deletePending) {
        return kErrorServiceDependencyDeleted;
      }
      // A running or already planned dependency needs nothing more.
      if (dep.state != kServiceStopped || planned(dep)) continue;
      if (const WinError depErr = Plan(dep, visiting, order); depErr != kErrorSuccess) {
        // A circle is reported as it is; any other failure of a dependency becomes a dependency
        // failure.
        return depErr == kErrorCircularDependency ? depErr : kErrorServiceDependencyFail;
      }
    }
    // A group dependency holds when a member of the group runs; as Windows does, every member
    // that can start is started.
    if (record.config.groupDependencies.empty()) return kErrorSuccess;
    const std::vector<Record> all = LoadAll();
    for (const std::string& group : record.config.groupDependencies) {
      bool running = false;
      for (const Record& member : all) {
        if (!EqualsIgnoreCase(member.config.loadOrderGroup, group)) continue;
        // A member that is running, or already planned, satisfies the group.
        if (member.state != kServiceStopped || planned(member)) {
          running = true;
          continue;
        }
        // A member that cannot start leaves what was planned so far as it was.
        std::vector<Record> attempt = order;
        // Planning runs on a copy, and the copy replaces order only on success, so a disabled
        // member, for example, leaves the plan unchanged.
        if (Plan(member, visiting, attempt) == kErrorSuccess) {
          order = std::move(attempt);
          running = true;
        }
      }
      // A group with no running or startable member fails the plan.
      if (!running) return kErrorServiceDependencyFail;
    }
    return kErrorSuccess;
  }();
  visiting.pop_back();
  if (err != kErrorSuccess) return err;
  // Pushed after its dependencies, so order lists dependencies first and the requested service
  // last.
  order.push_back(record);
  return kErrorSuccess;
}

void SandboxServices::Run(const Record& record, const std::vector<std::string>& args) {
  // The state is set before the journal line; the line shows the image path followed by the quoted
  // arguments.
  SetState(record.config.name, kServiceRunning, false);
  std::string text = "start " + record.config.name + ": " + record.config.imagePath;
  for (const std::string& arg : args)
    text += " " + QuoteArg(arg);
  machine_.db().AddJournal(clock_.Now(), "service", text);
}

WinError SandboxServices::Start(std::string_view name, const std::vector<std::string>& args) {
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), true);
    Record record;
    if (const WinError err = Load(name, record); err != kErrorSuccess) return err;
    // The whole start is planned before anything changes, so that a start that fails leaves
    // every service as it was.
    std::vector<std::string> visiting;
    std::vector<Record> order;
    // Plan puts the requested service last, so the index test below gives the arguments to that
    // service only.
    if (const WinError err = Plan(record, visiting, order); err != kErrorSuccess) return err;
    for (size_t i = 0; i < order.size(); ++i) {
      // Only the service asked for gets the arguments; its dependencies start without any.
      Run(order[i], i + 1 == order.size() ? args : std::vector<std::string>());
    }
    txn.Commit();
    return kErrorSuccess;
  });
}

WinError SandboxServices::Stop(std::string_view name) {
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), true);
    Record record;
    if (const WinError err = Load(name, record); err != kErrorSuccess) return err;
    // Any state other than running, pending states included, is refused.
    if (record.state != kServiceRunning) return kErrorServiceNotActive;
    const std::string& group = record.config.loadOrderGroup;
    // Any service that is not stopped blocks the stop if it depends on this one by name or through
    // this one's load order group.
    for (const Record& other : LoadAll()) {
      if (other.state == kServiceStopped) continue;
      if (Contains(other.config.dependencies, record.config.name) ||
          (!group.empty() && Contains(other.config.groupDependencies, group))) {
        return kErrorDependentServicesRunning;
      }
    }
    machine_.db().AddJournal(clock_.Now(), "service", "stop " + record.config.name);
    // A deletion deferred by Delete is carried out at this stop.
    if (record.deletePending) {
      if (const WinError err = Remove(record.config.name); err != kErrorSuccess) return err;
    } else {
      SetState(record.config.name, kServiceStopped, false);
    }
    txn.Commit();
    return kErrorSuccess;
  });
}

WinError SandboxServices::Delete(std::string_view name) {
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), true);
    Record record;
    if (const WinError err = Load(name, record); err != kErrorSuccess) return err;
    if (record.deletePending) return kErrorServiceMarkedForDelete;
    // A stopped service is removed at once; otherwise it keeps its state and gets the deletion
    // mark.
    if (record.state == kServiceStopped) {
      if (const WinError err = Remove(record.config.name); err != kErrorSuccess) return err;
    } else {
      SetState(record.config.name, record.state, true);
    }
    txn.Commit();
    return kErrorSuccess;
  });
}

WinError SandboxServices::List(std::vector<ServiceEntry>& services) {
  services.clear();
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), false);
    for (const Record& r : LoadAll()) {
      // Services marked for deletion are listed too, with their mark.
      services.push_back({r.config.name, r.config.displayName, r.state, r.deletePending});
    }
    return kErrorSuccess;
  });
}

WinError SandboxServices::Restart(std::vector<std::string>& started) {
  started.clear();
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), true);
    // Services marked for deletion are removed before anything is started.
    for (const Record& r : LoadAll()) {
      if (!r.deletePending) continue;
      if (const WinError err = Remove(r.config.name); err != kErrorSuccess) return err;
    }
    // Clearing every row makes each remaining service read as stopped.
    machine_.db().Exec("DELETE FROM services");
    for (const Record& listed : LoadAll()) {
      // Start types up to auto start are started; demand and disabled services are skipped.
      if (listed.config.startType > kServiceAutoStart) continue;
      // An earlier one may have started this one as its dependency.
      Record r;
      // Reloaded because Run writes state to the database, so a service already started as a
      // dependency now reads as running and is skipped.
      if (Load(listed.config.name, r) != kErrorSuccess || r.state != kServiceStopped) continue;
      std::vector<std::string> visiting;
      std::vector<Record> order;
      // A service whose plan fails is skipped, and the restart goes on.
      if (Plan(r, visiting, order) != kErrorSuccess) continue;
      for (const Record& o : order) {
        Run(o, {});
        // Names are appended in the order they started, dependencies first.
        started.push_back(o.config.name);
      }
    }
    txn.Commit();
    return kErrorSuccess;
  });
}

}  // namespace tovrin::sandbox
