/*
 * Adds or removes one ODBC data source in the registry. The name comes from the first DSN
 * attribute, and the request picks the machine or the user root. Removal deletes the source's list
 * entry and its key tree. Adding needs the driver's Driver value under ODBCINST.INI of the
 * machine; it creates the source key with that library path and the other attributes, and lists
 * the source last.
 */
#include "services/OdbcConfig.h"

#include "formats/Text.h"

namespace tovrin::services {

bool ConfigDataSource(Registry& reg, RegView view, uint16_t request, const std::string& driver,
                      const std::vector<std::string>& attributes) {
  std::string name;
  for (const std::string& a : attributes) {
    const size_t eq = a.find('=');
    // The first "DSN=" item wins, matched without case.
    if (eq != std::string::npos && AsciiEqualsIgnoreCase(TrimBlanks(a.substr(0, eq)), "DSN")) {
      name = std::string(TrimBlanks(a.substr(eq + 1)));
      break;
    }
  }
  // A name that is empty or would make a key path would change other keys.
  if (name.empty() || name.find('\\') != std::string::npos) return false;
  // Any other request falls to the user root, but only add requests get past the check further
  // down.
  const bool system = request == kOdbcAddSysDsn || request == kOdbcRemoveSysDsn;
  const RegRoot root = system ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  const std::string key = std::string(kOdbcIniKey) + "\\" + name;
  const std::string sources = std::string(kOdbcIniKey) + "\\ODBC Data Sources";
  if (request == kOdbcRemoveDsn || request == kOdbcRemoveSysDsn) {
    if (!reg.KeyExists(root, key, view)) return false;
    // A missing list entry does not matter here; the key's existence alone decides the result.
    reg.RemoveValue(root, sources, name, view);
    return reg.DeleteTree(root, key, view) == kErrorSuccess;
  }
  if (request != kOdbcAddDsn && request != kOdbcAddSysDsn) return false;
  // The driver must be installed: the data source names its library.
  RegValue library;
  // The driver is always looked up under the machine root, even for a user data source. A
  // backslash in the driver name is refused as it is in the source name.
  if (driver.empty() || driver.find('\\') != std::string::npos ||
      reg.ReadValue(RegRoot::LocalMachine, std::string(kOdbcInstKey) + "\\" + driver, "Driver",
                    library, view) != kErrorSuccess) {
    return false;
  }
  std::unique_ptr<RegKey> handle;
  if (reg.CreateKey(root, key, view, handle) != kErrorSuccess) return false;
  // The source's Driver value is the library path read from ODBCINST.INI, not the driver's name.
  if (handle->SetValue("Driver", RegValue::String(library.AsString())) != kErrorSuccess) {
    return false;
  }
  for (const std::string& a : attributes) {
    const size_t eq = a.find('=');
    if (eq == std::string::npos) continue;
    const std::string attribute(TrimBlanks(a.substr(0, eq)));
    // DSN is not stored as a value. Other values are written untrimmed, in the order given.
    if (attribute.empty() || AsciiEqualsIgnoreCase(attribute, "DSN")) continue;
    if (handle->SetValue(attribute, RegValue::String(a.substr(eq + 1))) != kErrorSuccess) {
      return false;
    }
  }
  // The list entry maps the source name to the driver's name.
  return reg.WriteValue(root, sources, name, RegValue::String(driver), view) == kErrorSuccess;
}

}  // namespace tovrin::services
