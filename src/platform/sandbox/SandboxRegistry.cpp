/*
 * Keeps a sandbox machine's registry in two database tables, reg_keys (parent id, name,
 * case-folded name, last write time) and reg_values (owning key id, name, folded name, type,
 * data). SandboxRegistry maps a logical root, path and view onto one or more real paths under the
 * two stored roots with Locate, inserting WOW6432Node for a 32-bit view and placing HKCU, HKCR and
 * HKCC under a SID or fixed prefix. It then resolves each real path to a stored id with Find. A
 * SandboxRegKey holds those ids, rechecks on each call which still exist, and answers from the
 * first one that can. All database work runs inside Guarded, which turns a RegistryDamaged throw
 * into kErrorRegistryCorrupt. CheckRegistryTree tests that the stored keys form a tree with two
 * cheap queries, and walks every key to name the damage only when those queries fail.
 */
#include "platform/sandbox/SandboxRegistry.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "formats/Text.h"

namespace tovrin::sandbox {
namespace {

// Row ids of the two stored roots. LooksLikeATree requires them to be the only parentless keys,
// and Child and RemoveSubtree treat finding either one below another key as damage.
constexpr int64_t kHklm = 1;
constexpr int64_t kHku = 2;
// SetValue refuses a name longer than this many UTF-16 units with kErrorInvalidParameter, before
// touching the database.
constexpr size_t kMaxValueNameLength = 16383;

// The roots and the hives directly under HKLM and HKU cannot be deleted, in any view.
bool IsRootOrHive(RegRoot root, const std::vector<std::string>& parts) {
  // Empty parts means the root itself, whichever root it is.
  if (parts.empty()) return true;
  // One component under HKLM or HKU is a hive, e.g. HKLM\SOFTWARE. HKCU\Software also has one
  // component, but it is not refused here.
  return parts.size() == 1 && (root == RegRoot::LocalMachine || root == RegRoot::Users);
}

// Keys under HKLM\SOFTWARE that a 64-bit Windows shares between its two views; everything else
// under SOFTWARE is redirected to WOW6432Node for 32-bit callers.
const std::vector<std::vector<std::string>> kSharedSoftwareKeys = {
    {"Clients"},
    {"Policies"},
    {"RegisteredApplications"},
    {"Microsoft", "COM3"},
    {"Microsoft", "Cryptography", "Calais", "Current"},
    {"Microsoft", "Cryptography", "Calais", "Readers"},
    {"Microsoft", "Cryptography", "Services"},
    {"Microsoft", "CTF", "SystemShared"},
    {"Microsoft", "CTF", "TIP"},
    {"Microsoft", "DFS"},
    {"Microsoft", "Driver Signing"},
    {"Microsoft", "EnterpriseCertificates"},
    {"Microsoft", "EventSystem"},
    {"Microsoft", "MSMQ"},
    {"Microsoft", "Non-Driver Signing"},
    {"Microsoft", "Notepad", "DefaultFonts"},
    {"Microsoft", "OLE"},
    {"Microsoft", "RAS"},
    {"Microsoft", "RPC"},
    {"Microsoft", "Shared Tools", "MSInfo"},
    {"Microsoft", "SystemCertificates"},
    {"Microsoft", "TermServLicensing"},
    {"Microsoft", "Transaction Server"},
    {"Microsoft", "Windows", "CurrentVersion", "App Paths"},
    {"Microsoft", "Windows", "CurrentVersion", "Control Panel", "Cursors", "Schemes"},
    {"Microsoft", "Windows", "CurrentVersion", "Explorer", "AutoplayHandlers"},
    {"Microsoft", "Windows", "CurrentVersion", "Explorer", "DriveIcons"},
    {"Microsoft", "Windows", "CurrentVersion", "Explorer", "KindMap"},
    {"Microsoft", "Windows", "CurrentVersion", "Group Policy"},
    {"Microsoft", "Windows", "CurrentVersion", "Policies"},
    {"Microsoft", "Windows", "CurrentVersion", "PreviewHandlers"},
    {"Microsoft", "Windows", "CurrentVersion", "Setup"},
    {"Microsoft", "Windows", "CurrentVersion", "Telephony", "Locations"},
    {"Microsoft", "Windows NT", "CurrentVersion", "Console"},
    {"Microsoft", "Windows NT", "CurrentVersion", "FontDpi"},
    {"Microsoft", "Windows NT", "CurrentVersion", "FontLink"},
    {"Microsoft", "Windows NT", "CurrentVersion", "FontMapper"},
    {"Microsoft", "Windows NT", "CurrentVersion", "Fonts"},
    {"Microsoft", "Windows NT", "CurrentVersion", "FontSubstitutes"},
    {"Microsoft", "Windows NT", "CurrentVersion", "Gre_Initialize"},
    {"Microsoft", "Windows NT", "CurrentVersion", "Image File Execution Options"},
    {"Microsoft", "Windows NT", "CurrentVersion", "LanguagePack"},
    {"Microsoft", "Windows NT", "CurrentVersion", "NetworkCards"},
    {"Microsoft", "Windows NT", "CurrentVersion", "Perflib"},
    {"Microsoft", "Windows NT", "CurrentVersion", "Ports"},
    {"Microsoft", "Windows NT", "CurrentVersion", "Print"},
    {"Microsoft", "Windows NT", "CurrentVersion", "ProfileList"},
    {"Microsoft", "Windows NT", "CurrentVersion", "Time Zones"},
};

// Subkeys of a Classes key that 32-bit callers see in Classes\WOW6432Node; the rest of Classes
// (file types, ProgIDs, AppID, TypeLib) is shared.
const char* const kRedirectedClasses[] = {"CLSID", "DirectShow", "Interface", "Media Type",
                                          "MediaFoundation"};

// Each redirect helper leaves a path alone when it already holds this name at the point of
// redirection, so redirection never nests.
constexpr const char* kWow = "WOW6432Node";

// Every name comparison here is case-insensitive, matching the folded-name lookups in the
// database.
bool Eq(std::string_view a, std::string_view b) {
  return EqualsIgnoreCase(a, b);
}

// True when parts, from offset on, begins with all of prefix. For example, parts {SOFTWARE,
// Microsoft, OLE, X} with offset 1 and prefix {Microsoft, OLE} matches, and a prefix longer than
// what remains does not.
bool StartsWith(const std::vector<std::string>& parts, size_t offset,
                const std::vector<std::string>& prefix) {
  if (parts.size() < offset + prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!Eq(parts[offset + i], prefix[i])) return false;
  }
  return true;
}

// The 32-bit location of a key inside a Classes key whose first subkey is at index.
void RedirectClasses(std::vector<std::string>& parts, size_t index) {
  // A path that stops at the Classes key itself stays shared, and one that already names
  // WOW6432Node there is left as it is.
  if (parts.size() <= index || Eq(parts[index], kWow)) return;
  for (const char* name : kRedirectedClasses) {
    if (Eq(parts[index], name)) {
      // For example, {SOFTWARE, Classes, CLSID, X} with index 2 becomes {SOFTWARE, Classes,
      // WOW6432Node, CLSID, X}; ProgIDs and file types do not match and stay put.
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(index), kWow);
      return;
    }
  }
}

bool IsSharedSoftwareKey(const std::vector<std::string>& parts) {
  for (const auto& shared : kSharedSoftwareKeys) {
    // Offset 1 skips SOFTWARE, and a prefix match makes every key below a shared key shared as
    // well.
    if (StartsWith(parts, 1, shared)) return true;
  }
  return false;
}

// The 32-bit location of a key under HKLM.
void RedirectMachine(std::vector<std::string>& parts) {
  // Only the SOFTWARE hive is redirected; SYSTEM and the other hives look the same in both views.
  if (parts.empty() || !Eq(parts[0], "SOFTWARE")) return;
  if (parts.size() == 1) {
    // SOFTWARE itself maps to SOFTWARE\WOW6432Node, so a 32-bit listing of SOFTWARE shows the
    // redirected tree; SharedChildren adds the shared keys back.
    parts.emplace_back(kWow);
    return;
  }
  // A path that names WOW6432Node explicitly is taken as already redirected.
  if (Eq(parts[1], kWow)) return;
  // Classes has its own rule: only the subkeys in kRedirectedClasses move, at index 2, just after
  // Classes.
  if (Eq(parts[1], "Classes")) return RedirectClasses(parts, 2);
  if (IsSharedSoftwareKey(parts)) return;
  // For example, SOFTWARE\Vendor\App becomes SOFTWARE\WOW6432Node\Vendor\App.
  parts.insert(parts.begin() + 1, kWow);
}

// The 32-bit location of a key under HKU: the user's classes ("<SID>\Software\Classes" and
// "<SID>_Classes") are redirected like the machine's.
void RedirectUsers(std::vector<std::string>& parts) {
  // parts[0] is the SID. For example, {SID, Software, Classes, Interface} is redirected at index
  // 3, while all other per-user keys stay the same in both views.
  if (parts.size() >= 3 && Eq(parts[1], "Software") && Eq(parts[2], "Classes")) {
    RedirectClasses(parts, 3);
  } else if (!parts.empty() && parts[0].size() > 8 &&
             Eq(std::string_view(parts[0]).substr(parts[0].size() - 8), "_Classes")) {
    // For example, {SID_Classes, CLSID} becomes {SID_Classes, WOW6432Node, CLSID}. The size check
    // above requires at least one character before the suffix.
    RedirectClasses(parts, 1);
  }
}

// Runs fn through GuardedByDb with kErrorRegistryIoFailed as its error code, and turns a
// RegistryDamaged thrown by Child into a return code, so callers of the registry receive a
// WinError rather than an exception.
template <typename Fn>
WinError Guarded(Fn&& fn) {
  try {
    return GuardedByDb(kErrorRegistryIoFailed, std::forward<Fn>(fn));
  } catch (const RegistryDamaged&) {
    return kErrorRegistryCorrupt;  // a loop met since the machine was opened
  }
}

}  // namespace

// An open key: the root, resolved view and path it was opened with, plus one stored id for each
// Locate location (0 where none existed at opening). The ids are fixed when the key is opened.
// Every method filters them through Alive, so a key deleted in the meantime gives
// kErrorKeyDeleted, and reads take the first live id that answers, which lets the user's classes
// shadow the machine's under HKCR.
class SandboxRegKey : public RegKey {
 public:
  SandboxRegKey(SandboxRegistry& reg, RegRoot root, RegView view, std::vector<std::string> parts,
                std::vector<int64_t> ids)
      : reg_(reg), root_(root), view_(view), parts_(std::move(parts)), ids_(std::move(ids)) {}

  // Searches the live locations in Locate order by folded name and returns the first match.
  // Returns kErrorFileNotFound when no live location holds the name.
  WinError QueryValue(std::string_view name, RegValue& value) override {
    return Guarded([&]() -> WinError {
      MachineDb& db = reg_.machine_.db();
      MachineDb::Transaction txn(db, false);
      const std::vector<int64_t> alive = Alive();
      if (alive.empty()) return kErrorKeyDeleted;
      const std::string fold = FoldCase(name);
      for (int64_t id : alive) {
        Statement q = db.Prepare("SELECT type, data FROM reg_values WHERE key = ?1 AND fold = ?2");
        q.Bind(1, id).Bind(2, fold);
        if (q.Step()) {
          value.type = static_cast<uint32_t>(q.Int(0));
          value.data = q.Blob(1);
          return kErrorSuccess;
        }
      }
      return kErrorFileNotFound;
    });
  }

  WinError SetValue(std::string_view name, const RegValue& value) override {
    if (Utf16Length(name) > kMaxValueNameLength) return kErrorInvalidParameter;
    return Guarded([&]() -> WinError {
      MachineDb& db = reg_.machine_.db();
      MachineDb::Transaction txn(db, true);
      const std::vector<int64_t> alive = Alive();
      if (alive.empty()) return kErrorKeyDeleted;
      // Writes go only to the first live location: under HKCR that is the user's classes when that
      // key exists, otherwise the machine's.
      const int64_t target = alive.front();
      // Values directly on a stored root are refused.
      if (target == kHklm || target == kHku) return kErrorAccessDenied;
      // This is an upsert on (key, fold). A name that differs only in case updates the existing
      // row's type and data, and the stored name keeps its first spelling.
      db.Prepare(
            "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data")
          .Bind(1, target)
          .Bind(2, name)
          .Bind(3, FoldCase(name))
          .Bind(4, static_cast<int64_t>(value.type))
          .BindBlob(5, value.data)
          .Run();
      // Setting a value counts as a write to its key.
      reg_.Touch(target);
      txn.Commit();
      return kErrorSuccess;
    });
  }

  WinError DeleteValue(std::string_view name) override {
    return Guarded([&]() -> WinError {
      MachineDb& db = reg_.machine_.db();
      MachineDb::Transaction txn(db, true);
      const std::vector<int64_t> alive = Alive();
      if (alive.empty()) return kErrorKeyDeleted;
      const std::string fold = FoldCase(name);
      // Removes the value from the first live location that holds it, so deleting a user's HKCR
      // value can uncover the machine's value of the same name on the next read.
      for (int64_t id : alive) {
        int64_t valueId = 0;
        {
          Statement q = db.Prepare("SELECT id FROM reg_values WHERE key = ?1 AND fold = ?2");
          q.Bind(1, id).Bind(2, fold);
          if (!q.Step()) continue;
          valueId = q.Int(0);
        }
        db.Prepare("DELETE FROM reg_values WHERE id = ?1").Bind(1, valueId).Run();
        reg_.Touch(id);
        // Commit happens only on this path; every other return leaves the transaction uncommitted.
        txn.Commit();
        return kErrorSuccess;
      }
      return kErrorFileNotFound;
    });
  }

  WinError EnumKeys(std::vector<std::string>& names) override {
    // Cleared up front, so the results never append to anything the caller passed in.
    names.clear();
    return Guarded([&]() -> WinError {
      MachineDb& db = reg_.machine_.db();
      MachineDb::Transaction txn(db, false);
      const std::vector<int64_t> alive = Alive();
      if (alive.empty()) return kErrorKeyDeleted;
      // Holds the folded names listed so far: a subkey present in several locations appears once,
      // spelled as in the first location.
      std::unordered_set<std::string> seen;
      for (int64_t id : alive) {
        Statement q = db.Prepare("SELECT id, name, fold FROM reg_keys WHERE parent = ?1");
        q.Bind(1, id);
        while (q.Step()) {
          // Damage since the machine was opened: a root below this key, or a name that leads a
          // walk back to this key. Either would take the walk round for ever.
          if (q.Int(0) == kHklm || q.Int(0) == kHku || !IsRegKeyName(q.Text(1))) {
            return kErrorRegistryCorrupt;
          }
          if (seen.insert(q.Text(2)).second) names.push_back(q.Text(1));
        }
      }
      // Shared keys live outside WOW6432Node, so a 32-bit listing looks each one up again in the
      // 64-bit view. For example, a 32-bit listing of HKLM\SOFTWARE shows WOW6432Node's children
      // plus Classes, Clients, Policies and RegisteredApplications, where those keys exist.
      for (const std::string& shared : reg_.SharedChildren(root_, parts_, view_)) {
        if (seen.count(FoldCase(shared))) continue;
        std::vector<std::string> childParts = parts_;
        childParts.push_back(shared);
        for (const auto& location : reg_.Locate(root_, childParts, RegView::View64)) {
          Statement q = db.Prepare("SELECT name FROM reg_keys WHERE id = ?1");
          // Find gives 0 for a missing key; only a row that is actually found adds the stored
          // spelling.
          q.Bind(1, reg_.Find(location));
          if (q.Step() && seen.insert(FoldCase(shared)).second) names.push_back(q.Text(0));
        }
      }
      // Names come from several locations and from the shared keys in no common order, so they are
      // sorted case-insensitively here.
      std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareIgnoreCase(a, b) < 0;
      });
      return kErrorSuccess;
    });
  }

  WinError EnumValues(std::vector<std::pair<std::string, RegValue>>& values) override {
    values.clear();
    return Guarded([&]() -> WinError {
      MachineDb& db = reg_.machine_.db();
      MachineDb::Transaction txn(db, false);
      const std::vector<int64_t> alive = Alive();
      if (alive.empty()) return kErrorKeyDeleted;
      std::unordered_set<std::string> seen;
      // Earlier locations win by folded name. Within one key, values come in insertion (id) order
      // and, unlike subkeys, are not sorted.
      for (int64_t id : alive) {
        Statement q =
            db.Prepare("SELECT name, fold, type, data FROM reg_values WHERE key = ?1 ORDER BY id");
        q.Bind(1, id);
        while (q.Step()) {
          if (!seen.insert(q.Text(1)).second) continue;
          RegValue v;
          v.type = static_cast<uint32_t>(q.Int(2));
          v.data = q.Blob(3);
          values.emplace_back(q.Text(0), std::move(v));
        }
      }
      return kErrorSuccess;
    });
  }

  // The counts come from the full enumerations, so they include HKCR merging and shared keys
  // exactly as EnumKeys and EnumValues return them. Each of the three steps opens its own
  // transaction.
  WinError QueryInfo(RegKeyInfo& info) override {
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, RegValue>> values;
    if (const WinError err = EnumKeys(keys); err != kErrorSuccess) return err;
    if (const WinError err = EnumValues(values); err != kErrorSuccess) return err;
    info.subKeyCount = static_cast<uint32_t>(keys.size());
    info.valueCount = static_cast<uint32_t>(values.size());
    return Guarded([&]() -> WinError {
      MachineDb& db = reg_.machine_.db();
      MachineDb::Transaction txn(db, false);
      // The newest last_write among the live locations; stays 0 when none of them is alive any
      // more.
      info.lastWriteTime = 0;
      for (int64_t id : Alive()) {
        Statement q = db.Prepare("SELECT last_write FROM reg_keys WHERE id = ?1");
        q.Bind(1, id);
        if (q.Step()) info.lastWriteTime = std::max<uint64_t>(info.lastWriteTime, q.Int(0));
      }
      return kErrorSuccess;
    });
  }

 private:
  // An id of 0 marks a location that did not exist at opening; ids whose rows are gone are dropped
  // here.
  std::vector<int64_t> Alive() {
    std::vector<int64_t> alive;
    for (int64_t id : ids_) {
      if (id != 0 && reg_.Alive(id)) alive.push_back(id);
    }
    return alive;
  }

  SandboxRegistry& reg_;
  RegRoot root_;
  RegView view_;
  std::vector<std::string> parts_;
  // One id per Locate location, in the same order.
  std::vector<int64_t> ids_;
};

// The profile decides twoViews_ (a 64-bit machine) and userSid_, the SID that every HKCU and HKCR
// path is placed under.
SandboxRegistry::SandboxRegistry(Machine& machine, Clock& clock, bool process64Bit)
    : machine_(machine),
      clock_(clock),
      twoViews_(machine.profile().Is64Bit()),
      process64Bit_(process64Bit),
      userSid_(machine.profile().userSid) {}

// For example, on a 64-bit machine a 32-bit process asking for Default gets View32, while an
// explicit View64 is kept. On a one-view machine every request becomes View64, so no redirection
// happens.
RegView SandboxRegistry::Resolve(RegView view) const {
  if (!twoViews_) return RegView::View64;  // one view: call it the native one
  if (view == RegView::Default) return process64Bit_ ? RegView::View64 : RegView::View32;
  return view;
}

std::vector<SandboxRegistry::RealPath> SandboxRegistry::Locate(
    RegRoot root, const std::vector<std::string>& parts, RegView view) const {
  // wow is set only on a two-view machine whose resolved view is 32-bit.
  const bool wow = twoViews_ && Resolve(view) == RegView::View32;
  // Puts fixed components in front of the caller's path; for example, HKCU with {Software, X}
  // becomes {SID, Software, X}.
  const auto concat = [&](std::initializer_list<std::string> prefix) {
    std::vector<std::string> out(prefix);
    out.insert(out.end(), parts.begin(), parts.end());
    return out;
  };
  std::vector<RealPath> out;
  switch (root) {
    case RegRoot::LocalMachine:
      out.push_back({kHklm, parts});
      if (wow) RedirectMachine(out.back().parts);
      break;
    case RegRoot::Users:
      out.push_back({kHku, parts});
      if (wow) RedirectUsers(out.back().parts);
      break;
    case RegRoot::CurrentUser:
      out.push_back({kHku, concat({userSid_})});
      if (wow) RedirectUsers(out.back().parts);
      break;
    // HKCC lies under SYSTEM, which RedirectMachine does not change, so this case skips the 32-bit
    // step.
    case RegRoot::CurrentConfig:
      out.push_back(
          {kHklm, concat({"SYSTEM", "CurrentControlSet", "Hardware Profiles", "Current"})});
      break;
    // Two locations, the user's first: reads search them in this order, and CreateKey makes a new
    // key in the last one. Indices 3 and 2 point just past Classes in each prefix.
    case RegRoot::ClassesRoot:
      out.push_back({kHku, concat({userSid_, "Software", "Classes"})});
      out.push_back({kHklm, concat({"SOFTWARE", "Classes"})});
      if (wow) {
        RedirectClasses(out[0].parts, 3);
        RedirectClasses(out[1].parts, 2);
      }
      break;
  }
  return out;
}

std::vector<std::string> SandboxRegistry::SharedChildren(RegRoot root,
                                                         const std::vector<std::string>& parts,
                                                         RegView view) const {
  std::vector<std::string> names;
  // Empty except for a 32-bit view of HKLM\SOFTWARE or a key below it on a two-view machine.
  if (!twoViews_ || Resolve(view) != RegView::View32 || root != RegRoot::LocalMachine ||
      parts.empty() || !Eq(parts[0], "SOFTWARE")) {
    return names;
  }
  // Classes is kept out of the shared table and handled by RedirectMachine, so it is added here as
  // a child of SOFTWARE.
  if (parts.size() == 1) names.emplace_back("Classes");
  for (const auto& shared : kSharedSoftwareKeys) {
    // A shared entry of n components is a child of the key SOFTWARE plus its first n-1 components.
    // For example, parts {SOFTWARE, Microsoft} matches {Microsoft, OLE} and lists OLE.
    if (shared.size() != parts.size()) continue;  // a child of this key: one level deeper
    bool match = true;
    for (size_t i = 0; i + 1 < shared.size(); ++i)
      match = match && Eq(shared[i], parts[i + 1]);
    if (match) names.push_back(shared.back());
  }
  return names;
}

// Walks down from the hive one folded name at a time and returns 0 at the first missing component;
// empty parts give the hive id itself.
int64_t SandboxRegistry::Find(const RealPath& path) {
  int64_t id = path.hive;
  for (const std::string& part : path.parts) {
    if ((id = Child(id, FoldCase(part))) == 0) return 0;
  }
  return id;
}

int64_t SandboxRegistry::Child(int64_t parent, const std::string& fold) {
  Statement q = machine_.db().Prepare("SELECT id FROM reg_keys WHERE parent = ?1 AND fold = ?2");
  q.Bind(1, parent).Bind(2, fold);
  // 0 means the parent has no child with this folded name.
  if (!q.Step()) return 0;
  const int64_t id = q.Int(0);
  // A path starts at a root, and the only loop a path from a root can enter is one through
  // that root (every other key of a loop hangs below another key of it): a root found below a
  // key is such a loop, and following it would never end.
  if (id == kHklm || id == kHku) throw RegistryDamaged("a root key lies below another key");
  return id;
}

// Walks the path as Find does and inserts each missing component with the caller's spelling.
// created reports whether any key was inserted. Runs inside the caller's transaction.
WinError SandboxRegistry::Make(const RealPath& path, int64_t& id, bool& created) {
  MachineDb& db = machine_.db();
  created = false;
  id = path.hive;
  for (size_t i = 0; i < path.parts.size(); ++i) {
    const std::string fold = FoldCase(path.parts[i]);
    if (const int64_t existing = Child(id, fold); existing != 0) {
      id = existing;
      continue;
    }
    // The hives' own children are the loaded hives; nobody makes new ones.
    if (i == 0) return kErrorAccessDenied;
    db.Prepare("INSERT INTO reg_keys(parent, name, fold, last_write) VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, id)
        .Bind(2, path.parts[i])
        .Bind(3, fold)
        .Bind(4, static_cast<int64_t>(clock_.Now()))
        .Run();
    // A parent's last_write changes when a subkey appears under it.
    Touch(id);
    // The new key's id is the row just inserted, and the walk continues below it.
    id = [&] {
      Statement last = db.Prepare("SELECT last_insert_rowid()");
      last.Step();
      return last.Int(0);
    }();
    created = true;
  }
  return kErrorSuccess;
}

void SandboxRegistry::RemoveSubtree(int64_t id) {
  MachineDb& db = machine_.db();
  // A loop below the key (damage done since the machine was opened) can only lead back to the
  // key itself: stopping there keeps the delete finite. The roots stay whatever lies above them.
  constexpr const char* kSubtree =
      "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
      "SELECT k.id FROM reg_keys k JOIN sub ON k.parent = sub.id WHERE k.id NOT IN (?1, 1, 2)) ";
  // Values are deleted first, while the recursive query can still reach the keys through their
  // parent links; deleting keys first would leave their values unreachable by this query.
  db.Prepare(std::string(kSubtree) + "DELETE FROM reg_values WHERE key IN (SELECT id FROM sub)")
      .Bind(1, id)
      .Run();
  db.Prepare(std::string(kSubtree) + "DELETE FROM reg_keys WHERE id IN (SELECT id FROM sub)")
      .Bind(1, id)
      .Run();
}

bool SandboxRegistry::HasChildren(int64_t id) {
  Statement q = machine_.db().Prepare("SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1");
  q.Bind(1, id);
  return q.Step();
}

// 0 when no row has this id.
int64_t SandboxRegistry::ParentOf(int64_t id) {
  Statement q = machine_.db().Prepare("SELECT parent FROM reg_keys WHERE id = ?1");
  q.Bind(1, id);
  return q.Step() ? q.Int(0) : 0;
}

bool SandboxRegistry::Alive(int64_t id) {
  Statement q = machine_.db().Prepare("SELECT 1 FROM reg_keys WHERE id = ?1");
  q.Bind(1, id);
  return q.Step();
}

// Stamps the key with the clock's current time.
void SandboxRegistry::Touch(int64_t id) {
  machine_.db()
      .Prepare("UPDATE reg_keys SET last_write = ?2 WHERE id = ?1")
      .Bind(1, id)
      .Bind(2, static_cast<int64_t>(clock_.Now()))
      .Run();
}

WinError SandboxRegistry::OpenKey(RegRoot root, std::string_view path, RegView view,
                                  std::unique_ptr<RegKey>& key) {
  // Reset first, so any failure leaves the caller without a key.
  key.reset();
  std::vector<std::string> parts;
  // A path rejected by SplitRegKeyPath returns before any database work.
  if (const WinError err = SplitRegKeyPath(path, parts); err != kErrorSuccess) return err;
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), false);
    std::vector<int64_t> ids;
    bool any = false;
    for (const RealPath& location : Locate(root, parts, view)) {
      ids.push_back(Find(location));
      any = any || ids.back() != 0;
    }
    // Opening succeeds when at least one location exists; the key keeps 0 for the rest.
    if (!any) return kErrorFileNotFound;
    key = std::make_unique<SandboxRegKey>(*this, root, Resolve(view), std::move(parts),
                                          std::move(ids));
    return kErrorSuccess;
  });
}

// Opens the key when any location already exists and creates nothing in that case. Otherwise it
// makes only the last location: for example, HKCR\.foo missing everywhere is made at
// HKLM\SOFTWARE\Classes\.foo, giving ids {0, new id}.
WinError SandboxRegistry::CreateKey(RegRoot root, std::string_view path, RegView view,
                                    std::unique_ptr<RegKey>& key, bool* created) {
  key.reset();
  std::vector<std::string> parts;
  if (const WinError err = SplitRegKeyPath(path, parts); err != kErrorSuccess) return err;
  return Guarded([&]() -> WinError {
    MachineDb::Transaction txn(machine_.db(), true);
    const std::vector<RealPath> locations = Locate(root, parts, view);
    std::vector<int64_t> ids;
    bool made = false;
    for (const RealPath& location : locations)
      ids.push_back(Find(location));
    if (std::all_of(ids.begin(), ids.end(), [](int64_t id) { return id == 0; })) {
      // A new key of HKCR goes to the machine's classes, as on Windows.
      const size_t target = locations.size() - 1;
      if (const WinError err = Make(locations[target], ids[target], made); err != kErrorSuccess) {
        return err;
      }
    }
    // Commits even when nothing was made; a failed Make returns before this point.
    txn.Commit();
    // created may be null when the caller does not ask.
    if (created) *created = made;
    key = std::make_unique<SandboxRegKey>(*this, root, Resolve(view), std::move(parts),
                                          std::move(ids));
    return kErrorSuccess;
  });
}

// The only way to add the keys directly under a stored root, which Make refuses. Accepts HKLM or
// HKU with one non-empty component holding no backslash. A hive that already exists (matched by
// folded name) is left as it is and still reports success.
WinError SandboxRegistry::LoadHive(RegRoot root, std::string_view name) {
  if ((root != RegRoot::LocalMachine && root != RegRoot::Users) || name.empty() ||
      name.find('\\') != std::string_view::npos) {
    return kErrorInvalidParameter;
  }
  return Guarded([&]() -> WinError {
    MachineDb& db = machine_.db();
    MachineDb::Transaction txn(db, true);
    const int64_t hive = root == RegRoot::LocalMachine ? kHklm : kHku;
    if (Child(hive, FoldCase(name)) == 0) {
      db.Prepare("INSERT INTO reg_keys(parent, name, fold, last_write) VALUES(?1, ?2, ?3, ?4)")
          .Bind(1, hive)
          .Bind(2, name)
          .Bind(3, FoldCase(name))
          .Bind(4, static_cast<int64_t>(clock_.Now()))
          .Run();
    }
    txn.Commit();
    return kErrorSuccess;
  });
}

// Deletes only a key without subkeys, and only at the first location where it exists. Under HKCR
// this removes the user's copy when there is one and leaves the machine's copy in place.
WinError SandboxRegistry::DeleteKey(RegRoot root, std::string_view path, RegView view) {
  std::vector<std::string> parts;
  if (const WinError err = SplitRegKeyPath(path, parts); err != kErrorSuccess) return err;
  if (IsRootOrHive(root, parts)) return kErrorAccessDenied;
  return Guarded([&]() -> WinError {
    MachineDb& db = machine_.db();
    MachineDb::Transaction txn(db, true);
    for (const RealPath& location : Locate(root, parts, view)) {
      const int64_t id = Find(location);
      if (id == 0) continue;
      // Checks the located path as well: a path of one component names a hive directly under a
      // stored root.
      if (location.parts.size() <= 1) return kErrorAccessDenied;  // a root or a hive
      // A key with subkeys is refused here; DeleteTree is the way to remove one.
      if (HasChildren(id)) return kErrorAccessDenied;
      // The parent is read before removal so that its last_write can be stamped afterwards.
      const int64_t parentId = ParentOf(id);
      RemoveSubtree(id);
      Touch(parentId);
      txn.Commit();
      return kErrorSuccess;
    }
    return kErrorFileNotFound;
  });
}

// Unlike DeleteKey, removes the key with all its subkeys, and at every location where it exists,
// so under HKCR both the user's and the machine's copies go. Fails only when no location exists.
WinError SandboxRegistry::DeleteTree(RegRoot root, std::string_view path, RegView view) {
  std::vector<std::string> parts;
  if (const WinError err = SplitRegKeyPath(path, parts); err != kErrorSuccess) return err;
  if (IsRootOrHive(root, parts)) return kErrorAccessDenied;
  return Guarded([&]() -> WinError {
    MachineDb& db = machine_.db();
    MachineDb::Transaction txn(db, true);
    bool deleted = false;
    // HKCR: the key goes from both the user's and the machine's classes.
    for (const RealPath& location : Locate(root, parts, view)) {
      const int64_t id = Find(location);
      if (id == 0) continue;
      if (location.parts.size() <= 1) return kErrorAccessDenied;
      const int64_t parentId = ParentOf(id);
      RemoveSubtree(id);
      Touch(parentId);
      deleted = true;
    }
    if (!deleted) return kErrorFileNotFound;
    txn.Commit();
    return kErrorSuccess;
  });
}

// Passes maxStaleMs to the database as milliseconds; it defaults to 0.
uint64_t SandboxRegistry::Generation(int maxStaleMs) {
  return machine_.db().Generation(std::chrono::milliseconds(maxStaleMs));
}

namespace {

// The quick test: keys are made below keys that exist, and ids only grow, so in a healthy
// registry every key's parent exists and has a smaller id, the two roots are the only keys
// without a parent, and no name is empty or holds a backslash. Then every key reaches a root
// and none is its own ancestor. Two scans, of the keys and of the index of their parents.
bool LooksLikeATree(MachineDb& db) {
  {
    // A healthy registry yields exactly the two roots, so a third row already means failure; LIMIT
    // 3 stops the scan there.
    Statement q = db.Prepare(
        "SELECT id, parent IS NULL FROM reg_keys WHERE parent IS NULL OR parent >= id "
        "OR name = '' OR instr(name, '\\') > 0 ORDER BY id LIMIT 3");
    std::vector<std::pair<int64_t, bool>> odd;
    while (q.Step())
      odd.emplace_back(q.Int(0), q.Int(1) != 0);
    // The rows must be exactly HKLM and then HKU, each without a parent, in id order.
    if (odd != std::vector<std::pair<int64_t, bool>>{{kHklm, true}, {kHku, true}}) return false;
  }
  // The second scan: a parent id that names no key.
  Statement q = db.Prepare(
      "SELECT 1 FROM (SELECT DISTINCT parent FROM reg_keys WHERE parent IS NOT NULL) AS p "
      "WHERE NOT EXISTS (SELECT 1 FROM reg_keys WHERE id = p.parent) LIMIT 1");
  return !q.Step();
}

// One row of reg_keys as DescribeDamage reads it.
struct StoredKey {
  int64_t id;
  int64_t parent;  // 0: none
  std::string name;
};

// What is wrong with a registry that failed the quick test, or "" when it is a tree after all.
// Follows every key's parents to a root, each key once; the first damage of each kind is kept
// and the kind that does the most harm is told: loops (a walk goes round them for ever), then
// the roots, keys that reach no root, and names no path can hold.
std::string DescribeDamage(MachineDb& db) {
  // The whole table is loaded into memory, and index maps each id to its position.
  std::vector<StoredKey> keys;
  {
    Statement q = db.Prepare("SELECT id, parent, name FROM reg_keys ORDER BY id");
    while (q.Step())
      keys.push_back({q.Int(0), q.IsNull(1) ? 0 : q.Int(1), q.Text(2)});
  }
  std::unordered_map<int64_t, size_t> index;
  for (size_t i = 0; i < keys.size(); ++i)
    index.emplace(keys[i].id, i);
  const auto isRoot = [](int64_t id) { return id == kHklm || id == kHku; };
  const auto nameOf = [&](size_t i) -> std::string {
    if (keys[i].id == kHklm) return "HKEY_LOCAL_MACHINE";
    if (keys[i].id == kHku) return "HKEY_USERS";
    return keys[i].name;
  };
  const auto at = [&](int64_t id) {
    return " (key " + std::to_string(id) + " in " + db.path() + ")";
  };
  std::string loop, root, unreached, badName;

  // Only the first root problem is recorded, so HKU is skipped once HKLM has failed.
  for (const int64_t id : {kHklm, kHku}) {
    if (!root.empty()) break;
    const auto it = index.find(id);
    if (it == index.end()) {
      root = "the key " + std::string(id == kHklm ? "HKEY_LOCAL_MACHINE" : "HKEY_USERS") +
             " is missing" + at(id);
    } else if (keys[it->second].parent != 0) {
      root = "the key " + nameOf(it->second) + " lies below another key" + at(id);
    }
  }

  // Unknown means not yet reached and Walking means on the current chain; Good and Bad are
  // settled. Each key is walked once, which keeps the whole check linear.
  enum class State : uint8_t { Unknown, Walking, Good, Bad };
  std::vector<State> state(keys.size(), State::Unknown);
  std::vector<size_t> chain;  // the key being followed and its parents so far, upwards
  for (size_t start = 0; start < keys.size(); ++start) {
    chain.clear();
    State outcome = State::Good;
    // Follows parent links until it reaches a settled key, a root, a missing parent, or a key
    // already on this chain.
    for (size_t i = start;;) {
      if (state[i] == State::Good || state[i] == State::Bad) {
        outcome = state[i];
        break;
      }
      if (state[i] == State::Walking) {
        // Back at a key of this chain: the keys from there up form a loop. It is told from a
        // root when one is in it, else from its oldest key, downwards.
        outcome = State::Bad;
        if (loop.empty()) {
          // The ring runs upwards from the revisited key. For example, with chain [b, c, d] and i
          // == b, the ring is [b, c, d]: c is b's parent, d is c's parent, and b is d's parent.
          const std::vector<size_t> ring(std::find(chain.begin(), chain.end(), i), chain.end());
          size_t top = 0;
          // top ends at the last root in the ring, if there is one, and otherwise at the smallest
          // id.
          for (size_t k = 1; k < ring.size(); ++k) {
            if (isRoot(keys[ring[k]].id) ||
                (!isRoot(keys[ring[top]].id) && keys[ring[k]].id < keys[ring[top]].id)) {
              top = k;
            }
          }
          if (ring.size() == 1) {
            loop = "the key " + nameOf(ring[0]) + " is its own parent";
          } else {
            std::string path;
            for (size_t k = 0; k < ring.size(); ++k)
              path += (k ? "\\" : "") + nameOf(ring[(top + ring.size() - k) % ring.size()]);
            loop = "the keys " + path + " form a loop: " + nameOf(ring[(top + 1) % ring.size()]) +
                   " is the parent of " + nameOf(ring[top]);
          }
          loop += at(keys[ring[top]].id);
        }
        break;
      }
      // Marked before its parent is followed, so that meeting it again on this chain shows a loop.
      state[i] = State::Walking;
      chain.push_back(i);
      if (keys[i].parent == 0) {
        // A parentless root ends the walk with the outcome still Good.
        if (isRoot(keys[i].id)) break;  // Good: a root
        outcome = State::Bad;
        if (unreached.empty()) {
          unreached = "the key " + nameOf(i) + " has no parent key" + at(keys[i].id);
        }
        break;
      }
      const auto parent = index.find(keys[i].parent);
      if (parent == index.end()) {
        outcome = State::Bad;
        if (unreached.empty()) {
          unreached = "the parent of the key " + nameOf(i) + " does not exist" + at(keys[i].id);
        }
        break;
      }
      i = parent->second;
    }
    // Every key on the chain takes the outcome of its end, so later walks stop as soon as they
    // meet one of them.
    for (size_t i : chain)
      state[i] = outcome;
  }

  // Names last: by then every key reaches a root, so a key's path can be told.
  for (size_t i = 0; i < keys.size() && badName.empty(); ++i) {
    // Only Good keys reach this point; their parents all exist, so index.at cannot fail. The roots
    // themselves are skipped.
    if (isRoot(keys[i].id) || IsRegKeyName(keys[i].name) || state[i] != State::Good) continue;
    std::string path;
    // Climbs to the root to build the parent's path; for example, a key under HKLM\SOFTWARE gives
    // HKEY_LOCAL_MACHINE\SOFTWARE.
    for (size_t up = index.at(keys[i].parent);; up = index.at(keys[up].parent)) {
      path = nameOf(up) + (path.empty() ? "" : "\\" + path);
      if (keys[up].parent == 0) break;
    }
    badName = keys[i].name.empty()
                  ? "a subkey of " + path + " has no name"
                  : "the name of a subkey of " + path + " holds a backslash: " + keys[i].name;
    badName += at(keys[i].id);
  }
  // Only one message is returned, chosen in this order: loop, root, unreached, bad name.
  for (const std::string* damage : {&loop, &root, &unreached, &badName}) {
    if (!damage->empty()) return *damage;
  }
  // Empty: the full walk found a tree.
  return {};
}

}  // namespace

void CheckRegistryTree(MachineDb& db, const std::string& machineFolder) {
  MachineDb::Transaction txn(db, false);
  // A healthy registry is decided by the quick test alone; the full walk runs only when that test
  // fails.
  if (LooksLikeATree(db)) return;
  // A tree after all when keys were made in an order the quick test does not expect.
  const std::string damage = DescribeDamage(db);
  if (damage.empty()) return;
  throw RegistryDamaged("The registry of the machine at " + machineFolder +
                        " is damaged: " + damage);
}

}  // namespace tovrin::sandbox
