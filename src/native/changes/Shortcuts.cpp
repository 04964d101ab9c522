// Shortcuts: "Create Shortcut" writes a shell link, which goes with the product as a file it
// placed. The taskbar and Start menu properties and the pins come after a successful
// installation (the pinning pass, ShellOperations.cpp).
#include "formats/ShellLink.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "native/changes/ChangeKind.h"
#include "native/changes/Files.h"
#include "platform/WinError.h"

namespace tovrin::native {
namespace {

constexpr std::string_view kCreateShortcut = "Create Shortcut";

// The queued form of a "Create Shortcut" statement.
struct ShortcutChange {
  std::string name, description, folder, target, arguments, workingFolder;
  std::string iconFile, iconIndex;
  std::string show;  // "1" maximised, "2" minimised, else normal
  static constexpr std::string ShortcutChange::*kFields[] = {
      &ShortcutChange::name,     &ShortcutChange::description, &ShortcutChange::folder,
      &ShortcutChange::target,   &ShortcutChange::arguments,   &ShortcutChange::workingFolder,
      &ShortcutChange::iconFile, &ShortcutChange::iconIndex,   &ShortcutChange::show};
};

// The part of a text before its first "|", or all of it.
std::string BeforeBar(const std::string& text) {
  return text.substr(0, text.find('|'));
}

// The handler gives the name, the description, the folder, the target, the arguments and the
// working folder; parameters 7 to 9 carry options after a "|", which the handler read.
std::vector<std::string> Pack(const PackInput& in) {
  return ToFields(ShortcutChange{
      in.Handler(0), in.Handler(1), in.Handler(2), in.Handler(3), in.Handler(4), in.Handler(5),
      in.vars().ExpandPath(BeforeBar(in.Raw(7))), BeforeBar(in.Raw(8)), BeforeBar(in.Raw(9))});
}

// The show command of the field: "1" maximised, "2" minimised, anything else normal.
uint32_t ShowCommandOf(std::string_view field) {
  const std::string_view f = TrimBlanks(field);
  if (f == "1") return kShowMaximized;
  if (f == "2") return kShowMinNoActive;
  return kShowNormal;
}

bool CreateShortcut(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  Platform& platform = t.services().platform;
  FileSystem& files = platform.Files();
  const ShortcutChange change = FromFields<ShortcutChange>(t.parameters());
  const std::string& name = change.name;
  const std::string& folder = change.folder;
  if (TrimBlanks(name).empty() || TrimBlanks(folder).empty() ||
      name.find_first_of("\\/") != std::string::npos) {
    bool retry = false;
    return !t.ProcessError("Unable to create shortcut\r\r" + folder + "\\" + name, retry, -1);
  }
  if (!files.DirectoryExists(folder) && !t.RunSubChange("Create Folder", {folder})) return false;
  const std::string path = winpath::AddTrailingBackslash(folder) + name + ".lnk";
  if (!t.StepProgress(path, ChangeWeight(kCreateShortcut))) return false;

  ShellLink link;
  link.target = change.target;
  link.arguments = change.arguments;
  // A working folder that is empty stays empty: the link then starts where its caller is.
  const std::string& working = change.workingFolder;
  link.workingFolder = working.empty() ? working : winpath::AddTrailingBackslash(working);
  link.description = change.description;
  link.iconFile = change.iconFile;
  link.iconIndex = ToInt32(TrimBlanks(change.iconIndex)).value_or(0);
  link.showCommand = ShowCommandOf(change.show);
  // What the shell remembers of the target, when it is there.
  FileInfo info;
  if (files.GetInfo(link.target, info) == kErrorSuccess) {
    link.targetAttributes = info.attributes;
    link.targetSize = info.size;
    link.creationTime = info.creationTime;
    link.accessTime = info.lastAccessTime;
    link.writeTime = info.lastWriteTime;
  }

  // A link that is there already (this product's, from its installation) is not this change's.
  const bool recorded = !files.Exists(path) && t.RecordUndo(DeleteFileElement(path));
  for (;;) {
    std::string message;
    try {
      const WinError err = files.WriteFile(path, WriteShellLink(link, &platform.Codec()));
      if (err == kErrorSuccess) break;
      message = WinErrorMessage(err);
    } catch (const std::exception& e) {
      message = e.what();
    }
    if (message.empty()) message = "Unable to create shortcut";
    // Code -1: settled like any failure that has no system code, also in silent runs.
    bool retry = false;
    const bool abort = t.ProcessError(message + "\r\r" + path, retry, -1) ||
                       (retry && IsCancelRequested(t.services().vars));
    if (abort || !retry) {
      if (recorded) t.DropLastUndoElement();
      return !abort;
    }
  }
  t.Trace("        < " + path + " >");
  return true;
}

}  // namespace

const ChangeModule& ShortcutChanges() {
  static const ChangeModule module = {{{kCreateShortcut, Pack, CreateShortcut}}, {}};
  return module;
}

}  // namespace tovrin::native
