// "tovrin-machine services": the services of the machine, listed, shown one by one, started,
// stopped and deleted as the service control manager of Windows does it.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "formats/Text.h"
#include "tools/machine/Commands.h"

namespace tovrin::machine_tool {
namespace {

// Each of the seven named state codes maps to a fixed upper-case word. Any other value is printed
// as its decimal number, so an unexpected state still shows something instead of being hidden.
std::string StateName(uint32_t state) {
  switch (state) {
    case kServiceStopped:
      return "STOPPED";
    case kServiceStartPending:
      return "START_PENDING";
    case kServiceStopPending:
      return "STOP_PENDING";
    case kServiceRunning:
      return "RUNNING";
    case kServiceContinuePending:
      return "CONTINUE_PENDING";
    case kServicePausePending:
      return "PAUSE_PENDING";
    case kServicePaused:
      return "PAUSED";
    default:
      return std::to_string(state);
  }
}

// Known start types become short lower-case words. Unknown values fall back to their decimal
// number, as in StateName.
std::string StartTypeName(uint32_t startType) {
  switch (startType) {
    case kServiceBootStart:
      return "boot";
    case kServiceSystemStart:
      return "system";
    case kServiceAutoStart:
      return "auto";
    case kServiceDemandStart:
      return "demand";
    case kServiceDisabled:
      return "disabled";
    default:
      return std::to_string(startType);
  }
}

// The interactive flag is masked out before the base type is matched, so that flag can be added to
// any of the four named types. The hex text always shows the full, unmasked value. A value whose
// base part matches none of the four cases is returned as bare hex, with no name.
std::string TypeName(uint32_t type) {
  char hex[16];
  // Sixteen bytes hold "0x", at most eight hex digits of a 32-bit value, and the terminator.
  std::snprintf(hex, sizeof hex, "0x%x", type);
  std::string name;
  switch (type & ~kServiceInteractiveProcess) {
    case kServiceKernelDriver:
      name = "kernel driver";
      break;
    case kServiceFileSystemDriver:
      name = "file system driver";
      break;
    case kServiceWin32OwnProcess:
      name = "own process";
      break;
    case kServiceWin32ShareProcess:
      name = "shared process";
      break;
    default:
      return hex;
  }
  // For example, an own-process type with the interactive bit set reads "own process, interactive
  // (0x…)".
  if (type & kServiceInteractiveProcess) name += ", interactive";
  return name + " (" + hex + ")";
}

std::string ErrorControlName(uint32_t errorControl) {
  switch (errorControl) {
    case kServiceErrorIgnore:
      return "ignore";
    case kServiceErrorNormal:
      return "normal";
    case kServiceErrorSevere:
      return "severe";
    case kServiceErrorCritical:
      return "critical";
    default:
      return std::to_string(errorControl);
  }
}

// Joins the names with ", " between them. The separator depends on whether out is still empty, so
// empty names at the front add nothing. An empty list, or one holding only empty strings, gives
// "(none)".
std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names)
    out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "(none)" : out;
}

// Builds "NAME: message (error N)" from the error code and returns whatever Fail returns, so
// callers can return it directly as the exit code.
int ServiceError(Context& ctx, const std::string& name, WinError err) {
  return Fail(ctx, name + ": " + WinErrorMessage(err) + " (error " + std::to_string(err) + ")");
}

// Columns padded to their widest entry, counted in characters rather than bytes.
void PrintTable(Context& ctx, const std::vector<std::vector<std::string>>& rows) {
  // widths grows to the longest row seen, so rows of different lengths still share one set of
  // column widths.
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], Utf16Length(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Every cell but the last is padded to its column width plus a two-space gap, so lines carry
      // no trailing spaces. Example: a column 7 wide ("RUNNING") pads "STATE" with 7 - 5 + 2 = 4
      // spaces.
      if (i + 1 < row.size()) line += std::string(widths[i] - Utf16Length(row[i]) + 2, ' ');
    }
    ctx.out << line << "\n";
  }
}

int List(Context& ctx) {
  ServiceManager& services = ctx.platform().Services();
  std::vector<ServiceEntry> entries;
  // A failed enumeration is reported under the name "services", because no single service is
  // involved.
  if (const WinError err = services.List(entries); err != kErrorSuccess) {
    return ServiceError(ctx, "services", err);
  }
  // With no services, nothing is printed, not even the header row, and the command still succeeds.
  if (entries.empty()) return 0;
  std::vector<std::vector<std::string>> rows = {
      {"NAME", "STATE", "START", "DISPLAY NAME", "IMAGE PATH"}};
  for (const ServiceEntry& e : entries) {
    ServiceConfig config;
    // One marked for deletion gives no configuration any more; it shows with its state.
    const bool known = services.QueryConfig(e.name, config) == kErrorSuccess;
    // When the configuration query fails, the start type and image path show "-". The display name
    // always comes from the enumeration entry.
    rows.push_back({e.name,
                    StateName(e.state) + (e.markedForDelete ? " (marked for deletion)" : ""),
                    known ? StartTypeName(config.startType) : "-", e.displayName,
                    known ? config.imagePath : "-"});
  }
  PrintTable(ctx, rows);
  return 0;
}

int Show(Context& ctx, const std::string& name) {
  ServiceManager& services = ctx.platform().Services();
  ServiceConfig c;
  uint32_t state = 0;
  // The configuration and the state are both queried before anything is printed, so a failure in
  // either one produces only the error and no partial listing.
  if (const WinError err = services.QueryConfig(name, c); err != kErrorSuccess) {
    return ServiceError(ctx, name, err);
  }
  if (const WinError err = services.QueryState(name, state); err != kErrorSuccess) {
    return ServiceError(ctx, name, err);
  }
  ctx.out << "Name:               " << c.name << "\n"
          << "Display name:       " << c.displayName << "\n";
  // Description and group lines are left out when empty. Account instead prints "(none)", so its
  // line is always present.
  if (!c.description.empty()) ctx.out << "Description:        " << c.description << "\n";
  ctx.out << "State:              " << StateName(state) << "\n"
          << "Type:               " << TypeName(c.serviceType) << "\n"
          << "Start:              " << StartTypeName(c.startType) << "\n"
          << "Error control:      " << ErrorControlName(c.errorControl) << "\n"
          << "Image path:         " << c.imagePath << "\n"
          << "Account:            " << (c.account.empty() ? "(none)" : c.account) << "\n";
  if (!c.loadOrderGroup.empty()) ctx.out << "Group:              " << c.loadOrderGroup << "\n";
  ctx.out << "Depends on:         " << JoinNames(c.dependencies) << "\n"
          << "Depends on groups:  " << JoinNames(c.groupDependencies) << "\n";
  return 0;
}

}  // namespace

// With no arguments, the services are listed. The first argument is lower-cased only to match the
// action words. Any other first argument is taken as a service name in its original case and
// shown.
int RunServices(Context& ctx, const Args& args) {
  if (args.empty()) return List(ctx);
  const std::string action = AsciiLower(args[0]);
  if (action == "start" || action == "stop" || action == "delete") {
    if (args.size() < 2) return Fail(ctx, "services " + action + " needs a service name");
    const std::string& name = args[1];
    ServiceManager& services = ctx.platform().Services();
    if (action == "start") {
      // Everything after the name is passed to the service as its start arguments. That is why
      // start, unlike stop and delete, accepts extra words.
      const Args serviceArgs(args.begin() + 2, args.end());
      if (const WinError err = services.Start(name, serviceArgs); err != kErrorSuccess) {
        return ServiceError(ctx, name, err);
      }
      ctx.out << "Started " << name << ".\n";
      return 0;
    }
    // This check is reached only by stop and delete, because start has already returned above.
    if (args.size() > 2) return Fail(ctx, "services " + action + " takes one service name");
    if (action == "stop") {
      if (const WinError err = services.Stop(name); err != kErrorSuccess) {
        return ServiceError(ctx, name, err);
      }
      ctx.out << "Stopped " << name << ".\n";
      return 0;
    }
    if (const WinError err = services.Delete(name); err != kErrorSuccess) {
      return ServiceError(ctx, name, err);
    }
    // Delete can succeed while the service still exists. Exists is asked afterwards to tell a
    // service only marked for deletion apart from one that is already gone.
    ctx.out << (services.Exists(name) ? name + " is marked for deletion: it goes when it stops.\n"
                                      : "Deleted " + name + ".\n");
    return 0;
  }
  if (args.size() > 1) return Fail(ctx, "services takes one service name to show");
  return Show(ctx, args[0]);
}

}  // namespace tovrin::machine_tool
