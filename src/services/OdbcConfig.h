// The ODBC configuration of the machine, as the driver manager's installer functions keep it:
// drivers under ODBCINST.INI, data sources under ODBC.INI of the machine or the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace tovrin::services {

// Requests, with the driver manager's numbers.
inline constexpr uint16_t kOdbcAddDsn = 1;
inline constexpr uint16_t kOdbcRemoveDsn = 3;
inline constexpr uint16_t kOdbcAddSysDsn = 4;
inline constexpr uint16_t kOdbcRemoveSysDsn = 6;

inline constexpr std::string_view kOdbcInstKey = "SOFTWARE\\ODBC\\ODBCINST.INI";
inline constexpr std::string_view kOdbcIniKey = "SOFTWARE\\ODBC\\ODBC.INI";

// Adds or removes a data source of an installed driver. attributes: "NAME=value" items, one of
// them "DSN=name". False when the driver is not installed, the name is missing, or (removing)
// the data source is not there.
bool ConfigDataSource(Registry& reg, RegView view, uint16_t request, const std::string& driver,
                      const std::vector<std::string>& attributes);

}  // namespace tovrin::services
