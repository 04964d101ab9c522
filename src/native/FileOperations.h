// Placing and removing files, for every kind of change that does.
#pragma once

#include <optional>
#include <string>

#include "native/NativeEngine.h"

namespace tovrin::native {

// What the second line of a component file list pair is: a subfolder below the target folder,
// a file name in it (a driver's setup file), or a name that is no path (an assembly's).
enum class BlockSecond { Folder, FileName, Name };
// The pairs of the component file list's block under header: (the file below the media folder,
// the second line). Throws EngineError when one leads out of its folder (a damaged setup).
std::vector<std::pair<std::string, std::string>> ComponentBlock(
    const CompiledScript& script, std::string_view header,
    BlockSecond second = BlockSecond::Folder);
// Whether a relative path leaves the folder it is below: rooted, with a drive, or with "..".
bool ClimbsOut(std::string_view relative);
// Whether a path climbs out of where it starts (a ".." segment; "/" counts as a separator).
bool LeadsOut(std::string_view path);

enum class Placed { Done, PassedOver, Failed, Aborted };
// Places one file: the overwrite decision, a target in use (atRestart: it waits for the restart),
// the folder, the undo record ("Create File", when record and the target is new), and the copy,
// made whole first and then renamed over the target, so that a copy that fails leaves the old
// file whole. move: the source goes. description: what an error names. existed: whether the
// target is there, when the caller has looked already (a look for a file that is not there reads
// its whole folder).
Placed PlaceFile(TNativeThread& t, const std::string& source, const std::string& target,
                 const std::string& targetFolder, bool move, bool record,
                 const std::string& description, bool& atRestart,
                 std::optional<bool> existed = std::nullopt);

// The files below root + sub (root with a trailing backslash) matching mask, as (their subfolder
// below root, with a trailing backslash or empty; the entry): those of the subfolders first
// (when asked), then the folder's own.
void FindMatchingFiles(FileSystem& files, const std::string& root, const std::string& sub,
                       const std::string& mask, bool recursive,
                       std::vector<std::pair<std::string, FileInfo>>& out);

// Writes a file whole through a copy made in the engine's temporary folder (beside the file on
// another drive) and renamed over it: a run cut off leaves the old file or the new one, never
// half of one (an INI file the machine's other programs share, say).
WinError ReplaceWhole(TNativeThread& t, const std::string& path, std::string_view bytes);

// Whether a file is held open by someone else. allowMove: such a file is moved aside to
// path + "." + n (deleted at the next restart), after which it is no longer in the way.
bool FileInUseCheck(TNativeThread& t, const std::string& path, bool allowMove);
// A new empty file "move.n" in the engine's temporary folder, for a file that waits for a
// restart.
std::string ReserveTempName(TNativeThread& t);

// Deletes a file the installation placed; one in use goes at the next restart, and one behind
// a link (not the file the run placed) is left alone.
TNativeThread::StepResult DeleteInstalledFile(TNativeThread& t, const std::string& path);

}  // namespace tovrin::native
