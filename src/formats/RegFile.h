// Registry files in the format regedit reads and writes: "Windows Registry Editor Version
// 5.00" in UTF-16LE with a byte-order mark (also read as UTF-8), and the older ANSI "REGEDIT4".
#pragma once

#include <string>
#include <string_view>

#include "platform/Registry.h"
#include "platform/TextCodec.h"

namespace tovrin {

// The key and everything below it as a version 5.00 file: UTF-16LE bytes with a BOM and CRLF
// line ends, as regedit writes it. Fails with the registry's error (2 for a missing key), or
// with 13 (invalid data) for a value name holding a line break, which no registry file can
// hold, or with 1015 for a damaged registry (a subkey without a name).
WinError ExportRegFile(Registry& registry, RegRoot root, std::string_view path, RegView view,
                       std::string& fileBytes);

// The text of an export (UTF-8), before it is encoded; what ExportRegFile encodes.
WinError ExportRegText(Registry& registry, RegRoot root, std::string_view path, RegView view,
                       std::string& text);

// Reads a registry file and applies it: keys are created, "[-KEY]" deletes a key tree,
// "name"=- deletes a value. The whole file is checked before anything is written, so a file
// with a syntax error changes nothing; error then names the line and the fault. A write the
// registry refuses (a hive, a root) stops the import there, like regedit, with what came
// before it written; error then names the key. REGEDIT4 files are read in the ANSI code page.
bool ImportRegFile(Registry& registry, std::string_view fileBytes, RegView view, TextCodec& codec,
                   std::string& error);

}  // namespace tovrin
