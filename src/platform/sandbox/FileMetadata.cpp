// The sandbox file system: what the host cannot keep of a file (attributes, times, short
// names) kept in the machine database.
#include "platform/sandbox/SandboxFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <unordered_set>
#include <vector>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "platform/RestartOperations.h"
#include "platform/sandbox/FileSystemParts.h"
#include "platform/sandbox/Host.h"
#include "platform/sandbox/ShortName.h"

namespace tovrin::sandbox {

std::string SandboxFileSystem::MetaKey(const std::string& hostPath) const {
  const std::string& folder = machine_.folder();
  if (hostPath.size() > folder.size() + 1 && hostPath.compare(0, folder.size(), folder) == 0 &&
      hostPath[folder.size()] == '/') {
    return hostPath.substr(folder.size() + 1);
  }
  return hostPath;
}

bool SandboxFileSystem::ReadMeta(const std::string& hostPath, int64_t& attributes,
                                 int64_t& creation) {
  MachineDb& db = machine_.db();
  std::lock_guard lock(db.Mutex());
  Statement q = db.Prepare("SELECT attributes, creation_time FROM file_meta WHERE path = ?1");
  q.Bind(1, MetaKey(hostPath));
  if (!q.Step()) return false;
  attributes = q.IsNull(0) ? -1 : q.Int(0);
  creation = q.IsNull(1) ? -1 : q.Int(1);
  return true;
}

void SandboxFileSystem::WriteMeta(const std::string& hostPath, int64_t attributes,
                                  int64_t creation) {
  MachineDb& db = machine_.db();
  if (attributes < 0 && creation < 0) {
    int64_t oldAttributes = -1;
    int64_t oldCreation = -1;
    if (!ReadMeta(hostPath, oldAttributes, oldCreation)) return;  // the usual case: no record
  }
  MachineDb::Transaction txn(db, true);
  if (attributes < 0 && creation < 0) {
    db.Prepare("DELETE FROM file_meta WHERE path = ?1").Bind(1, MetaKey(hostPath)).Run();
  } else {
    Statement q = db.Prepare(
        "INSERT OR REPLACE INTO file_meta(path, attributes, creation_time) VALUES(?1, ?2, ?3)");
    q.Bind(1, MetaKey(hostPath));
    attributes < 0 ? q.BindNull(2) : q.Bind(2, attributes);
    creation < 0 ? q.BindNull(3) : q.Bind(3, creation);
    q.Run();
  }
  txn.Commit();
}

void SandboxFileSystem::UpdateMeta(const std::string& hostPath, const char* column, int64_t value) {
  // One column changes and the other stays, in one statement: two processes changing the two
  // at once lose nothing. A record that holds only defaults goes.
  MachineDb& db = machine_.db();
  const std::string key = MetaKey(hostPath);
  MachineDb::Transaction txn(db, true);
  Statement q = db.Prepare(std::string("INSERT INTO file_meta(path, ") + column +
                           ") VALUES(?1, ?2) ON CONFLICT(path) DO UPDATE SET " + column +
                           " = excluded." + column);
  q.Bind(1, key);
  value < 0 ? q.BindNull(2) : q.Bind(2, value);
  q.Run();
  db.Prepare(
        "DELETE FROM file_meta WHERE path = ?1 AND attributes IS NULL AND creation_time IS NULL")
      .Bind(1, key)
      .Run();
  txn.Commit();
}

void SandboxFileSystem::MarkArchive(const std::string& hostPath) {
  MachineDb& db = machine_.db();
  const std::string key = MetaKey(hostPath);
  {
    // Most files have no record: nothing to write, and no write lock to take.
    std::lock_guard lock(db.Mutex());
    Statement q = db.Prepare(
        "SELECT 1 FROM file_meta WHERE path = ?1 AND attributes IS NOT NULL AND "
        "(attributes & 32) = 0");
    q.Bind(1, key);
    if (!q.Step()) return;
  }
  MachineDb::Transaction txn(db, true);
  db.Prepare(
        "UPDATE file_meta SET attributes = CASE WHEN (attributes | 32) = 32 THEN NULL "
        "ELSE attributes | 32 END WHERE path = ?1 AND attributes IS NOT NULL")
      .Bind(1, key)
      .Run();
  db.Prepare(
        "DELETE FROM file_meta WHERE path = ?1 AND attributes IS NULL AND creation_time IS NULL")
      .Bind(1, key)
      .Run();
  txn.Commit();
}

bool SandboxFileSystem::HasMeta(const std::string& hostPath, bool withChildren) {
  MachineDb& db = machine_.db();
  const std::string key = MetaKey(hostPath);
  std::lock_guard lock(db.Mutex());
  Statement q = db.Prepare(
      withChildren
          ? "SELECT EXISTS(SELECT 1 FROM file_meta WHERE path = ?1 OR (path > ?1 || '/' AND "
            "path < ?1 || '0')) OR EXISTS(SELECT 1 FROM short_names WHERE folder = ?2 AND "
            "name = ?3) OR EXISTS(SELECT 1 FROM short_names WHERE folder = ?1 OR (folder > ?1 "
            "|| '/' AND folder < ?1 || '0'))"
          : "SELECT EXISTS(SELECT 1 FROM file_meta WHERE path = ?1) OR EXISTS(SELECT 1 FROM "
            "short_names WHERE folder = ?2 AND name = ?3)");
  q.Bind(1, key).Bind(2, MetaKey(HostParent(hostPath))).Bind(3, HostLeaf(hostPath));
  return q.Step() && q.Int(0) != 0;
}

void SandboxFileSystem::DeleteMeta(const std::string& hostPath, bool withChildren) {
  // Most files have neither attributes nor a short name on record: a read finds that out
  // without taking the machine's write lock.
  if (!HasMeta(hostPath, withChildren)) return;
  MachineDb& db = machine_.db();
  const std::string key = MetaKey(hostPath);
  MachineDb::Transaction txn(db, true);
  if (withChildren) {
    db.Prepare("DELETE FROM file_meta WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')")
        .Bind(1, key)
        .Run();
  } else {
    db.Prepare("DELETE FROM file_meta WHERE path = ?1").Bind(1, key).Run();
  }
  // A new file of the same name gets a new short name, as it would on Windows.
  db.Prepare("DELETE FROM short_names WHERE folder = ?1 AND name = ?2")
      .Bind(1, MetaKey(HostParent(hostPath)))
      .Bind(2, HostLeaf(hostPath))
      .Run();
  if (withChildren) {
    db.Prepare(
          "DELETE FROM short_names WHERE folder = ?1 OR (folder > ?1 || '/' AND folder < ?1 || "
          "'0')")
        .Bind(1, key)
        .Run();
  }
  txn.Commit();
}

void SandboxFileSystem::MoveMeta(const std::string& from, const std::string& to) {
  if (!HasMeta(from, true) && !HasMeta(to, true)) return;
  MachineDb& db = machine_.db();
  MachineDb::Transaction txn(db, true);
  const std::string fromKey = MetaKey(from);
  const std::string toKey = MetaKey(to);
  db.Prepare("DELETE FROM file_meta WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')")
      .Bind(1, toKey)
      .Run();
  db.Prepare(
        "UPDATE file_meta SET path = ?2 || substr(path, length(?1) + 1) "
        "WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')")
      .Bind(1, fromKey)
      .Bind(2, toKey)
      .Run();
  // The moved entry itself loses its short name (Windows makes a new one for the new name);
  // everything below it keeps theirs. Whatever the target left behind goes first.
  const auto dropEntry = [&](const std::string& hostPath) {
    db.Prepare("DELETE FROM short_names WHERE folder = ?1 AND name = ?2")
        .Bind(1, MetaKey(HostParent(hostPath)))
        .Bind(2, HostLeaf(hostPath))
        .Run();
  };
  dropEntry(to);
  dropEntry(from);
  db.Prepare(
        "DELETE FROM short_names WHERE folder = ?1 OR (folder > ?1 || '/' AND folder < ?1 || "
        "'0')")
      .Bind(1, toKey)
      .Run();
  db.Prepare(
        "UPDATE short_names SET folder = ?2 || substr(folder, length(?1) + 1) "
        "WHERE folder = ?1 OR (folder > ?1 || '/' AND folder < ?1 || '0')")
      .Bind(1, fromKey)
      .Bind(2, toKey)
      .Run();
  txn.Commit();
}

}  // namespace tovrin::sandbox
