// What the registry module offers the other kinds: values written as changes of their own, and
// the texts the queue and the logs keep of roots and values.
#pragma once

#include <string>
#include <string_view>

#include "native/NativeEngine.h"
#include "platform/Registry.h"

namespace tovrin::native {

// A registry value written for a change's own bookkeeping, as a "Write Registry" change of its
// own (undone with the product unless permanent). number: a REG_DWORD, else a string.
bool NestedWrite(TNativeThread& t, bool permanent, RegRoot root, const std::string& key,
                 const std::string& name, const std::string& data, bool number = false);

// The root of a queued root number ("0" HKEY_CLASSES_ROOT ... "3" HKEY_USERS).
bool RootFromNumber(std::string_view number, RegRoot& root);
std::string RootNumber(RegRoot root);
// A root as the logs keep it: its handle value, as a signed number.
std::string HandleText(RegRoot root);
// The root of a logged handle value; false for one no root has.
bool LoggedRoot(const std::string& text, RegRoot& root);

}  // namespace tovrin::native
