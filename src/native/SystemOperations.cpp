// The system-changing kinds of the native engine besides files. Each follows the engine's step
// pattern: a progress step, the undo element written before the change, the change retried
// through the error processor, a trace line.
#include "native/SystemOperations.h"

#include "native/FileOperations.h"
#include "platform/IniDocument.h"
#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/WinPath.h"
#include "script/CommaText.h"
#include "services/AssemblyCache.h"
#include "services/OdbcConfig.h"

namespace tovrin::native {

bool RootFromNumber(std::string_view number, RegRoot& root) {
  static constexpr RegRoot kRoots[] = {RegRoot::ClassesRoot, RegRoot::CurrentUser,
                                       RegRoot::LocalMachine, RegRoot::Users};
  const std::optional<int32_t> n = ToInt32(TrimBlanks(number));
  if (!n || *n < 0 || *n > 3) return false;
  root = kRoots[*n];
  return true;
}

bool RemoveListItem(std::string& list, std::string_view item) {
  const std::string_view wanted = TrimBlanks(item);
  if (wanted.empty()) return false;
  // The items with where each starts and ends in the text.
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    spans.emplace_back(start, comma == std::string::npos ? list.size() : comma);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto [begin, end] = spans[i];
    if (!EqualsIgnoreCase(TrimBlanks(std::string_view(list).substr(begin, end - begin)), wanted)) {
      continue;
    }
    if (spans.size() == 1) {
      list.clear();
    } else if (i + 1 < spans.size()) {
      // The item and the separator after it; the next item keeps no leading blank at the start.
      list.erase(begin, spans[i + 1].first - begin);
      if (i == 0) {
        size_t blanks = 0;
        while (blanks < list.size() && (list[blanks] == ' ' || list[blanks] == '\t'))
          ++blanks;
        list.erase(0, blanks);
      }
    } else {
      // The last item goes with the separator before it.
      list.erase(spans[i - 1].second, end - spans[i - 1].second);
    }
    return true;
  }
  return false;
}

bool RemoveAddedText(std::string& value, std::string_view added, bool atEnd) {
  if (added.empty() || added.size() > value.size()) return false;
  if (atEnd ? EqualsIgnoreCase(std::string_view(value).substr(value.size() - added.size()), added)
            : EqualsIgnoreCase(std::string_view(value).substr(0, added.size()), added)) {
    value.erase(atEnd ? value.size() - added.size() : 0, added.size());
    return true;
  }
  // Moved away from its end by later additions: an occurrence that is a whole entry.
  const auto bounded = [&](size_t at) {
    const size_t end = at + added.size();
    const bool before = at == 0 || added.front() == ';' || value[at - 1] == ';';
    const bool after = end == value.size() || added.back() == ';' || value[end] == ';';
    return before && after;
  };
  for (size_t at = FindIgnoreCase(value, added); at != std::string::npos;
       at = FindIgnoreCase(value, added, at + 1)) {
    if (bounded(at)) {
      value.erase(at, added.size());
      return true;
    }
  }
  return false;
}

std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string FromHexText(std::string_view hex) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  // Two digits per byte; a last odd digit makes a byte of its own. Stops at the first non-digit.
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    if (high < 0) break;
    if (i + 1 >= hex.size() || digit(hex[i + 1]) < 0) {
      bytes += static_cast<char>(high);
      break;
    }
    bytes += static_cast<char>(high * 16 + digit(hex[i + 1]));
  }
  return bytes;
}

namespace {

using StepResult = TNativeThread::StepResult;

std::string HandleText(RegRoot root) {
  return std::to_string(static_cast<int32_t>(RegRootHandle(root)));
}

// A step refused before it was tried: the error processor decides whether the run goes on.
bool Refuse(TNativeThread& t, const std::string& text) {
  bool retry = false;
  return !t.ProcessError(text, retry, -1);
}

bool WriteRegistry(TNativeThread& t) {
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  const bool permanent = IsTrueFlag(t.Field(0));
  const std::string key = t.Field(2);
  const std::string name = t.Field(3);
  const std::string data = t.Field(4);
  const std::string type = AsciiUpper(TrimBlanks(t.Field(5)));
  RegRoot root;
  if (!RootFromNumber(t.Field(1), root)) {
    return Refuse(t, "The registry root \"" + t.Field(1) + "\" is not known.\r\r" + key);
  }
  const std::string description = RegRootName(root) + "\\" + key + "\\" + name + "\\" + data;
  if (!t.StepProgress(description, 512)) return false;

  RegValue old;
  const bool existed = reg.ReadValue(root, key, name, old, view) == kErrorSuccess;
  const bool list = type == "APPEND" || type == "PREPEND";
  RegValue value;
  WinError invalid = kErrorSuccess;
  if (type == "STRING" || type == "EXPANDSTRING") {
    value = RegValue::String(data, type == "STRING" ? kRegSz : kRegExpandSz);
  } else if (type == "INTEGER") {
    const std::optional<int32_t> n = ToInt32(TrimBlanks(data));
    if (n) {
      value = RegValue::Dword(static_cast<uint32_t>(*n));
    } else {
      invalid = kErrorInvalidStringBinding;  // the text is no number
    }
  } else if (list) {
    // Whole items: the value stays a well-formed list, however it ended before.
    std::vector<std::string> items;
    if (existed && old.type == kRegMultiSz) items = old.AsMultiString();
    // An item in the list already (a repair) is not added again.
    if (std::find(items.begin(), items.end(), data) != items.end()) return true;
    if (!data.empty()) {
      if (type == "APPEND") {
        items.push_back(data);
      } else {
        items.insert(items.begin(), data);
      }
    }
    value = RegValue::MultiString(items);
  } else if (type == "BINARY") {
    const std::string hex(TrimBlanks(data));
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      invalid = kErrorInvalidStringBinding;  // the text is no hexadecimal data
    } else {
      value = RegValue::Binary(FromHexText(hex));
    }
  } else {
    invalid = kErrorInvalidParameter;
  }

  bool recorded = false;
  if (!permanent) {
    const std::string handle = HandleText(root);
    if (!existed) {
      recorded = t.RecordUndoElement("Write Registry", ToCommaText({handle, key, name}));
    } else if (list && old.type == kRegMultiSz) {
      // Others' items stay when this one goes.
      recorded = t.RecordUndoElement("Add Registry Item", ToCommaText({handle, key, name, data}));
    } else {
      // The value that was there comes back when this one goes.
      recorded = t.RecordUndoElement(
          "Overwrite Registry",
          ToCommaText({handle, key, name, std::to_string(old.type), HexText(old.data)}));
    }
  }
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        if (invalid != kErrorSuccess) return invalid;
        std::unique_ptr<RegKey> handle;
        if (const WinError err = reg.CreateKey(root, key, view, handle); err != kErrorSuccess) {
          return err;
        }
        return handle->SetValue(name, value);
      },
      description);
  // A step that failed changed nothing: its undo record goes, whether the run goes on or not.
  if (result != StepResult::Done && recorded) t.DropLastUndoElement();
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored) return true;
  t.Trace("        < " + RegRootName(root) + "\\" + key + "\\" + name + data + " >");
  return true;
}

// A registry value written for an operation's own bookkeeping, as a change of its own.
bool NestedWrite(TNativeThread& t, bool permanent, RegRoot root, const std::string& key,
                 const std::string& name, const std::string& data, bool number = false) {
  static constexpr std::pair<RegRoot, const char*> kNumbers[] = {{RegRoot::ClassesRoot, "0"},
                                                                 {RegRoot::CurrentUser, "1"},
                                                                 {RegRoot::LocalMachine, "2"},
                                                                 {RegRoot::Users, "3"}};
  std::string rootNumber = "2";
  for (const auto& [r, n] : kNumbers) {
    if (r == root) rootNumber = n;
  }
  return t.RunSubChange("Write Registry", {permanent ? "TRUE" : "FALSE", rootNumber, key, name,
                                           data, number ? "INTEGER" : "STRING"});
}

bool SetEnvironment(TNativeThread& t) {
  Platform& platform = t.services().platform;
  Registry& reg = platform.Reg();
  const RegView view = ViewOf(t.bitness());
  const std::string name = t.Field(0);
  const std::string text = t.Field(1);
  const std::string mode = std::string(TrimBlanks(t.Field(2)));
  const std::string position = std::string(TrimBlanks(t.Field(3)));
  const bool undoable = IsTrueFlag(t.Field(4));
  const bool system = IsTrueFlag(t.Field(5));
  const RegRoot root = system ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  const std::string key =
      system ? "System\\CurrentControlSet\\Control\\Session Manager\\Environment" : "Environment";
  if (TrimBlanks(name).empty()) return Refuse(t, "No environment variable is named.");

  RegValue old;
  const bool existed = reg.ReadValue(root, key, name, old, view) == kErrorSuccess;
  if (mode == "1" && existed) return true;
  const bool replace = position == "2";
  uint32_t type = kRegSz;
  std::string value = text;
  if (!replace && existed) {
    // Added already (a repair runs the installation's changes again): added once more, the
    // entry would stand twice, and the uninstall take one of them away.
    std::string current = old.AsString();
    if (mode != "2" && !text.empty() && RemoveAddedText(current, text, position != "0")) {
      return t.StepProgress(name + "=" + old.AsString(), 1024);
    }
    type = old.type == kRegExpandSz ? kRegExpandSz : kRegSz;
    value = position == "0" ? text + old.AsString() : old.AsString() + text;
  }
  if (!t.StepProgress(name + "=" + value, 1024)) return false;
  bool recorded = false;
  if (undoable && mode != "2") {
    std::vector<std::string> fields = {
        HandleText(root),          key, name, text, type == kRegExpandSz ? "2" : "1",
        replace ? "TRUE" : "FALSE"};
    if (replace && existed) {
      // A value that is replaced comes back when the change is undone.
      fields.push_back(old.AsString());
      fields.push_back(std::to_string(old.type));
    } else if (!replace && position == "0") {
      fields.push_back("0");  // put before: the undo looks at the start first
    }
    recorded = t.RecordUndoElement("Set Environment", ToCommaText(fields));
  }
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        if (mode == "2") {
          const WinError err = reg.RemoveValue(root, key, name, view);
          return err == kErrorFileNotFound ? kErrorSuccess : err;
        }
        return reg.WriteValue(root, key, name, RegValue::String(value, type), view);
      },
      name + "=" + text);
  if (result != StepResult::Done && recorded) t.DropLastUndoElement();
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored) return true;
  t.Trace("        < " + name + "=" + text + " >");
  platform.CurrentProcess().BroadcastEnvironmentChange();
  return true;
}

// An INI file read and written as Windows' profile functions do it, in the ANSI code page.
class ProfileFile {
 public:
  ProfileFile(TNativeThread& t, std::string path)
      : t_(t), platform_(t.services().platform), path_(std::move(path)) {}
  WinError Load() {
    std::string bytes;
    const WinError err = platform_.Files().ReadFile(path_, bytes);
    if (err == kErrorFileNotFound) return kErrorSuccess;  // written, it is made
    if (err != kErrorSuccess) return err;
    doc_ = IniDocument::Parse(platform_.Codec().ToUtf8(bytes));
    return kErrorSuccess;
  }
  WinError Save() { return ReplaceWhole(t_, path_, platform_.Codec().FromUtf8(doc_.ToText())); }
  IniDocument& doc() { return doc_; }

 private:
  TNativeThread& t_;
  Platform& platform_;
  std::string path_;
  IniDocument doc_;
};

bool EditIniFile(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  const std::string file = t.Field(0);
  const std::string section = t.Field(1);
  const std::string key = t.Field(2);
  std::string value = t.Field(3);
  const std::string action = std::string(TrimBlanks(t.Field(4)));
  if (TrimBlanks(file).empty()) return Refuse(t, "No INI file is named.");

  ProfileFile ini(t, file);
  const WinError loaded = ini.Load();
  std::string current;
  const bool existed = loaded == kErrorSuccess && ini.doc().Get(section, key, current);
  const std::string item = value;
  bool remove = action == "2";
  if (action == "4") {
    if (!RemoveListItem(current, value)) return true;
    value = current;
    remove = TrimBlanks(current).empty();
  } else if ((action == "1" || action == "3") && !current.empty()) {
    if (action == "1") return true;
    // An item in the list already (a repair) is not added again.
    if (std::string copy = current; RemoveListItem(copy, value)) return true;
    value = value + ", " + current;
  }
  const std::string description = file + ": [" + section + "] " + key + "=" + value;
  if (!t.StepProgress(description, 10240)) return false;
  bool recorded = false;
  if (action != "2" && action != "4") {
    std::vector<std::string> fields = {file, section, key, action == "3" ? item : ""};
    // A value that is overwritten comes back when the change is undone.
    if (existed && action != "3") fields.push_back(current);
    recorded = t.RecordUndoElement("Edit INI File", ToCommaText(fields));
  }
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        ProfileFile target(t, file);
        if (const WinError err = target.Load(); err != kErrorSuccess) return err;
        if (remove) {
          if (!target.doc().DeleteKey(section, key)) return kErrorSuccess;
        } else {
          target.doc().Set(section, key, value);
        }
        return target.Save();
      },
      description);
  if (result != StepResult::Done && recorded) t.DropLastUndoElement();
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored) return true;
  t.Trace("        < " + description + " >");
  return true;
}

bool CreateFileType(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  const std::string className = t.Field(0);
  const std::string program = t.Field(1);
  const std::string description = t.Field(2);
  const std::string icon = t.Field(3);
  const std::string iconIndex = t.Field(4);
  if (TrimBlanks(className).empty()) return Refuse(t, "No file type is named.");
  const std::string step = className + ": " + description + "/" + program;
  if (!t.StepProgress(step, 5120)) return false;
  const auto write = [&](const std::string& key, const std::string& data) {
    return NestedWrite(t, false, RegRoot::ClassesRoot, key, "", data);
  };
  if (!write(className, description)) return false;
  if (!icon.empty() &&
      !write(className + "\\DefaultIcon", icon + (iconIndex.empty() ? "" : "," + iconIndex))) {
    return false;
  }
  for (const std::string& extension : FromCommaText(t.Field(5))) {
    if (!TrimBlanks(extension).empty() && !write(extension, className)) return false;
  }
  for (const std::string& verbText : FromCommaText(t.Field(6))) {
    std::vector<std::string> verb = FromCommaText(verbText);
    verb.resize(5);
    if (TrimBlanks(verb[0]).empty()) continue;
    const std::string shell = className + "\\Shell\\" + verb[0];
    if (!write(shell + "\\Command", "\"" + program + "\" " + verb[1])) return false;
    if (!verb[2].empty() &&
        !(write(shell + "\\ddeexec", verb[2]) && write(shell + "\\ddeexec\\application", verb[3]) &&
          write(shell + "\\ddeexec\\topic", verb[4]))) {
      return false;
    }
  }
  t.Trace("        < " + step + " >");
  return true;
}

bool InstallOdbcDriver(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  t.SetByteProgress(true);
  Registry& reg = t.services().platform.Reg();
  const RegView view = ViewOf(t.bitness());
  const std::string header = t.Field(0);
  const std::string driver = t.Field(1);
  const std::string folder = winpath::AddTrailingBackslash(t.Field(2));
  if (TrimBlanks(driver).empty() || driver.find('\\') != std::string::npos) {
    return Refuse(t, "The ODBC driver name \"" + driver + "\" cannot name a driver.");
  }
  const std::string key = std::string(services::kOdbcInstKey) + "\\" + driver;
  const std::string media = t.MediaSourceFolder();
  bool first = true;
  std::string setupName;  // the first pair's second line
  for (const auto& [file, second] :
       ComponentBlock(t.services().script, header, BlockSecond::FileName)) {
    if (first) setupName = second;
    const std::string source = media + file;
    const std::string target = folder + std::string(winpath::FileName(source));
    if (!t.StepProgress(target, 0)) return false;
    // The driver's files belong to its registration, which counts the products that use them:
    // the first product's uninstall must not take them from the others.
    const bool owned = first || EqualsIgnoreCase(winpath::FileName(source), setupName);
    bool atRestart = false;
    const Placed placed = PlaceFile(t, source, target, folder, false, !owned, target, atRestart);
    if (placed == Placed::Aborted) return false;
    const bool wasFirst = first;
    first = false;
    // A driver file that is there already (and not replaced) still serves this product.
    if (!wasFirst || placed == Placed::Failed) continue;

    if (!t.StepProgress(driver, 0)) return false;
    const std::string setupPath = setupName.empty() ? std::string() : folder + setupName;
    // Written ahead: the count this registration raises comes down again with it.
    t.RecordUndoElement("Install ODBC Driver", ToCommaText({driver, target, setupPath}));
    uint32_t count = 0;
    if (reg.KeyExists(RegRoot::LocalMachine, key, view)) {
      RegValue usage;
      count =
          reg.ReadValue(RegRoot::LocalMachine, key, "UsageCount", usage, view) == kErrorSuccess &&
                  usage.type == kRegDword
              ? usage.AsDword()
              : 1;
    }
    ++count;
    // The count is written over the old one, never deleted first: an abort in between must not
    // leave the driver without its count.
    if (!NestedWrite(t, true, RegRoot::LocalMachine, key, "", "") ||
        !NestedWrite(t, true, RegRoot::LocalMachine, key, "UsageCount", std::to_string(count),
                     true)) {
      t.DropLastUndoElement();  // the count was not raised: nothing to bring down
      return false;
    }
    for (const std::string& line : SplitText(t.Field(3), "$NEWLINE$")) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos || TrimBlanks(std::string_view(line).substr(0, eq)).empty()) {
        continue;
      }
      if (!NestedWrite(t, true, RegRoot::LocalMachine, key,
                       std::string(TrimBlanks(std::string_view(line).substr(0, eq))),
                       line.substr(eq + 1))) {
        return false;
      }
    }
    if (!NestedWrite(t, true, RegRoot::LocalMachine, key, "Driver", target)) return false;
    if (!setupPath.empty() &&
        !NestedWrite(t, true, RegRoot::LocalMachine, key, "Setup", setupPath)) {
      return false;
    }
    if (!NestedWrite(t, true, RegRoot::LocalMachine,
                     std::string(services::kOdbcInstKey) + "\\ODBC Drivers", driver, "Installed")) {
      return false;
    }
    t.Trace("        < " + driver + " >");
  }
  return true;
}

bool CreateOdbcDsn(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  const std::string name = t.Field(0);
  const std::string driver = t.Field(1);
  const bool system = IsTrueFlag(t.Field(2));
  if (!t.StepProgress(name, 5120)) return false;
  std::vector<std::string> attributes = {"DSN=" + name};
  for (const std::string& line : SplitText(t.Field(3), "\r\n")) {
    if (!line.empty()) attributes.emplace_back(line);
  }
  // Written ahead, taken back when the data source was not made: the logs hold only what is. A
  // data source of that name that is there already (the user's, or this product's from its
  // installation) is not this change's to remove.
  const bool existed = t.services().platform.Reg().KeyExists(
      system ? RegRoot::LocalMachine : RegRoot::CurrentUser,
      std::string(services::kOdbcIniKey) + "\\" + name, ViewOf(t.bitness()));
  const bool recorded =
      !existed && t.RecordUndoElement("Create ODBC DSN",
                                      ToCommaText({name, driver, system ? "TRUE" : "FALSE"}));
  if (!services::ConfigDataSource(t.services().platform.Reg(), ViewOf(t.bitness()),
                                  system ? services::kOdbcAddSysDsn : services::kOdbcAddDsn, driver,
                                  attributes)) {
    if (recorded) t.DropLastUndoElement();
    return true;  // not reported: the data source is the user's to make then
  }
  t.Trace("        < " + name + " >");
  return true;
}

bool InstallAssembly(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  t.SetByteProgress(true);
  Platform& platform = t.services().platform;
  const std::string folder = winpath::AddTrailingBackslash(t.Field(1));
  const bool toCache = IsTrueFlag(t.Field(2));
  const std::string media = t.MediaSourceFolder();
  const std::string productCode = t.services().vars.GetValue("PRODUCTCODE");
  const bool force =
      AsciiEqualsIgnoreCase(t.services().vars.GetValue("NATIVE_OVERWRITE_OLDER"), "TRUE");
  for (const auto& [file, displayName] :
       ComponentBlock(t.services().script, t.Field(0), BlockSecond::Name)) {
    const std::string source = media + file;
    const std::string name(winpath::FileName(source));
    if (!toCache) {
      const std::string target = folder + name;
      if (!t.StepProgress(target, 0)) return false;
      bool atRestart = false;
      if (PlaceFile(t, source, target, folder, false, true, target, atRestart) == Placed::Aborted) {
        return false;
      }
      continue;
    }
    if (!t.StepProgress("GAC: " + name, 0)) return false;
    FileInfo info;
    if (platform.Files().GetInfo(source, info) == kErrorSuccess &&
        !t.StepProgress("GAC: " + name, info.size)) {
      return false;
    }
    services::AssemblyCache cache(platform, ViewOf(t.bitness()));
    // The product's reference from its installation stays the product's.
    const bool recorded = !cache.HasReference(displayName, productCode) &&
                          t.RecordUndoElement("Install Assembly", displayName);
    if (!cache.Install(source, displayName, productCode, force)) {
      if (recorded) t.DropLastUndoElement();
      continue;  // not reported: a machine without the framework has no cache to fill
    }
    t.Trace("        < GAC: " + name + " >");
  }
  return true;
}

// Waits, bounded (two minutes), while the service is in the pending state. False: the run was
// cancelled meanwhile.
bool WaitWhile(TNativeThread& t, const std::string& name, uint32_t pending) {
  ServiceManager& manager = t.services().platform.Services();
  for (int polls = 0; polls < 120; ++polls) {
    uint32_t state = 0;
    if (manager.QueryState(name, state) != kErrorSuccess || state != pending) return true;
    if (IsCancelRequested(t.services().vars) || !t.StepProgress("$IGNORE$", 0)) return false;
    t.Sleep(1000);
  }
  return true;
}

bool InstallService(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  t.SetByteProgress(true);
  ServiceManager& manager = t.services().platform.Services();
  const std::string name = t.Field(1);
  const std::string displayName = t.Field(2);
  const std::string description = t.Field(3);
  const std::string folder = winpath::AddTrailingBackslash(t.Field(6));
  const std::string media = t.MediaSourceFolder();
  std::string program;
  bool placed = false;
  for (const auto& [file, unused] :
       ComponentBlock(t.services().script, t.Field(0), BlockSecond::Name)) {
    const std::string source = media + file;
    program = folder + std::string(winpath::FileName(source));
    if (!t.StepProgress(program, 0)) return false;
    bool atRestart = false;
    const Placed result = PlaceFile(t, source, program, folder, false, true, program, atRestart);
    if (result == Placed::Aborted) return false;
    placed = result != Placed::Failed;
  }
  // The service runs the last file; without it there is nothing to run.
  if (!placed) return true;
  const std::string step = name + ", " + displayName + ", " + description;
  if (!t.StepProgress(step, 0)) return false;

  ServiceConfig config;
  config.name = name;
  config.displayName = displayName;
  config.description = description;
  config.serviceType =
      (TrimBlanks(t.Field(7)) == "0" ? kServiceWin32OwnProcess : kServiceWin32ShareProcess) |
      (IsTrueFlag(t.Field(8)) ? kServiceInteractiveProcess : 0);
  const std::string start(TrimBlanks(t.Field(9)));
  config.startType = start == "0"   ? kServiceAutoStart
                     : start == "1" ? kServiceDemandStart
                                    : kServiceDisabled;
  const std::string errorControl(TrimBlanks(t.Field(10)));
  config.errorControl = errorControl == "0"   ? kServiceErrorIgnore
                        : errorControl == "1" ? kServiceErrorNormal
                                              : kServiceErrorSevere;
  const std::string arguments = t.Field(13);
  config.imagePath = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
  // "$NULL$" and "~" separate the items; "+" marks a load order group.
  std::string dependencies = t.Field(5);
  for (size_t at = dependencies.find("$NULL$"); at != std::string::npos;
       at = dependencies.find("$NULL$", at)) {
    dependencies.replace(at, 6, "~");
  }
  for (std::string_view item : SplitView(dependencies, '~')) {
    if (TrimBlanks(item).empty()) continue;
    const size_t plus = item.find('+');
    if (plus == std::string_view::npos) {
      config.dependencies.emplace_back(item);
    } else {
      std::string group(item);
      group.erase(plus, 1);
      config.groupDependencies.push_back(group);
    }
  }
  config.account = t.Field(11);
  config.password = t.Field(12);

  // The product's own service, met again by a repair or a modify (it runs the program this
  // change placed), is configured anew; any other service of that name is not this setup's to
  // change, and making it fails as Windows says ("already exists").
  ServiceConfig installed;
  const bool own = manager.QueryConfig(name, installed) == kErrorSuccess &&
                   winpath::Equals(winpath::CommandLineProgram(installed.imagePath), program);
  // Written ahead: a run cut off after the service was made still has it in the logs. A
  // service that is there already is not this change's to delete; the product's own is put
  // back as it was should the run be undone (a repair that fails).
  const bool recorded =
      own ? t.RecordUndoElement("Reconfigure Service", ServiceConfigText(installed))
          : !manager.Exists(name) && t.RecordUndoElement("Create Service", name);
  const StepResult result =
      t.Attempt([&] { return own ? manager.ChangeConfig(config) : manager.Create(config); }, step);
  if (result != StepResult::Done && recorded) t.DropLastUndoElement();
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored) return true;
  t.Trace("        < " + step + " >");
  return true;
}

bool ControlService(TNativeThread& t) {
  const RedirectionScope redirection = t.Redirection();
  ServiceManager& manager = t.services().platform.Services();
  const std::string name = t.Field(0);
  const std::string argument = t.Field(1);
  const int action = static_cast<int>(((ToInt64(TrimBlanks(t.Field(2))).value_or(0) % 3) + 3) % 3);
  const bool wait = IsTrueFlag(t.Field(3));
  const std::string description = name + ", " + argument;
  if (!t.StepProgress(description, ChangeWeight("Control Service"))) return false;
  StepResult result = t.Attempt(
      [&]() -> WinError {
        uint32_t state = 0;
        const WinError err = manager.QueryState(name, state);
        // A service that is not there is stopped and deleted already; starting it fails.
        return err == kErrorServiceDoesNotExist && action != 0 ? kErrorSuccess : err;
      },
      description);
  if (result == StepResult::Aborted) return false;
  if (result == StepResult::Ignored || !manager.Exists(name)) return true;
  if (action == 0) {
    result = t.Attempt(
        [&]() -> WinError {
          const WinError err =
              manager.Start(name, argument.empty() ? std::vector<std::string>()
                                                   : std::vector<std::string>{argument});
          // Running already (a repair of a product whose service runs) is what was wanted.
          return err == kErrorServiceAlreadyRunning ? kErrorSuccess : err;
        },
        description);
    if (result == StepResult::Aborted) return false;
    if (result == StepResult::Done && wait && !WaitWhile(t, name, kServiceStartPending)) {
      return false;
    }
  } else {
    result = t.Attempt(
        [&]() -> WinError {
          const WinError err = manager.Stop(name);
          // Stopping one that is not running is what was wanted.
          return err == kErrorServiceNotActive ? kErrorSuccess : err;
        },
        description);
    if (result == StepResult::Aborted) return false;
    if (result == StepResult::Done && wait && !WaitWhile(t, name, kServiceStopPending)) {
      return false;
    }
    if (result == StepResult::Done && action == 2) {
      result = t.Attempt([&] { return manager.Delete(name); }, description);
      if (result == StepResult::Aborted) return false;
    }
  }
  if (result == StepResult::Done) t.Trace("        < " + description + " >");
  return true;
}

}  // namespace

std::string ServiceConfigText(const ServiceConfig& c) {
  return ToCommaText({c.name, c.displayName, c.description, std::to_string(c.serviceType),
                      std::to_string(c.startType), std::to_string(c.errorControl), c.imagePath,
                      ToCommaText(c.dependencies), ToCommaText(c.groupDependencies), c.account,
                      c.loadOrderGroup});
}

ServiceConfig ServiceConfigFromItems(const std::vector<std::string>& items) {
  const auto item = [&](size_t i) { return i < items.size() ? items[i] : std::string(); };
  const auto number = [&](size_t i, uint32_t fallback) {
    return static_cast<uint32_t>(ToInt64(item(i)).value_or(fallback));
  };
  ServiceConfig c;
  c.name = item(0);
  c.displayName = item(1);
  c.description = item(2);
  c.serviceType = number(3, kServiceWin32OwnProcess);
  c.startType = number(4, kServiceDemandStart);
  c.errorControl = number(5, kServiceErrorNormal);
  c.imagePath = item(6);
  c.dependencies = FromCommaText(item(7));
  c.groupDependencies = FromCommaText(item(8));
  std::erase_if(c.dependencies, [](const std::string& d) { return d.empty(); });
  std::erase_if(c.groupDependencies, [](const std::string& d) { return d.empty(); });
  c.account = item(9);
  c.loadOrderGroup = item(10);
  return c;
}

bool StopServiceForRemoval(TNativeThread& t, const std::string& name) {
  ServiceManager& manager = t.services().platform.Services();
  uint32_t state = kServiceStopped;
  if (manager.QueryState(name, state) != kErrorSuccess || state == kServiceStopped) return true;
  const StepResult result = t.Attempt(
      [&]() -> WinError {
        const WinError err = manager.Stop(name);
        return err == kErrorServiceNotActive || err == kErrorServiceDoesNotExist ? kErrorSuccess
                                                                                 : err;
      },
      name);
  if (result == StepResult::Aborted) return false;
  return result != StepResult::Done || WaitWhile(t, name, kServiceStopPending);
}

void RegisterSystemOperations(ChangeOperations& operations) {
  operations.Register("Install Service", InstallService);
  operations.Register("Control Service", ControlService);
  operations.Register("Write Registry", WriteRegistry);
  operations.Register("Set Environment", SetEnvironment);
  operations.Register("Edit INI File", EditIniFile);
  operations.Register("Create File Type", CreateFileType);
  operations.Register("Install ODBC Driver", InstallOdbcDriver);
  operations.Register("Create ODBC DSN", CreateOdbcDsn);
  operations.Register("Install Assembly", InstallAssembly);
}

}  // namespace tovrin::native
