// registry.db: the SQLite database of a sandbox machine. It holds the registry and the state
// that Windows keeps outside it (file attributes and short names the host has no place for, the
// journal, the run state of services, and later accounts and restore points). Several processes
// may use one machine at once: WAL mode, a busy timeout, and every change in its own IMMEDIATE
// transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/WinError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tovrin::sandbox {

// A failure of the database itself (disk full, corrupt file, locked for too long).
class MachineDbError : public std::runtime_error {
 public:
  MachineDbError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Runs fn, a call of the platform answered from the machine database, and gives what it returns;
// a database that fails gives dbError (the code the Windows call fails with when its store
// cannot be read or written), and memory that runs out ERROR_NOT_ENOUGH_MEMORY, rather than an
// exception through an interface that reports errors as codes.
template <typename Fn>
WinError GuardedByDb(WinError dbError, Fn&& fn) {
  try {
    return fn();
  } catch (const MachineDbError&) {
    return dbError;
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  }
}

class MachineDb;

// A prepared statement, reset on construction and when it goes out of scope, so that a cached
// statement is always ready for the next use.
class Statement {
 public:
  Statement(MachineDb& db, sqlite3_stmt* stmt);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, std::string_view bytes);
  Statement& BindNull(int index);
  // Steps once; true while there is a row.
  bool Step();
  void Run() {
    while (Step()) {
    }
  }
  int64_t Int(int column) const;
  std::string Text(int column) const;
  std::string Blob(int column) const;
  bool IsNull(int column) const;

 private:
  MachineDb& db_;
  sqlite3_stmt* stmt_;
};

class MachineDb {
 public:
  // Opens (creating when missing) and brings the schema up to date.
  explicit MachineDb(const std::string& hostPath);
  ~MachineDb();
  MachineDb(const MachineDb&) = delete;
  MachineDb& operator=(const MachineDb&) = delete;

  // Every use holds this lock: one connection is shared by the threads of the process.
  std::recursive_mutex& Mutex() { return mutex_; }
  // A cached prepared statement.
  Statement Prepare(std::string_view sql);
  void Exec(const char* sql);
  [[noreturn]] void Fail(const std::string& what);
  // Records in the journal what the machine was asked to do and could only note (a Windows
  // program started, a service started); time is a FILETIME. Part of the caller's transaction
  // when one is open.
  void AddJournal(uint64_t time, std::string_view kind, std::string_view text);
  const std::string& path() const { return path_; }
  // A number that changes whenever the database may have changed: at once for a change made
  // through this connection; for a commit of another process (its write-ahead file or the
  // database file got another size or time) once the last look is older than maxStale. Asking
  // costs no transaction, so a caller may ask before every use of what it keeps.
  uint64_t Generation(std::chrono::milliseconds maxStale);

  // A transaction that rolls back unless committed. Write transactions start IMMEDIATE so that
  // two processes never deadlock upgrading a read lock.
  class Transaction {
   public:
    Transaction(MachineDb& db, bool write);
    ~Transaction();
    void Commit();

   private:
    MachineDb& db_;
    std::lock_guard<std::recursive_mutex> lock_;
    bool open_ = true;
    bool outer_;
  };

 private:
  friend class Statement;
  void Migrate();

  std::recursive_mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string path_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  int depth_ = 0;  // nesting of Transaction objects; only the outermost begins and ends
  // What Generation saw last.
  uint64_t generation_ = 0;
  int64_t seenChanges_ = -1;
  std::string seenStamp_;
  std::chrono::steady_clock::time_point lastLook_{};
};

}  // namespace tovrin::sandbox
