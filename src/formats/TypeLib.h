// The attributes of a type library file in the "MSFT" format that type library compilers
// write: what registering the library puts under HKEY_CLASSES_ROOT\TypeLib.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

enum class TypeLibSystem { Win16 = 0, Win32 = 1, Mac = 2, Win64 = 3 };

struct TypeLibAttributes {
  std::string guid;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
  uint16_t major = 0;
  uint16_t minor = 0;
  uint32_t lcid = 0;
  TypeLibSystem system = TypeLibSystem::Win32;
  uint32_t flags = 0;
  std::string name;        // the library's name
  std::string helpString;  // its documentation string; empty when none
  std::string helpFile;    // its help file; empty when none
};

// The attributes from the file's bytes, every offset checked: none for a file of another format
// or one cut off or damaged.
std::optional<TypeLibAttributes> ReadTypeLib(std::string_view bytes);

}  // namespace tovrin
