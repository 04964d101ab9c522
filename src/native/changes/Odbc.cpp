// ODBC: "Install ODBC Driver" places a driver's files and registers it, counting the products
// that use it; "Create ODBC DSN" makes a data source. The driver's files go with the last
// product that uses it; a data source goes with the product that made it.
#include <algorithm>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "native/FileOperations.h"
#include "native/LogProcessor.h"
#include "native/changes/ChangeKind.h"
#include "native/changes/Files.h"
#include "native/changes/Registry.h"
#include "platform/WinError.h"
#include "services/OdbcConfig.h"

namespace tovrin::native {
namespace {

using StepResult = TNativeThread::StepResult;

constexpr std::string_view kCreateOdbcDsn = "Create ODBC DSN";

std::string ReplaceBrackets(std::string text) {
  std::replace(text.begin(), text.end(), '[', '$');
  std::replace(text.begin(), text.end(), ']', '$');
  return text;
}

// The queued form of an "Install ODBC Driver" statement.
struct DriverChange {
  std::string header;  // the statement's block of the component file list
  std::string driver, folder;
  std::string attributes;  // "name=value" lines, "$NEWLINE$" between them
  static constexpr std::string DriverChange::*kFields[] = {
      &DriverChange::header, &DriverChange::driver, &DriverChange::folder,
      &DriverChange::attributes};
};

// The handler gives the statement's header.
std::vector<std::string> PackDriver(const PackInput& in) {
  return ToFields(DriverChange{in.Handler(0), in.Expanded(1), in.Path(4),
                               in.vars().Expand(ReplaceBrackets(in.Raw(6)))});
}

// The queued form of a "Create ODBC DSN" statement.
struct DsnChange {
  std::string name, driver;
  std::string system;      // "TRUE": a system data source, else the user's
  std::string attributes;  // "name=value" lines
  static constexpr std::string DsnChange::*kFields[] = {&DsnChange::name, &DsnChange::driver,
                                                        &DsnChange::system, &DsnChange::attributes};
};

std::vector<std::string> PackDsn(const PackInput& in) {
  return ToFields(DsnChange{in.Expanded(1), in.Expanded(2), in.Raw(3),
                            in.vars().Expand(ReplaceBrackets(in.Raw(4)))});
}

bool InstallOdbcDriver(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  t.SetByteProgress(true);
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  const DriverChange change = FromFields<DriverChange>(t.parameters());
  const std::string& header = change.header;
  const std::string& driver = change.driver;
  const std::string folder = winpath::AddTrailingBackslash(change.folder);
  if (TrimBlanks(driver).empty() || driver.find('\\') != std::string::npos) {
    return t.Refuse("The ODBC driver name \"" + driver + "\" cannot name a driver.");
  }
  const std::string key = std::string(services::kOdbcInstKey) + "\\" + driver;
  const std::string media = t.MediaSourceFolder();
  bool first = true;
  std::string setupName;  // the first pair's second line
  for (const auto& [file, second] :
       ComponentBlock(t.services().script, header, BlockSecond::FileName)) {
    if (first) setupName = second;
    const std::string source = media + file;
    const std::string target = folder + std::string(winpath::FileName(source));
    if (!t.StepProgress(target, 0)) return false;
    // The driver's files belong to its registration, which counts the products that use them:
    // the first product's uninstall must not take them from the others.
    const bool owned = first || EqualsIgnoreCase(winpath::FileName(source), setupName);
    bool atRestart = false;
    const Placed placed = PlaceFile(t, source, target, folder, false, !owned, target, atRestart);
    if (placed == Placed::Aborted) return false;
    const bool wasFirst = first;
    first = false;
    // A driver file that is there already (and not replaced) still serves this product.
    if (!wasFirst || placed == Placed::Failed) continue;

    if (!t.StepProgress(driver, 0)) return false;
    const std::string setupPath = setupName.empty() ? std::string() : folder + setupName;
    // Written ahead: the count this registration raises comes down again with it.
    t.RecordUndo({"Delete ODBC Driver", {driver, target, setupPath}, 10240});
    uint32_t count = 0;
    if (reg.KeyExists(RegRoot::LocalMachine, key, view)) {
      RegValue usage;
      count =
          reg.ReadValue(RegRoot::LocalMachine, key, "UsageCount", usage, view) == kErrorSuccess &&
                  usage.type == kRegDword
              ? usage.AsDword()
              : 1;
    }
    ++count;
    // The count is written over the old one, never deleted first: an abort in between must not
    // leave the driver without its count.
    if (!NestedWrite(t, true, RegRoot::LocalMachine, key, "", "") ||
        !NestedWrite(t, true, RegRoot::LocalMachine, key, "UsageCount", std::to_string(count),
                     true)) {
      t.DropLastUndoElement();  // the count was not raised: nothing to bring down
      return false;
    }
    for (const std::string& line : SplitText(change.attributes, "$NEWLINE$")) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos || TrimBlanks(std::string_view(line).substr(0, eq)).empty()) {
        continue;
      }
      if (!NestedWrite(t, true, RegRoot::LocalMachine, key,
                       std::string(TrimBlanks(std::string_view(line).substr(0, eq))),
                       line.substr(eq + 1))) {
        return false;
      }
    }
    if (!NestedWrite(t, true, RegRoot::LocalMachine, key, "Driver", target)) return false;
    if (!setupPath.empty() &&
        !NestedWrite(t, true, RegRoot::LocalMachine, key, "Setup", setupPath)) {
      return false;
    }
    if (!NestedWrite(t, true, RegRoot::LocalMachine,
                     std::string(services::kOdbcInstKey) + "\\ODBC Drivers", driver, "Installed")) {
      return false;
    }
    t.Trace("        < " + driver + " >");
  }
  return true;
}

bool CreateOdbcDsn(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  const DsnChange change = FromFields<DsnChange>(t.parameters());
  const std::string& name = change.name;
  const std::string& driver = change.driver;
  const bool system = IsTrueFlag(change.system);
  if (!t.StepProgress(name, ChangeWeight(kCreateOdbcDsn))) return false;
  std::vector<std::string> attributes = {"DSN=" + name};
  for (const std::string& line : SplitText(change.attributes, "\r\n")) {
    if (!line.empty()) attributes.emplace_back(line);
  }
  // Written ahead, taken back when the data source was not made: the logs hold only what is. A
  // data source of that name that is there already (the user's, or this product's from its
  // installation) is not this change's to remove.
  const bool existed = t.services().platform.Reg().KeyExists(
      system ? RegRoot::LocalMachine : RegRoot::CurrentUser,
      std::string(services::kOdbcIniKey) + "\\" + name, ViewOf(t.bitness()));
  const bool recorded =
      !existed &&
      t.RecordUndo({"Remove ODBC DSN", {name, driver, system ? "TRUE" : "FALSE"}, 5120});
  if (!services::ConfigDataSource(t.services().platform.Reg(), ViewOf(t.bitness()),
                                  system ? services::kOdbcAddSysDsn : services::kOdbcAddDsn, driver,
                                  attributes)) {
    if (recorded) t.DropLastUndoElement();
    return true;  // not reported: the data source is the user's to make then
  }
  t.Trace("        < " + name + " >");
  return true;
}

bool DeleteOdbcDriver(TNativeThread& t, const UndoElement& e, bool uninstall) {
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  const std::string name = Item(e, 0);
  if (!UndoStep(t, name, e.weight, uninstall)) return false;
  if (TrimBlanks(name).empty() || name.find('\\') != std::string::npos) return true;
  const std::string key = std::string(services::kOdbcInstKey) + "\\" + name;
  // A driver that is no longer registered has no count to take from.
  if (!reg.KeyExists(RegRoot::LocalMachine, key, view)) return true;
  RegValue usage;
  uint32_t count =
      reg.ReadValue(RegRoot::LocalMachine, key, "UsageCount", usage, view) == kErrorSuccess &&
              usage.type == kRegDword
          ? usage.AsDword()
          : 1;
  count = count > 0 ? count - 1 : 0;
  if (count > 0) {
    const std::string description = key + "\\UsageCount\\" + std::to_string(count);
    const StepResult r = t.Attempt(
        [&] {
          return reg.WriteValue(RegRoot::LocalMachine, key, "UsageCount", RegValue::Dword(count),
                                view);
        },
        description);
    if (r == StepResult::Aborted) return false;
    if (r == StepResult::Done) t.Trace("          < " + description + " >");
    return true;
  }
  // The count is used up: should the rest fail, what is left is the files that stayed, and the
  // registration when it stayed too (whose count then says 0 again).
  std::vector<UndoElement> rest;
  t.SetRemainder({e});
  for (const std::string& file : {Item(e, 1), Item(e, 2)}) {
    if (file.empty()) continue;
    const StepResult deleted = DeleteInstalledFile(t, file);
    if (deleted == StepResult::Aborted) return false;
    if (deleted != StepResult::Done) rest.push_back(DeleteFileElement(file, e.bitness));
    std::vector<UndoElement> remainder = rest;
    remainder.push_back(e);
    t.SetRemainder(remainder);
  }
  const StepResult r = t.Attempt(
      [&]() -> WinError {
        const WinError err = reg.DeleteTree(RegRoot::LocalMachine, key, view);
        return err == kErrorFileNotFound ? kErrorSuccess : err;
      },
      key);
  if (r == StepResult::Aborted) return false;
  if (r == StepResult::Done) t.Trace("          < " + key + " >");
  const std::string drivers = std::string(services::kOdbcInstKey) + "\\ODBC Drivers";
  const StepResult v = t.Attempt(
      [&]() -> WinError {
        const WinError err = reg.RemoveValue(RegRoot::LocalMachine, drivers, name, view);
        return err == kErrorFileNotFound ? kErrorSuccess : err;
      },
      drivers + "\\" + name);
  if (v == StepResult::Aborted) return false;
  if (v == StepResult::Done) t.Trace("          < " + drivers + "\\" + name + " >");
  if (r == StepResult::Done && v == StepResult::Done) t.SetRemainder(rest);
  return true;
}

bool RemoveOdbcDsn(TNativeThread& t, const UndoElement& e, bool uninstall) {
  const std::string name = Item(e, 0);
  if (!UndoStep(t, name, e.weight, uninstall)) return false;
  const bool system = IsTrueFlag(Item(e, 2));
  if (services::ConfigDataSource(t.services().platform.Reg(), ViewOf(t.bitness()),
                                 system ? services::kOdbcRemoveSysDsn : services::kOdbcRemoveDsn,
                                 Item(e, 1), {"DSN=" + name})) {
    t.Trace("        < " + name + " >");
  }
  return true;
}

// The driver's file and its setup file.
std::vector<std::string> DriverFilesOf(const UndoElement& e) {
  std::vector<std::string> files;
  for (size_t i : {1, 2}) {
    if (!Item(e, i).empty()) files.push_back(Item(e, i));
  }
  return files;
}

}  // namespace

const ChangeModule& OdbcChanges() {
  static const ChangeModule module = {
      {{"Install ODBC Driver", PackDriver, InstallOdbcDriver},
       {kCreateOdbcDsn, PackDsn, CreateOdbcDsn}},
      {{"Delete ODBC Driver", DeleteOdbcDriver, DriverFilesOf, true},
       {"Remove ODBC DSN", RemoveOdbcDsn, nullptr, true}}};
  return module;
}

}  // namespace tovrin::native
