// Windows path handling: every path the engine sees is a Windows one, whatever the host.
//
// A full path has a root ("C:" or "\\server\share") and components. Paths compare ignoring
// case; wildcards follow the rules of the Windows file search (see MatchWildcard).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrin::winpath {

enum class PathKind {
  Empty,
  DriveAbsolute,  // C:\dir
  DriveRelative,  // C:dir (relative to the current folder of drive C:)
  Rooted,         // \dir (relative to the root of the current drive)
  Relative,       // dir, .\dir, ..\dir
  Unc,            // \\server\share\dir
  Device,         // \\.\name: devices, which the engine does not open as files
};

PathKind Classify(std::string_view path);

// The longest path Windows handles at all, in UTF-16 units.
inline constexpr size_t kMaxPathUnits = 32767;

// The absolute, canonical form of a path, as GetFullPathName makes it: forward slashes become
// backslashes, repeated separators collapse, "." and ".." resolve (never above the root),
// names are trimmed as Windows trims them (a single trailing dot of a folder name, all
// trailing dots and blanks of the last name), the drive letter is upper case, and no
// trailing backslash remains except after a drive root ("C:\"). Relative forms resolve against
// currentDir (itself a full path). A "\\?\" prefix is removed. Returns "" when the path cannot
// be made absolute (empty, relative without a current folder, a device path, a UNC path
// without a share).
std::string FullPath(std::string_view path, std::string_view currentDir = {});

// Root and components of a full path: "C:\a\b" gives root "C:" and {"a", "b"}; a UNC path
// gives root "\\server\share". Returns false for a path that is not full.
bool Split(std::string_view fullPath, std::string& root, std::vector<std::string>& components);
std::string Join(std::string_view root, const std::vector<std::string>& components);

bool HasLongPathPrefix(std::string_view path);  // "\\?\"

// Drive letter of a drive path, upper case, or 0.
char DriveLetter(std::string_view path);

// Path pieces; they work on the text and accept either separator.
std::string_view FileName(std::string_view path);   // last component
std::string_view Extension(std::string_view path);  // ".txt" of the last component, or ""
std::string Parent(std::string_view fullPath);      // "" for a root
std::string Combine(std::string_view base, std::string_view relative);
bool IsRoot(std::string_view fullPath);
std::string AddTrailingBackslash(std::string_view path);
std::string RemoveTrailingBackslash(std::string_view path);  // keeps "C:\"

// Equality and containment of two paths, ignoring case and the spelling differences that
// FullPath removes.
bool Equals(std::string_view a, std::string_view b);
bool IsSameOrUnder(std::string_view path, std::string_view folder);

// The program a command line starts, as Windows reads it: the text inside a leading pair of
// double quotes, otherwise the text up to the first blank.
std::string CommandLineProgram(std::string_view commandLine);

bool HasWildcards(std::string_view text);
// Whether a file name matches a Windows search pattern: "*" any run, "?" one character (or
// none before a dot or at the end), "*.*" everything, "*." names without an extension, and
// "*.ext" only the last extension. Ignores case.
bool MatchWildcard(std::string_view pattern, std::string_view name);

// A single file or folder name that Windows accepts: not empty, no control character and none
// of < > : " / \ | ? *.
bool IsValidName(std::string_view name);
// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension: device names.
bool IsReservedDeviceName(std::string_view name);

}  // namespace tovrin::winpath
