// The file commands that act while the script runs (not through the change list): existence,
// versions, searches, text files read line by line and written, recursive deletes, INI values.
// Each sees the file system as the 64-bit mode says, for the statement alone.
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "dialogs/ProgressBridge.h"
#include "formats/FileVersion.h"
#include "formats/IniDocument.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "interpreter/ScriptRun.h"
#include "interpreter/commands/Commands.h"
#include "platform/Bitness.h"
#include "script/EngineError.h"
#include "script/Worker.h"

namespace tovrin {
namespace {

// The most characters an INI value gives, as the profile service's buffer holds them.
constexpr size_t kIniValueLimit = 25999;
// Delete Files Recursive lists its mask again until a pass changes nothing; a folder that other
// programs keep filling is given up on after this many passes.
constexpr int kDeletePasses = 64;

void DoesFileFolderExist(Statement& st) {
  ScriptRun& run = st.run();
  FileSystem& files = run.platform().Files();
  const RedirectionScope redirection(files, run.sixtyFourBitMode);
  const std::string path = st.Path(2);
  const bool found = st.Flag(3) ? files.FileExists(path) : files.DirectoryExists(path);
  st.SetResult(1, found ? "TRUE" : "FALSE");
}

// A file's version, 0.0.0.0 for one without version information or that cannot be read.
FileVersion VersionOf(ScriptRun& run, const std::string& path) {
  return ReadFileVersion(run.platform().Files(), path).value_or(FileVersion{});
}

void GetFileVersion(Statement& st) {
  ScriptRun& run = st.run();
  const RedirectionScope redirection(run.platform().Files(), run.sixtyFourBitMode);
  st.SetResult(2, VersionOf(run, st.Path(1)).Text());
}

// A version written as text: up to four numbers split at ".", missing ones 0. A number that a
// "." follows must be one; the last may be anything else, which counts as 0.
std::array<uint32_t, 4> VersionFromText(const std::string& text) {
  const std::vector<std::string> parts = SplitText(text, ".");
  std::array<uint32_t, 4> out{};
  for (size_t i = 0; i < out.size() && i < parts.size(); ++i) {
    const std::optional<int32_t> number = ToInt32(parts[i]);
    if (!number && i + 1 < parts.size()) {
      throw EngineError("\"" + text + "\" is not a version: \"" + parts[i] + "\" is no number.");
    }
    // Compared as the unsigned words of a file's version.
    out[i] = static_cast<uint32_t>(number.value_or(0));
  }
  return out;
}

void CheckFileVersion(Statement& st) {
  ScriptRun& run = st.run();
  const RedirectionScope redirection(run.platform().Files(), run.sixtyFourBitMode);
  const FileVersion a = VersionOf(run, st.Path(2));
  std::array<uint32_t, 4> b{};
  if (st.Flag(3)) {
    const FileVersion other = VersionOf(run, st.Path(4));
    b = {other.major, other.minor, other.release, other.build};
  } else {
    b = VersionFromText(st.Expanded(5));
  }
  const std::array<uint32_t, 4> first{a.major, a.minor, a.release, a.build};
  st.SetResult(1, first > b ? "TRUE" : "FALSE");
}

// The list of a mask: every entry of its folder is looked at (a subfolder's own list first,
// when recursing, then the subfolder itself, when folders are wanted), then the folder's files
// that match the pattern. A link to a folder is listed as a folder and never entered, so that
// a link to an ancestor cannot loop and a delete never reaches past it. stop: looked at before
// every entry; each path found is shown with progress.
class FileLister {
 public:
  FileLister(FileSystem& files, bool recurse, bool folders, std::function<bool()> stop,
             std::function<void(const std::string&)> found)
      : files_(files),
        recurse_(recurse),
        folders_(folders),
        stop_(std::move(stop)),
        found_(std::move(found)) {}

  // A path found, with the attributes the listing read.
  struct Listed {
    std::string path;
    uint32_t attributes = 0;
    bool IsDirectory() const { return (attributes & kAttrDirectory) != 0; }
  };

  std::vector<Listed> List(const std::string& mask) {
    std::vector<Listed> out;
    const size_t slash = mask.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? "" : mask.substr(0, slash);
    Walk(folder, mask.substr(slash == std::string::npos ? 0 : slash + 1), out);
    return out;
  }

 private:
  // A name in a folder; a mask without a folder lists the current one.
  static std::string Within(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : winpath::AddTrailingBackslash(folder) + name;
  }
  void Add(std::vector<Listed>& out, std::string path, uint32_t attributes) {
    if (found_) found_(path);
    out.push_back({std::move(path), attributes});
  }
  void Walk(const std::string& folder, const std::string& pattern, std::vector<Listed>& out) {
    std::vector<FileInfo> entries;
    // A folder that cannot be read lists nothing.
    if (files_.FindFiles(Within(folder, "*"), entries) != kErrorSuccess) {
      return;
    }
    for (const FileInfo& e : entries) {
      if (stop_ && stop_()) return;
      if (!e.IsDirectory()) continue;
      const std::string path = Within(folder, e.name);
      if (recurse_ && !(e.attributes & kAttrReparsePoint)) Walk(path, pattern, out);
      if (folders_) Add(out, path, e.attributes);
    }
    for (const FileInfo& e : entries) {
      if (stop_ && stop_()) return;
      if (e.IsDirectory() || !winpath::MatchWildcard(pattern, e.name)) continue;
      Add(out, Within(folder, e.name), e.attributes);
    }
  }

  FileSystem& files_;
  const bool recurse_;
  const bool folders_;
  std::function<bool()> stop_;
  std::function<void(const std::string&)> found_;
};

// One item of the list a script splits at "|": quoted when it holds a blank, a control
// character, a quote or a "|", inner quotes doubled.
std::string ListItem(const std::string& path) {
  const bool quote = std::any_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '|';
  });
  if (!quote) return path;
  std::string out = "\"";
  for (const char c : path)
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void FindAllFiles(Statement& st) {
  ScriptRun& run = st.run();
  Platform& platform = run.platform();
  TVariableManager& vars = run.vars();
  const std::string mask = st.Path(1);
  const bool recurse = st.Flag(2);
  const bool folders = st.Flag(3);
  const bool redirected = Redirected(run.sixtyFourBitMode);
  // Written by the worker, read here once it has ended (or been given up).
  struct Found {
    std::mutex mutex;
    std::vector<std::string> paths;
  };
  auto found = std::make_shared<Found>();
  const std::shared_ptr<WorkerState> worker = StartWorker(
      run.loop(),
      [&platform, &vars, mask, recurse, folders, redirected, found](WorkerState& state) {
        // Redirection belongs to the thread: the worker takes the statement's.
        const RedirectionScope redirection(platform.Files(), redirected);
        FileLister lister(
            platform.Files(), recurse, folders, [&state] { return state.StopRequested(); },
            [&](const std::string& path) {
              if (state.Abandoned()) return;
              dialogs::PublishThreadProgress(vars, platform.Time().TickCount64(), path, 0, 0, -1);
            });
        std::vector<std::string> paths;
        for (FileLister::Listed& listed : lister.List(mask))
          paths.push_back(std::move(listed.path));
        const std::lock_guard<std::mutex> lock(found->mutex);
        found->paths = std::move(paths);
      });
  const bool ended = WaitForWorker(run.loop(), vars, worker, WaitOptions{});
  // A search cut short gives no list: part of one would pass for all of it.
  if (IsCancelRequested(vars)) {
    run.HandleCancellation("Cancel at Find-Files Time");
    return;
  }
  std::string list;
  if (ended) {
    const std::lock_guard<std::mutex> lock(found->mutex);
    for (const std::string& path : found->paths)
      list += (list.empty() ? "" : "|") + ListItem(path);
  }
  st.SetResult(4, list);
}

// A mask whose folder could stand for far more than the setup's own files: Delete Files
// Recursive refuses it, so that an empty variable never empties a drive.
void RefuseWideMask(const std::string& mask) {
  const std::string folder = winpath::Parent(mask);
  const auto refuse = [&](const std::string& why) {
    throw EngineError("Delete Files Recursive refuses \"" + mask + "\": " + why);
  };
  const winpath::PathKind kind = winpath::Classify(folder);
  if (folder.empty()) refuse("it names no folder.");
  if (winpath::HasLongPathPrefix(folder)) refuse("a path with \"\\\\?\\\" is not taken.");
  if (kind != winpath::PathKind::DriveAbsolute && kind != winpath::PathKind::Unc) {
    refuse("its folder is not a full path.");
  }
  std::string root;
  std::vector<std::string> components;
  if (!winpath::Split(folder, root, components) || components.empty()) {
    refuse("its folder is the root of a drive or share.");
  }
  for (const std::string& c : components) {
    if (c == "." || c == "..") refuse("its folder goes through \".\" or \"..\".");
  }
}

void DeleteFilesRecursive(Statement& st) {
  ScriptRun& run = st.run();
  FileSystem& files = run.platform().Files();
  const RedirectionScope redirection(files, run.sixtyFourBitMode);
  const std::string mask = st.Path(1);
  RefuseWideMask(mask);
  FileLister lister(files, true, true, nullptr, nullptr);
  std::vector<FileLister::Listed> listed = lister.List(mask);
  for (int pass = 0; pass < kDeletePasses; ++pass) {
    // Files first, from the last listed; then the folders, in the order listed, which puts a
    // folder after the folders it holds, so that one pass empties a whole tree. A folder keeps
    // its attributes unless it goes. A single failure is passed over.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
      if (it->IsDirectory()) continue;
      files.SetAttributes(it->path, kAttrNormal);
      files.DeleteFile(it->path);
    }
    for (const FileLister::Listed& folder : listed) {
      if (!folder.IsDirectory()) continue;
      files.SetAttributes(folder.path, kAttrNormal);
      if (files.RemoveDirectory(folder.path) != kErrorSuccess) {
        files.SetAttributes(folder.path, folder.attributes & kAttrSettable);
      }
    }
    std::vector<FileLister::Listed> again = lister.List(mask);
    if (again.size() == listed.size()) break;
    listed = std::move(again);
  }
}

// The lines of a text file's bytes: a line ends at CR LF, LF or CR, and a break at the end
// ends the last line (it starts no empty one).
std::vector<std::string> FileLines(std::string_view bytes) {
  return SplitLines(bytes, {LineBreaks::Any, true, false});
}

void ReadFromTextFile(Statement& st) {
  ScriptRun& run = st.run();
  FileSystem& files = run.platform().Files();
  const RedirectionScope redirection(files, run.sixtyFourBitMode);
  constexpr std::string_view kReadAll = "#READALL\\";
  // The prefix goes before the path is made one, which would take the "\\" of a network path
  // after it for a doubled backslash.
  const std::string raw = st.Raw(1);
  std::string path = StartsWithIgnoreCase(raw, kReadAll)
                         ? kReadAll.data() + run.vars().ExpandPath(raw.substr(kReadAll.size()))
                         : st.Path(1);
  const bool readAll = StartsWithIgnoreCase(path, kReadAll);
  if (readAll) path.erase(0, kReadAll.size());
  ScriptRun::TextReader& reader = run.textReader;
  if (!reader.open || !winpath::Equals(reader.path, path)) {
    reader = {};
    std::string bytes;
    if (files.ReadFile(path, bytes) != kErrorSuccess) {
      st.SetResult(3, "TRUE");
      return;
    }
    reader.open = true;
    reader.path = path;
    reader.lines = FileLines(bytes);
  }
  TextCodec& codec = run.platform().Codec();
  if (reader.next < reader.lines.size()) {
    std::string text;
    const size_t last = readAll ? reader.lines.size() : reader.next + 1;
    for (size_t i = reader.next; i < last; ++i)
      text += (i == reader.next ? "" : "$NEWLINE$") + codec.ToUtf8(reader.lines[i]);
    reader.next = last;
    st.SetResult(2, text);
  }
  const bool atEnd = reader.next >= reader.lines.size();
  if (atEnd) reader = {};
  st.SetResult(3, atEnd ? "TRUE" : "FALSE");
}

void WriteToTextFile(Statement& st) {
  ScriptRun& run = st.run();
  FileSystem& files = run.platform().Files();
  const RedirectionScope redirection(files, run.sixtyFourBitMode);
  const std::string path = st.Path(1);
  const std::string text = st.Expanded(2);
  if (run.textReader.open && winpath::Equals(run.textReader.path, path)) run.textReader = {};
  // The lines there keep their bytes; only a missing file counts as empty, since writing over
  // one that could not be read would lose it.
  std::vector<std::string> lines;
  if (files.Exists(path)) {
    std::string bytes;
    if (files.ReadFile(path, bytes) != kErrorSuccess) return;
    lines = FileLines(bytes);
  }
  std::vector<std::string> added;
  for (const std::string& line : SplitLines(text, {LineBreaks::Any, true, false}))
    added.push_back(run.platform().Codec().FromUtf8(line));
  if (added.empty()) added.emplace_back();
  lines.insert(st.Flag(3) ? lines.begin() : lines.end(), added.begin(), added.end());
  std::string bytes;
  for (const std::string& line : lines)
    bytes += line + "\r\n";
  // A write that fails leaves the file as it was, attributes included.
  uint32_t attributes = 0;
  const bool existed = files.GetAttributes(path, attributes) == kErrorSuccess;
  if (existed) files.SetAttributes(path, kAttrNormal);
  if (files.ReplaceFile(path, bytes) != kErrorSuccess && existed) {
    files.SetAttributes(path, attributes & kAttrSettable);
  }
}

// The text of an INI file as the profile service reads it: UTF-16 after its byte order mark,
// else the ANSI code page.
std::string IniText(TextCodec& codec, const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return codec.ToUtf8(std::string_view(bytes).substr(2), kCodePageUtf16Le);
  }
  return codec.ToUtf8(bytes);
}

void GetIniFileSettings(Statement& st) {
  ScriptRun& run = st.run();
  FileSystem& files = run.platform().Files();
  const RedirectionScope redirection(files, run.sixtyFourBitMode);
  const std::string section = st.Path(3);
  const std::string key = st.Path(4);
  std::string value;
  if (!section.empty() && !key.empty()) {
    std::string path = st.Path(2);
    // A bare name is one in the Windows folder, as the profile service looks for it.
    if (path.find_first_of("\\/:") == std::string::npos) {
      path = winpath::Combine(run.platform().System().KnownFolderPath(KnownFolder::Windows), path);
    }
    std::string bytes;
    if (files.ReadFile(path, bytes) == kErrorSuccess) {
      IniDocument::Parse(IniText(run.platform().Codec(), bytes)).Get(section, key, value);
    }
    if (Utf16Length(value) > kIniValueLimit) value = Utf16Prefix(value, kIniValueLimit);
  }
  st.SetResult(1, value);
}

}  // namespace

void RegisterFileCommands(CommandTable& table) {
  table.Register("Does File/Folder Exist", DoesFileFolderExist);
  table.Register("Get File Version", GetFileVersion);
  table.Register("Check File Version", CheckFileVersion);
  table.Register("Find All Files", FindAllFiles);
  table.Register("Delete Files Recursive", DeleteFilesRecursive);
  table.Register("Read from Text File", ReadFromTextFile);
  table.Register("Write to Text File", WriteToTextFile);
  table.Register("Get INI File Settings", GetIniFileSettings);
}

}  // namespace tovrin
