// The sandbox file system: the 8.3 names handed out in each folder.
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

bool SandboxFileSystem::FindByShortName(const std::string& folderHost, std::string_view shortName,
                                        std::string& name) {
  if (FindHandedOutShortName(folderHost, shortName, name)) return true;
  // The number after "~" tells which short name of a stem is meant; the entries of that stem
  // are numbered together, and the lookup is tried once more.
  const std::string wanted = FoldCase(shortName);
  const size_t tilde = wanted.rfind('~');
  if (tilde == std::string::npos) return false;
  const int number = std::atoi(wanted.c_str() + tilde + 1);
  if (number <= 0) return false;
  DIR* dir = opendir(folderHost.c_str());
  if (!dir) return false;
  std::string candidate;
  while (dirent* entry = readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || IsShortName(entryName)) continue;
    if (MakeShortName(ShortNameStemOf(entryName), number) == wanted) {
      candidate = std::string(entryName);
      break;
    }
  }
  closedir(dir);
  std::string numbered;
  if (candidate.empty() || ShortNameOf(folderHost, candidate, numbered) != kErrorSuccess) {
    return false;
  }
  return FindHandedOutShortName(folderHost, shortName, name);
}

bool SandboxFileSystem::FindHandedOutShortName(const std::string& folderHost,
                                               std::string_view shortName, std::string& name) {
  MachineDb& db = machine_.db();
  {
    std::lock_guard lock(db.Mutex());
    Statement q = db.Prepare("SELECT name FROM short_names WHERE folder = ?1 AND short = ?2");
    q.Bind(1, MetaKey(folderHost)).Bind(2, FoldCase(shortName));
    if (!q.Step()) return false;
    name = q.Text(0);
  }
  // A row can outlive a file that the host removed behind the sandbox's back.
  struct stat st {};
  return lstat(JoinHost(folderHost, name).c_str(), &st) == 0;
}

WinError SandboxFileSystem::ShortNameOf(const std::string& folderHost, const std::string& name,
                                        std::string& shortName) {
  if (IsShortName(name)) {
    shortName = name;
    return kErrorSuccess;
  }
  MachineDb& db = machine_.db();
  const std::string folderKey = MetaKey(folderHost);
  const auto stored = [&]() {
    std::lock_guard lock(db.Mutex());
    Statement q = db.Prepare("SELECT short FROM short_names WHERE folder = ?1 AND name = ?2");
    q.Bind(1, folderKey).Bind(2, name);
    if (!q.Step()) return false;
    shortName = q.Text(0);
    return true;
  };
  if (stored()) return kErrorSuccess;

  MachineDb::Transaction txn(db, true);
  // Another process may have numbered this folder while we waited for the write lock.
  if (stored()) return kErrorSuccess;

  std::vector<std::string> entries;
  DIR* dir = opendir(folderHost.c_str());
  if (!dir) return LastError();
  while (dirent* entry = readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName != "." && entryName != "..") entries.emplace_back(entryName);
  }
  closedir(dir);
  const std::unordered_set<std::string> present(entries.begin(), entries.end());
  if (!present.count(name)) return kErrorFileNotFound;

  // Taken: the short names handed out here (rows of entries that are gone are dropped on the
  // way) and the real names, which a short name must not shadow.
  std::set<std::string> used;
  std::unordered_set<std::string> numbered;
  std::vector<std::string> stale;
  {
    Statement q = db.Prepare("SELECT name, short FROM short_names WHERE folder = ?1");
    q.Bind(1, folderKey);
    while (q.Step()) {
      std::string rowName = q.Text(0);
      if (!present.count(rowName)) {
        stale.push_back(std::move(rowName));
        continue;
      }
      used.insert(q.Text(1));
      numbered.insert(std::move(rowName));
    }
  }
  for (const std::string& gone : stale) {
    db.Prepare("DELETE FROM short_names WHERE folder = ?1 AND name = ?2")
        .Bind(1, folderKey)
        .Bind(2, gone)
        .Run();
  }
  for (const std::string& entryName : entries)
    used.insert(FoldCase(entryName));

  // Windows numbers names as they are made; the siblings that compete for the same numbers get
  // theirs now, oldest first, so that the numbers come out as they would have there.
  const ShortNameStem stem = ShortNameStemOf(name);
  struct Candidate {
    std::string name;
    FileTime created = 0;
  };
  std::vector<Candidate> candidates;
  for (const std::string& entryName : entries) {
    if (numbered.count(entryName) || IsShortName(entryName)) continue;
    if (!(ShortNameStemOf(entryName) == stem)) continue;
    FileInfo info;
    if (InfoOf(JoinHost(folderHost, entryName), info) != kErrorSuccess) continue;
    candidates.push_back({entryName, info.creationTime});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.created != b.created) return a.created < b.created;
    const int c = CompareIgnoreCase(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  bool found = false;
  for (const Candidate& candidate : candidates) {
    std::string assigned;
    for (int n = 1;; ++n) {
      assigned = MakeShortName(stem, n);
      if (assigned.empty() || !used.count(assigned)) break;
    }
    if (assigned.empty()) return kErrorFileExists;  // every number is taken
    used.insert(assigned);
    db.Prepare("INSERT INTO short_names(folder, name, short) VALUES(?1, ?2, ?3)")
        .Bind(1, folderKey)
        .Bind(2, candidate.name)
        .Bind(3, assigned)
        .Run();
    if (candidate.name == name) {
      shortName = assigned;
      found = true;
    }
  }
  if (!found) return kErrorFileNotFound;
  txn.Commit();
  return kErrorSuccess;
}

}  // namespace tovrin::sandbox
