// The service control manager of the machine: installs, starts, stops and removes Windows
// services. Types, start types, states and failures are the numbers Windows uses, because the
// scripts the engine runs test those numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinError.h"

namespace tovrin {

// Service types. A service of its own process or one that shares a process may also interact
// with the desktop (only when it runs as LocalSystem).
inline constexpr uint32_t kServiceKernelDriver = 0x1;
inline constexpr uint32_t kServiceFileSystemDriver = 0x2;
inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr uint32_t kServiceWin32ShareProcess = 0x20;
inline constexpr uint32_t kServiceInteractiveProcess = 0x100;

// Start types. Boot and system start are for drivers only.
inline constexpr uint32_t kServiceBootStart = 0;
inline constexpr uint32_t kServiceSystemStart = 1;
inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceDisabled = 4;

// What Windows does when the service fails to start at boot.
inline constexpr uint32_t kServiceErrorIgnore = 0;
inline constexpr uint32_t kServiceErrorNormal = 1;
inline constexpr uint32_t kServiceErrorSevere = 2;
inline constexpr uint32_t kServiceErrorCritical = 3;

// The current state of a service, with the numbers QueryServiceStatus reports.
enum ServiceState : uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServiceContinuePending = 5,
  kServicePausePending = 6,
  kServicePaused = 7,
};

struct ServiceConfig {
  std::string name;         // the key name; compared ignoring case
  std::string displayName;  // empty: the name
  std::string description;  // empty: none
  uint32_t serviceType = kServiceWin32OwnProcess;
  uint32_t startType = kServiceDemandStart;
  uint32_t errorControl = kServiceErrorNormal;
  std::string imagePath;  // the command line of the service program, as the registry keeps it
  std::vector<std::string> dependencies;       // services that must run first
  std::vector<std::string> groupDependencies;  // load order groups of which one member must run
  // The account the service runs as. Empty on Create means LocalSystem; QueryConfig gives the
  // stored name ("LocalSystem" then).
  std::string account;
  // The account's password: passed on at Create and never kept in readable form. QueryConfig
  // leaves it empty, as Windows never gives a password back.
  std::string password;
  std::string loadOrderGroup;  // the group this service belongs to; empty: none
};

// One installed service, as a listing shows it.
struct ServiceEntry {
  std::string name;
  std::string displayName;
  uint32_t state = kServiceStopped;
  bool markedForDelete = false;  // deleted while running: it goes when it stops
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // Installs a service, stopped. 1073 when the name is taken, 1072 when a service of that name
  // is marked for deletion, 1078 when the name or the display name is another service's
  // display name or name, 123 for a bad name (empty, longer than 256 characters, holding / or \),
  // 87 for a bad type, start type, error control or an empty image path, 1059 when the
  // dependencies would form a circle.
  virtual WinError Create(const ServiceConfig& config) = 0;
  // Configures an installed service anew, as ChangeServiceConfig does: every setting from
  // config (the name finds the service; what config leaves empty is removed, but an empty
  // password leaves the account's as it is), the run state as it is. 1060 when it is not
  // installed, 1072 when marked for deletion, otherwise the checks of Create.
  virtual WinError ChangeConfig(const ServiceConfig& config) = 0;
  // Whether a service of that name is installed (one marked for deletion is, until it goes).
  virtual bool Exists(std::string_view name) = 0;
  // The configuration as stored. 1060 for a service that is not installed, 1072 for one marked
  // for deletion.
  virtual WinError QueryConfig(std::string_view name, ServiceConfig& config) = 0;
  // The current state (a ServiceState). It is reported for a service marked for deletion too,
  // as the handle that deleted it still sees it on Windows.
  virtual WinError QueryState(std::string_view name, uint32_t& state) = 0;
  // Starts the service, and first the services it depends on that are stopped. 1056 when it
  // runs already, 1058 when it is disabled, 1060, 1072, 1075 when a service it depends on is
  // missing or marked for deletion, 1068 when a dependency fails to start, 1059 for a circle.
  virtual WinError Start(std::string_view name, const std::vector<std::string>& args) = 0;
  // Stops the service. 1062 when it is not running, 1051 while a running service depends on
  // it. A service marked for deletion can still be stopped, and is deleted then.
  virtual WinError Stop(std::string_view name) = 0;
  // Removes a stopped service at once; a running one is marked for deletion and removed when
  // it stops. 1060, 1072 when already marked.
  virtual WinError Delete(std::string_view name) = 0;
  // The installed services, in the order Windows lists their keys (by name, ignoring case).
  virtual WinError List(std::vector<ServiceEntry>& services) = 0;
};

}  // namespace tovrin
