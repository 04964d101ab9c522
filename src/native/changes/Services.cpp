// Services: "Install Service" places a service's program and makes the service (or configures
// the product's own anew); "Control Service" starts, stops or deletes one. A service the
// product made goes with it, stopped first; the product's own one configured anew comes back
// as it was.
#include <algorithm>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "native/FileOperations.h"
#include "native/LogProcessor.h"
#include "native/changes/ChangeKind.h"
#include "platform/Services.h"
#include "platform/WinError.h"
#include "script/CommaText.h"

namespace tovrin::native {
namespace {

using StepResult = TNativeThread::StepResult;

constexpr std::string_view kControlService = "Control Service";
constexpr uint64_t kServiceWeight = 5120;

// The queued form of an "Install Service" statement.
struct ServiceChange {
  std::string header;  // the statement's block of the component file list
  std::string service, displayName, description;
  std::string extra;         // read by the installer package alone
  std::string dependencies;  // "$NULL$" between them, "+" before a load order group
  std::string folder;        // where the program goes
  std::string processType;   // "0" a process of its own, else shared
  std::string interactive;   // "TRUE": interacts with the desktop
  std::string start;         // "0" automatic, "1" on demand, else disabled
  std::string errorControl;  // "0" ignore, "1" normal, else severe
  std::string account, password, arguments;
  static constexpr std::string ServiceChange::*kFields[] = {
      &ServiceChange::header,      &ServiceChange::service,      &ServiceChange::displayName,
      &ServiceChange::description, &ServiceChange::extra,        &ServiceChange::dependencies,
      &ServiceChange::folder,      &ServiceChange::processType,  &ServiceChange::interactive,
      &ServiceChange::start,       &ServiceChange::errorControl, &ServiceChange::account,
      &ServiceChange::password,    &ServiceChange::arguments};
};

// The handler gives the header, then parameters 4, 5, 6, 9 and the dependencies, expanded.
std::vector<std::string> PackService(const PackInput& in) {
  return ToFields(ServiceChange{in.Handler(0), in.Handler(1), in.Handler(2), in.Handler(3),
                                in.Handler(4), in.Handler(5), in.Path(2), in.Raw(7), in.Raw(8),
                                in.Raw(11), in.Raw(12), in.Expanded(13), in.Expanded(14),
                                in.Expanded(15)});
}

// The queued form of a "Control Service" statement.
struct ServiceControl {
  std::string service;  // expanded by the handler
  std::string argument;
  std::string action;  // "0" start, "1" stop, "2" stop and delete
  std::string wait;    // "TRUE": until it has started or stopped
  static constexpr std::string ServiceControl::*kFields[] = {
      &ServiceControl::service, &ServiceControl::argument, &ServiceControl::action,
      &ServiceControl::wait};
};

std::vector<std::string> PackControl(const PackInput& in) {
  return ToFields(ServiceControl{in.Handler(0), in.Path(2), in.Raw(3), in.Raw(4)});
}

// A service's configuration (but its password, which is never kept) as the data of the undo
// element that puts it back, and back.
std::vector<std::string> ServiceConfigItems(const ServiceConfig& c) {
  return {c.name,
          c.displayName,
          c.description,
          std::to_string(c.serviceType),
          std::to_string(c.startType),
          std::to_string(c.errorControl),
          c.imagePath,
          ToCommaText(c.dependencies),
          ToCommaText(c.groupDependencies),
          c.account,
          c.loadOrderGroup};
}

ServiceConfig ServiceConfigFromItems(const std::vector<std::string>& items) {
  const auto item = [&](size_t i) { return i < items.size() ? items[i] : std::string(); };
  const auto number = [&](size_t i, uint32_t fallback) {
    return static_cast<uint32_t>(ToInt64(item(i)).value_or(fallback));
  };
  ServiceConfig c;
  c.name = item(0);
  c.displayName = item(1);
  c.description = item(2);
  c.serviceType = number(3, kServiceWin32OwnProcess);
  c.startType = number(4, kServiceDemandStart);
  c.errorControl = number(5, kServiceErrorNormal);
  c.imagePath = item(6);
  c.dependencies = FromCommaText(item(7));
  c.groupDependencies = FromCommaText(item(8));
  std::erase_if(c.dependencies, [](const std::string& d) { return d.empty(); });
  std::erase_if(c.groupDependencies, [](const std::string& d) { return d.empty(); });
  c.account = item(9);
  c.loadOrderGroup = item(10);
  return c;
}

// Waits, bounded (two minutes), while the service is in the pending state. False: the run was
// cancelled meanwhile.
bool WaitWhile(TNativeThread& t, const std::string& name, uint32_t pending) {
  ServiceManager& manager = t.services().platform.Services();
  for (int polls = 0; polls < 120; ++polls) {
    uint32_t state = 0;
    if (manager.QueryState(name, state) != kErrorSuccess || state != pending) return true;
    if (IsCancelRequested(t.services().vars) || !t.StepProgress("$IGNORE$", 0)) return false;
    t.Sleep(1000);
  }
  return true;
}

// Stops a service that runs (or is starting), waiting a bounded time for it to stop, so that it
// can be deleted and its program removed. False: the run was aborted or cancelled.
bool StopServiceForRemoval(TNativeThread& t, const std::string& name) {
  ServiceManager& manager = t.services().platform.Services();
  uint32_t state = kServiceStopped;
  if (manager.QueryState(name, state) != kErrorSuccess || state == kServiceStopped) return true;
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        const WinError err = manager.Stop(name);
        return err == kErrorServiceNotActive || err == kErrorServiceDoesNotExist ? kErrorSuccess
                                                                                 : err;
      },
      name);
  if (result == StepResult::Aborted) return false;
  return result != StepResult::Done || WaitWhile(t, name, kServiceStopPending);
}

bool InstallService(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  t.SetByteProgress(true);
  ServiceManager& manager = t.services().platform.Services();
  const ServiceChange change = FromFields<ServiceChange>(t.parameters());
  const std::string& name = change.service;
  const std::string& displayName = change.displayName;
  const std::string& description = change.description;
  const std::string folder = winpath::AddTrailingBackslash(change.folder);
  const std::string media = t.MediaSourceFolder();
  std::string program;
  bool placed = false;
  for (const auto& [file, unused] :
       ComponentBlock(t.services().script, change.header, BlockSecond::Name)) {
    const std::string source = media + file;
    program = folder + std::string(winpath::FileName(source));
    if (!t.StepProgress(program, 0)) return false;
    bool atRestart = false;
    const Placed result = PlaceFile(t, source, program, folder, false, true, program, atRestart);
    if (result == Placed::Aborted) return false;
    placed = result != Placed::Failed;
  }
  // The service runs the last file; without it there is nothing to run.
  if (!placed) return true;
  const std::string step = name + ", " + displayName + ", " + description;
  if (!t.StepProgress(step, 0)) return false;

  ServiceConfig config;
  config.name = name;
  config.displayName = displayName;
  config.description = description;
  config.serviceType = (TrimBlanks(change.processType) == "0" ? kServiceWin32OwnProcess
                                                              : kServiceWin32ShareProcess) |
                       (IsTrueFlag(change.interactive) ? kServiceInteractiveProcess : 0);
  const std::string start(TrimBlanks(change.start));
  config.startType = start == "0"   ? kServiceAutoStart
                     : start == "1" ? kServiceDemandStart
                                    : kServiceDisabled;
  const std::string errorControl(TrimBlanks(change.errorControl));
  config.errorControl = errorControl == "0"   ? kServiceErrorIgnore
                        : errorControl == "1" ? kServiceErrorNormal
                                              : kServiceErrorSevere;
  const std::string& arguments = change.arguments;
  config.imagePath = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
  // "$NULL$" and "~" separate the items; "+" marks a load order group.
  std::string dependencies = change.dependencies;
  for (size_t at = dependencies.find("$NULL$"); at != std::string::npos;
       at = dependencies.find("$NULL$", at)) {
    dependencies.replace(at, 6, "~");
  }
  for (std::string_view item : SplitView(dependencies, '~')) {
    if (TrimBlanks(item).empty()) continue;
    const size_t plus = item.find('+');
    if (plus == std::string_view::npos) {
      config.dependencies.emplace_back(item);
    } else {
      std::string group(item);
      group.erase(plus, 1);
      config.groupDependencies.push_back(group);
    }
  }
  config.account = change.account;
  config.password = change.password;

  // The product's own service, met again by a repair or a modify (it runs the program this
  // change placed), is configured anew; any other service of that name is not this setup's to
  // change, and making it fails as Windows says ("already exists").
  ServiceConfig installed;
  const bool own = manager.QueryConfig(name, installed) == kErrorSuccess &&
                   winpath::Equals(winpath::CommandLineProgram(installed.imagePath), program);
  // Written ahead: a run cut off after the service was made still has it in the logs. A
  // service that is there already is not this change's to delete; the product's own is put
  // back as it was should the run be undone (a repair that fails).
  const bool recorded =
      own ? t.RecordUndo({"Restore Service", ServiceConfigItems(installed), kServiceWeight})
          : !manager.Exists(name) && t.RecordUndo({"Delete Service", {name}, kServiceWeight});
  const StepResult result =
      t.Attempt([&] { return own ? manager.ChangeConfig(config) : manager.Create(config); }, step);
  if (result != StepResult::Done && recorded) t.DropLastUndoElement();
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored) return true;
  t.Trace("        < " + step + " >");
  return true;
}

bool ControlService(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  ServiceManager& manager = t.services().platform.Services();
  const ServiceControl change = FromFields<ServiceControl>(t.parameters());
  const std::string& name = change.service;
  const std::string& argument = change.argument;
  const int action =
      static_cast<int>(((ToInt64(TrimBlanks(change.action)).value_or(0) % 3) + 3) % 3);
  const bool wait = IsTrueFlag(change.wait);
  const std::string description = name + ", " + argument;
  if (!t.StepProgress(description, ChangeWeight(kControlService))) return false;
  StepResult result = t.Attempt(
      [&]() -> WinError {
        uint32_t state = 0;
        const WinError err = manager.QueryState(name, state);
        // A service that is not there is stopped and deleted already; starting it fails.
        return err == kErrorServiceDoesNotExist && action != 0 ? kErrorSuccess : err;
      },
      description);
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored || !manager.Exists(name)) return true;
  if (action == 0) {
    result = t.Attempt(
        [&]() -> WinError {
          const WinError err =
              manager.Start(name, argument.empty() ? std::vector<std::string>()
                                                   : std::vector<std::string>{argument});
          // Running already (a repair of a product whose service runs) is what was wanted.
          return err == kErrorServiceAlreadyRunning ? kErrorSuccess : err;
        },
        description);
    if (result == StepResult::Aborted) return false;
    if (result == StepResult::Done && wait && !WaitWhile(t, name, kServiceStartPending)) {
      return false;
    }
  } else {
    result = t.Attempt(
        [&]() -> WinError {
          const WinError err = manager.Stop(name);
          // Stopping one that is not running is what was wanted.
          return err == kErrorServiceNotActive ? kErrorSuccess : err;
        },
        description);
    if (result == StepResult::Aborted) return false;
    if (result == StepResult::Done && wait && !WaitWhile(t, name, kServiceStopPending)) {
      return false;
    }
    if (result == StepResult::Done && action == 2) {
      result = t.Attempt([&] { return manager.Delete(name); }, description);
      if (result == StepResult::Aborted) return false;
    }
  }
  if (result == StepResult::Done) t.Trace("        < " + description + " >");
  return true;
}

bool DeleteService(TNativeThread& t, const UndoElement& e, bool uninstall) {
  ServiceManager& manager = t.services().platform.Services();
  const std::string name = Item(e, 0);
  // A running service would stay, marked for deletion, with its program deleted from under
  // it: it is stopped first.
  if (!StopServiceForRemoval(t, name)) return false;
  const StepResult r = t.Attempt(
      [&]() -> WinError {
        const WinError err = manager.Delete(name);
        // Gone, or going once it stops: either way it is no longer installed.
        return err == kErrorServiceDoesNotExist || err == kErrorServiceMarkedForDelete
                   ? kErrorSuccess
                   : err;
      },
      name);
  if (r == StepResult::Aborted) return false;
  if (r == StepResult::Done) t.Trace("        < " + name + " >");
  return UndoStep(t, name, e.weight, uninstall);
}

bool RestoreService(TNativeThread& t, const UndoElement& e, bool uninstall) {
  ServiceManager& manager = t.services().platform.Services();
  const ServiceConfig config = ServiceConfigFromItems(e.data);
  const StepResult r = t.Attempt(
      [&]() -> WinError {
        const WinError err = manager.ChangeConfig(config);
        return err == kErrorServiceDoesNotExist ? kErrorSuccess : err;  // gone: nothing to put back
      },
      config.name);
  if (r == StepResult::Aborted) return false;
  if (r == StepResult::Done) t.Trace("        < " + config.name + " >");
  return UndoStep(t, config.name, e.weight, uninstall);
}

}  // namespace

const ChangeModule& ServiceChanges() {
  static const ChangeModule module = {
      {{"Install Service", PackService, InstallService},
       {kControlService, PackControl, ControlService}},
      {{"Delete Service", DeleteService}, {"Restore Service", RestoreService}}};
  return module;
}

}  // namespace tovrin::native
