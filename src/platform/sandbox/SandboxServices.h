// The service control manager of a sandbox machine. A service's configuration lives where
// Windows keeps it, in HKLM\SYSTEM\CurrentControlSet\Services\<name> of the 64-bit view; its run
// state and a pending deletion are kept in the services table of registry.db. A Windows service
// program cannot run on the host: starting one records the start in the machine's journal and
// the service counts as running until it is stopped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/sandbox/Machine.h"

namespace tovrin::sandbox {

class SandboxServices : public ServiceManager {
 public:
  SandboxServices(Machine& machine, Registry& registry, Clock& clock)
      : machine_(machine), registry_(registry), clock_(clock) {}

  WinError Create(const ServiceConfig& config) override;
  WinError ChangeConfig(const ServiceConfig& config) override;
  bool Exists(std::string_view name) override;
  WinError QueryConfig(std::string_view name, ServiceConfig& config) override;
  WinError QueryState(std::string_view name, uint32_t& state) override;
  WinError Start(std::string_view name, const std::vector<std::string>& args) override;
  WinError Stop(std::string_view name) override;
  WinError Delete(std::string_view name) override;
  WinError List(std::vector<ServiceEntry>& services) override;

  // What a restart of the machine does to services: the ones marked for deletion go, every
  // other one stops, and the automatic ones start again (their dependencies first). started
  // receives the names that were started, in order; a service that fails to start is skipped,
  // as Windows only logs it.
  WinError Restart(std::vector<std::string>& started);

 private:
  // A service's configuration and run state, read inside the caller's transaction.
  struct Record {
    ServiceConfig config;  // config.name is the key's own name
    uint32_t state = kServiceStopped;
    bool deletePending = false;
  };
  // 1060 when there is no such service, 123 for a name no service can have.
  WinError Load(std::string_view name, Record& record);
  // The same for a key name as the registry lists it.
  WinError LoadKey(const std::string& keyName, Record& record);
  std::vector<Record> LoadAll();
  // Create (a new service) or ChangeConfig (an installed one).
  WinError Write(const ServiceConfig& config, bool create);
  void SetState(const std::string& name, uint32_t state, bool deletePending);
  WinError Remove(const std::string& name);
  // Adds to order what starting a stopped service takes: first the dependencies that are
  // stopped, then the service. Changes nothing on the machine; visiting holds the services
  // being planned further up, to find a circle.
  WinError Plan(const Record& record, std::vector<std::string>& visiting,
                std::vector<Record>& order);
  // Marks a planned service running and records its start in the journal.
  void Run(const Record& record, const std::vector<std::string>& args);

  Machine& machine_;
  Registry& registry_;
  Clock& clock_;
};

}  // namespace tovrin::sandbox
