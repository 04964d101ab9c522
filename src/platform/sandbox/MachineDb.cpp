#include "platform/sandbox/MachineDb.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace tovrin::sandbox {
namespace {

// Version 1: the registry (keys as a tree, values in the order they were made) and the
// attributes and creation times of files that the host cannot keep. Subtrees are deleted
// explicitly rather than by cascades, which SQLite stops at a depth of 1000.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE reg_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  last_write INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX reg_keys_child ON reg_keys(parent, fold);
CREATE TABLE reg_values(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX reg_values_name ON reg_values(key, fold);
INSERT INTO reg_keys(id, parent, name, fold) VALUES
  (1, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
  (2, NULL, 'HKEY_USERS', 'HKEY_USERS');
CREATE TABLE file_meta(
  path TEXT PRIMARY KEY,
  attributes INTEGER,
  creation_time INTEGER) WITHOUT ROWID;
)sql";

// Version 2: the 8.3 short names handed out so far, which keep their number for as long as the
// file lives. Rows are keyed like file_meta paths, split into folder and name so that a short
// name is found within its folder.
constexpr const char* kSchemaV2 = R"sql(
CREATE TABLE short_names(
  folder TEXT NOT NULL,
  name TEXT NOT NULL,
  short TEXT NOT NULL,
  PRIMARY KEY(folder, name)) WITHOUT ROWID;
CREATE UNIQUE INDEX short_names_short ON short_names(folder, short);
)sql";

// Schema 3: the journal of what the machine was asked to do that it can only record (Windows
// programs started, broadcasts, restarts).
constexpr const char* kSchemaV3 = R"sql(
CREATE TABLE journal(
  id INTEGER PRIMARY KEY,
  time INTEGER NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL);
)sql";

// Schema 4: the run state of services. Their configuration lives in the registry, where
// Windows keeps it; whether one runs, and whether it waits to be deleted when it stops, is the
// service manager's own state. Rows are keyed by the folded service name; a service without a
// row is stopped.
constexpr const char* kSchemaV4 = R"sql(
CREATE TABLE services(
  fold TEXT PRIMARY KEY,
  state INTEGER NOT NULL,
  delete_pending INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
)sql";

// Schema 5: the processes that run as programs of the machine. Each row is a host process
// (its id and start time, so that a reused id is not taken for it) and goes when it ends. And
// the restarts asked for, until the machine restarts.
constexpr const char* kSchemaV5 = R"sql(
CREATE TABLE restart_requests(
  id INTEGER PRIMARY KEY,
  time INTEGER NOT NULL,
  requester TEXT NOT NULL);
CREATE TABLE processes(
  pid INTEGER PRIMARY KEY,
  image TEXT NOT NULL,
  user TEXT NOT NULL,
  host_pid INTEGER NOT NULL,
  host_start INTEGER NOT NULL,
  started INTEGER NOT NULL);
)sql";

// Schema 6: the top-level windows of the programs in the process table, in Z order (the
// highest on top), with the close requests posted to each and not yet taken by its program.
constexpr const char* kSchemaV6 = R"sql(
CREATE TABLE windows(
  handle INTEGER PRIMARY KEY,
  pid INTEGER NOT NULL,
  class TEXT NOT NULL,
  title TEXT NOT NULL,
  z INTEGER NOT NULL,
  close_requests INTEGER NOT NULL DEFAULT 0);
)sql";

constexpr int kSchemaVersion = 6;

}  // namespace

Statement::Statement(MachineDb& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Statement::~Statement() {
  sqlite3_reset(stmt_);
}

Statement& Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.Fail("bind");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    db_.Fail("bind");
  }
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  // A zero-length blob still has to be a blob, not NULL: bind a valid pointer.
  static const char kEmpty = 0;
  if (sqlite3_bind_blob(stmt_, index, bytes.empty() ? &kEmpty : bytes.data(),
                        static_cast<int>(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    db_.Fail("bind");
  }
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.Fail("bind");
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail("step");
}

int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string();
}

std::string Statement::Blob(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string();
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

MachineDb::MachineDb(const std::string& hostPath) : path_(hostPath) {
  const int rc =
      sqlite3_open_v2(hostPath.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw MachineDbError("cannot open " + hostPath + ": " + message, rc);
  }
  // Another process may hold the database for a while (a large import); wait rather than fail.
  sqlite3_busy_timeout(db_, 60000);
  // Switching to WAL needs a moment without other writers; retry while another process opens.
  for (int attempt = 0;; ++attempt) {
    char* error = nullptr;
    const int wal = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &error);
    sqlite3_free(error);
    if (wal == SQLITE_OK) break;
    if (wal != SQLITE_BUSY || attempt > 200) Fail("cannot switch to WAL mode");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Exec("PRAGMA synchronous=NORMAL");
  Migrate();
}

uint64_t MachineDb::Generation(std::chrono::milliseconds maxStale) {
  std::lock_guard lock(mutex_);
  const int64_t changes = sqlite3_total_changes64(db_);
  if (changes != seenChanges_) {
    seenChanges_ = changes;
    ++generation_;
  }
  // Other processes commit into the write-ahead file, and checkpoints into the database file:
  // a new size or time of either is a possible change.
  const auto now = std::chrono::steady_clock::now();
  if (maxStale.count() <= 0 || now - lastLook_ >= maxStale) {
    lastLook_ = now;
    std::string stamp;
    for (const std::string& file : {path_ + "-wal", path_}) {
      struct stat st {};
      if (stat(file.c_str(), &st) == 0) {
        stamp += std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                 std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ";";
      }
    }
    if (stamp != seenStamp_) {
      seenStamp_ = std::move(stamp);
      ++generation_;
    }
  }
  return generation_;
}

MachineDb::~MachineDb() {
  for (auto& [sql, stmt] : cache_)
    sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void MachineDb::Fail(const std::string& what) {
  throw MachineDbError(path_ + ": " + what + ": " + sqlite3_errmsg(db_), sqlite3_errcode(db_));
}

void MachineDb::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw MachineDbError(path_ + ": " + message, sqlite3_errcode(db_));
  }
}

Statement MachineDb::Prepare(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK) {
      Fail("prepare");
    }
    it = cache_.emplace(std::string(sql), stmt).first;
  }
  return Statement(*this, it->second);
}

void MachineDb::Migrate() {
  Transaction txn(*this, true);
  Statement version = Prepare("PRAGMA user_version");
  version.Step();
  const int64_t current = version.Int(0);
  if (current > kSchemaVersion) {
    throw MachineDbError(path_ + ": made by a newer Tovrin (schema " + std::to_string(current) +
                             "); update Tovrin to use this machine",
                         SQLITE_ERROR);
  }
  if (current < 1) Exec(kSchemaV1);
  if (current < 2) Exec(kSchemaV2);
  if (current < 3) Exec(kSchemaV3);
  if (current < 4) Exec(kSchemaV4);
  if (current < 5) Exec(kSchemaV5);
  if (current < 6) Exec(kSchemaV6);
  Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  txn.Commit();
}

void MachineDb::AddJournal(uint64_t time, std::string_view kind, std::string_view text) {
  Transaction txn(*this, true);
  Prepare("INSERT INTO journal(time, kind, text) VALUES(?1, ?2, ?3)")
      .Bind(1, static_cast<int64_t>(time))
      .Bind(2, kind)
      .Bind(3, text)
      .Run();
  txn.Commit();
}

MachineDb::Transaction::Transaction(MachineDb& db, bool write)
    : db_(db), lock_(db.mutex_), outer_(db.depth_ == 0) {
  if (outer_) db_.Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  ++db_.depth_;
}

MachineDb::Transaction::~Transaction() {
  --db_.depth_;
  if (open_ && outer_) {
    char* error = nullptr;
    sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, &error);
    sqlite3_free(error);
  }
}

void MachineDb::Transaction::Commit() {
  if (outer_) db_.Exec("COMMIT");
  open_ = false;
}

}  // namespace tovrin::sandbox
