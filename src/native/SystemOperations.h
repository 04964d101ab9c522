// The operations of the native engine beyond files: registry values, the environment, INI
// files, file types, shortcuts, services, ODBC drivers and data sources, assemblies.
#pragma once

#include <string>
#include <string_view>

#include "native/NativeEngine.h"
#include "platform/Registry.h"
#include "platform/Services.h"

namespace tovrin::native {

void RegisterSystemOperations(ChangeOperations& operations);

// Stops a service that runs (or is starting), waiting a bounded time for it to stop, so that it
// can be deleted and its program removed. False: the run was aborted or cancelled.
bool StopServiceForRemoval(TNativeThread& t, const std::string& name);

// A service's configuration (but its password, which is never kept) as the data of the undo
// element that puts it back, and back.
std::string ServiceConfigText(const ServiceConfig& config);
ServiceConfig ServiceConfigFromItems(const std::vector<std::string>& items);

// The root of a "Write Registry" root number ("0" HKEY_CLASSES_ROOT ... "3" HKEY_USERS).
bool RootFromNumber(std::string_view number, RegRoot& root);

// Removes one item from a comma list ("a, b, c" less "b" gives "a, c"), matching whole items
// ignoring case; "b" never matches inside "ab". False when the item is not in the list.
bool RemoveListItem(std::string& list, std::string_view item);
// Removes text that was added to an environment value (appended when atEnd, else prepended):
// the occurrence at that end first, else one that stands between ";" separators, so that
// ";C:\B" never takes a piece of ";C:\Bin". False when there is none.
bool RemoveAddedText(std::string& value, std::string_view added, bool atEnd);

// The bytes of a value as hexadecimal text and back (the logs keep values that were there).
std::string HexText(std::string_view bytes);
std::string FromHexText(std::string_view hex);

}  // namespace tovrin::native
