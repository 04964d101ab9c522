// "tovrin-machine reg": the registry verbs, with the switches and the output of reg.exe.
#include <cstdio>
#include <iostream>
#include <optional>

#include "formats/RegFile.h"
#include "formats/Text.h"
#include "tools/machine/Commands.h"

namespace tovrin::machine_tool {
namespace {

// This text replaces the generic Windows message whenever Error is given file-not-found.
constexpr const char* kNotFound =
    "The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

// The switches of one reg verb after parsing. The optional fields tell a switch given with an
// empty value apart from one not given at all.
struct RegArgs {
  std::vector<std::string> positional;
  std::optional<std::string> valueName;  // /v NAME, or "" for /ve
  bool allValues = false;                // /va
  bool recurse = false;                  // /s (query)
  std::optional<std::string> separator;  // /s SEP (add)
  std::optional<std::string> type;       // /t
  std::optional<std::string> data;       // /d
  bool force = false;                    // /f, /y
  RegView view = RegView::Default;
};

// Only reg's own switch names count as switches, so that host paths ("/tmp/x.reg") pass as
// arguments.
bool IsSwitch(const std::string& arg) {
  // Both / and - start a switch. Any "reg:" name counts as a switch so that ParseRegArgs rejects
  // it by name: "/reg:16" gives an invalid-syntax error rather than being taken as a key.
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  const std::string name = AsciiLower(arg.substr(1));
  for (const char* known : {"v", "ve", "va", "s", "t", "d", "f", "y", "reg:32", "reg:64"}) {
    if (name == known) return true;
  }
  return name.rfind("reg:", 0) == 0;
}

// Parses the switches of one reg verb; "takes" lists those it accepts.
bool ParseRegArgs(Context& ctx, const std::string& verb, const Args& args, RegArgs& out,
                  std::string_view takes) {
  // takes is matched as whole blank-separated words, so "v" never matches inside "ve": in " v ve s
  // ", " v " and " ve " each match only themselves.
  const auto accepts = [&](std::string_view sw) {
    return (" " + std::string(takes) + " ").find(" " + std::string(sw) + " ") != std::string::npos;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!IsSwitch(arg)) {
      out.positional.push_back(arg);
      continue;
    }
    const std::string sw = AsciiLower(arg.substr(1));
    // next takes the following argument as the switch's value. A value switch at the end of the
    // list falls through to the error branch, as does a known switch this verb does not take.
    const auto next = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string value;
    // /reg:32 and /reg:64 are accepted by every verb, and the last one given wins.
    if (sw == "reg:32" || sw == "reg:64") {
      out.view = sw == "reg:32" ? RegView::View32 : RegView::View64;
    } else if (sw == "v" && accepts("v") && next(value)) {
      out.valueName = value;
    } else if (sw == "ve" && accepts("ve")) {
      out.valueName = std::string();
    } else if (sw == "va" && accepts("va")) {
      out.allValues = true;
    } else if (sw == "s" && accepts("s")) {
      out.recurse = true;
    } else if (sw == "s" && accepts("sep") && next(value)) {
      out.separator = value;
    } else if (sw == "t" && accepts("t") && next(value)) {
      out.type = value;
    } else if (sw == "d" && accepts("d") && next(value)) {
      out.data = value;
    } else if ((sw == "f" && accepts("f")) || (sw == "y" && accepts("y"))) {
      out.force = true;
    } else {
      Fail(ctx, "Invalid syntax: reg " + verb + " does not take " + arg +
                    " here. Run \"tovrin-machine help\" for usage.");
      return false;
    }
  }
  return true;
}

// Keys on other machines start with two backslashes and are refused before the root name is
// parsed.
bool ParseKey(Context& ctx, const std::string& text, RegRoot& root, std::string& path) {
  if (text.rfind("\\\\", 0) == 0) {
    Fail(ctx, "Invalid key name: remote machines are not supported.");
    return false;
  }
  if (!ParseRegKeyPath(text, root, path)) {
    Fail(ctx,
         "Invalid key name \"" + text + "\": it must start with HKLM, HKCU, HKCR, HKU or HKCC.");
    return false;
  }
  return true;
}

// The root key itself shows without a trailing backslash, e.g. "HKLM" rather than "HKLM\".
std::string KeyDisplay(RegRoot root, const std::string& path) {
  return RegRootName(root) + (path.empty() ? "" : "\\" + path);
}

// Strings show as text, and multi-strings are joined by the two characters \0. DWORD and QWORD
// show in lower-case hex without padding, e.g. 0x1f. Anything else, including a DWORD whose data
// is not 4 bytes, shows as upper-case hex pairs with no separators.
std::string FormatData(const RegValue& v) {
  char buffer[32];
  switch (v.type) {
    case kRegSz:
    case kRegExpandSz:
      return v.AsString();
    case kRegMultiSz: {
      std::string out;
      for (const std::string& item : v.AsMultiString())
        out += (out.empty() ? "" : "\\0") + item;
      return out;
    }
    case kRegDword:
      if (v.data.size() == 4) {
        std::snprintf(buffer, sizeof buffer, "0x%x", v.AsDword());
        return buffer;
      }
      break;
    case kRegQword:
      if (v.data.size() == 8) {
        std::snprintf(buffer, sizeof buffer, "0x%llx",
                      static_cast<unsigned long long>(v.AsQword()));
        return buffer;
      }
      break;
    default:
      break;
  }
  std::string out;
  for (char c : v.data) {
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(c));
    out += buffer;
  }
  return out;
}

// The empty name is the key's default value, shown as "(Default)".
void PrintValue(Context& ctx, const std::string& name, const RegValue& v) {
  ctx.out << "    " << (name.empty() ? "(Default)" : name) << "    " << RegTypeName(v.type)
          << "    " << FormatData(v) << "\n";
}

// Maps file-not-found to the not-found text, so a missing key and a missing value produce the same
// message.
int Error(Context& ctx, WinError err) {
  return Fail(ctx, err == kErrorFileNotFound ? kNotFound : WinErrorMessage(err));
}

// Prints a key and its values; with recurse, its subkeys the same way, else their names.
WinError QueryKey(Context& ctx, Registry& reg, RegRoot root, const std::string& path, RegView view,
                  bool recurse) {
  // The callback prints each key with its values. Without recurse it only names the subkeys and
  // clears the list it was handed, so they are not printed in full; with recurse the list is left
  // to WalkRegKeyTree.
  return WalkRegKeyTree(
      reg, root, path, view,
      [&](const std::string& keyPath, RegKey& key, std::vector<std::string>& subkeys) -> WinError {
        std::vector<std::pair<std::string, RegValue>> values;
        if (const WinError err = key.EnumValues(values); err != kErrorSuccess) return err;
        ctx.out << KeyDisplay(root, keyPath) << "\n";
        for (const auto& [name, value] : values)
          PrintValue(ctx, name, value);
        ctx.out << "\n";
        if (!recurse) {
          for (const std::string& sub : subkeys)
            ctx.out << KeyDisplay(root, keyPath.empty() ? sub : keyPath + "\\" + sub) << "\n";
          subkeys.clear();
        }
        return kErrorSuccess;
      });
}

int Query(Context& ctx, const Args& args) {
  RegArgs a;
  if (!ParseRegArgs(ctx, "query", args, a, "v ve s")) return 1;
  if (a.positional.size() != 1) return Fail(ctx, "Invalid syntax: reg query takes one KEY.");
  RegRoot root;
  std::string path;
  if (!ParseKey(ctx, a.positional[0], root, path)) return 1;
  Registry& reg = ctx.platform().Reg();
  // With /v or /ve only that one value is shown, in the same layout as a full query.
  if (a.valueName) {
    std::unique_ptr<RegKey> key;
    if (const WinError err = reg.OpenKey(root, path, a.view, key); err != kErrorSuccess) {
      return Error(ctx, err);
    }
    RegValue value;
    const WinError err = key->QueryValue(*a.valueName, value);
    // An unset default value is not an error: it is shown as an empty REG_SZ marked "(value not
    // set)". A missing named value still fails.
    if (err == kErrorFileNotFound && a.valueName->empty()) {
      ctx.out << "\n"
              << KeyDisplay(root, path) << "\n    (Default)    REG_SZ    (value not set)\n\n";
      return 0;
    }
    if (err != kErrorSuccess) return Error(ctx, err);
    ctx.out << "\n" << KeyDisplay(root, path) << "\n";
    PrintValue(ctx, *a.valueName, value);
    ctx.out << "\n";
    return 0;
  }
  ctx.out << "\n";
  const WinError err = QueryKey(ctx, reg, root, path, a.view, a.recurse);
  return err == kErrorSuccess ? 0 : Error(ctx, err);
}

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value reg add makes from /t, /d and /s, or an error text.
std::string MakeValue(const RegArgs& a, RegValue& value) {
  // Without /t the type is REG_SZ. REG_LINK is recognised by name but refused here, so reg add
  // cannot create links.
  std::string typeName = a.type ? AsciiUpper(*a.type) : "REG_SZ";
  uint32_t type = kRegSz;
  if (!ParseRegTypeName(typeName, type) || type == kRegLink) {
    return "Invalid type " + typeName +
           ": use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY or "
           "REG_NONE.";
  }
  const std::string data = a.data.value_or("");
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      value = RegValue::String(data, type);
      return {};
    case kRegMultiSz: {
      // Without /s, items are split at the two characters backslash and zero, so /d "a\0b" gives
      // the items a and b. Empty data gives no items at all.
      const std::string sep = a.separator.value_or("\\0");
      std::vector<std::string> items;
      size_t start = 0;
      while (!data.empty()) {
        const size_t at = data.find(sep, start);
        items.push_back(
            data.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + sep.size();
      }
      // An empty item, as from "a\0\0b" or a trailing separator as in "a\0", is refused.
      for (const std::string& item : items) {
        if (item.empty() && items.size() > 1)
          return "REG_MULTI_SZ data may not hold an empty item.";
      }
      value = RegValue::MultiString(items);
      return {};
    }
    case kRegDword:
    case kRegDwordBigEndian:
    case kRegQword: {
      // A 0x or 0X prefix followed by at least one digit selects hex. "0x" alone is read as
      // decimal and fails on the x.
      const bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
      const std::string digits = hex ? data.substr(2) : data;
      unsigned long long n = 0;
      const unsigned long long limit = type == kRegQword ? ~0ull : 0xFFFFFFFFull;
      if (digits.empty()) return "/d needs a number for " + typeName + ".";
      for (char c : digits) {
        const int d = hex ? HexNibble(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        const unsigned base = hex ? 16 : 10;
        // Overflow is checked before multiplying: n must not exceed (limit - d) / base. For a
        // DWORD, "4294967295" passes (429496729 <= 4294967290/10) while "4294967296" is rejected,
        // and no intermediate value ever exceeds the limit.
        if (d < 0 || n > (limit - static_cast<unsigned>(d)) / base) {
          return "/d \"" + data + "\" is not a number that fits " + typeName + ".";
        }
        n = n * base + static_cast<unsigned>(d);
      }
      if (type == kRegQword) {
        value = RegValue::Qword(n);
      } else if (type == kRegDword) {
        value = RegValue::Dword(static_cast<uint32_t>(n));
      } else {
        // The big-endian DWORD is stored as four bytes, most significant first: 0x12345678 becomes
        // 12 34 56 78.
        std::string be;
        for (int i = 3; i >= 0; --i)
          be += static_cast<char>((n >> (8 * i)) & 0xFF);
        value = RegValue::Binary(be, kRegDwordBigEndian);
      }
      return {};
    }
    // Every other type takes /d as hex pairs: "0aff" gives the bytes 0A and FF, and empty data
    // gives an empty value.
    default: {
      if (data.size() % 2 != 0)
        return "/d must be an even number of hex digits for " + typeName + ".";
      std::string bytes;
      for (size_t i = 0; i < data.size(); i += 2) {
        const int hi = HexNibble(data[i]);
        const int lo = HexNibble(data[i + 1]);
        if (hi < 0 || lo < 0) return "/d must be hex digits for " + typeName + ".";
        bytes += static_cast<char>(hi * 16 + lo);
      }
      value = RegValue::Binary(bytes, type);
      return {};
    }
  }
}

int Add(Context& ctx, const Args& args) {
  RegArgs a;
  if (!ParseRegArgs(ctx, "add", args, a, "v ve t sep d f")) return 1;
  if (a.positional.size() != 1) return Fail(ctx, "Invalid syntax: reg add takes one KEY.");
  RegRoot root;
  std::string path;
  if (!ParseKey(ctx, a.positional[0], root, path)) return 1;
  Registry& reg = ctx.platform().Reg();
  RegValue value;
  // The value is built and checked before the key is created, so bad data leaves the registry
  // unchanged.
  if (const std::string problem = MakeValue(a, value); !problem.empty()) return Fail(ctx, problem);
  std::unique_ptr<RegKey> key;
  if (const WinError err = reg.CreateKey(root, path, a.view, key); err != kErrorSuccess) {
    return Error(ctx, err);
  }
  // With none of /v, /ve, /t or /d, only the key is created. /t or /d on its own sets the default
  // value.
  if (a.valueName || a.data || a.type) {
    const std::string name = a.valueName.value_or("");
    RegValue existing;
    // Without /f, an existing value is overwritten only after a Yes. A No ends with exit code 0,
    // and the key, already created, stays.
    if (!a.force && key->QueryValue(name, existing) == kErrorSuccess &&
        !Confirm(ctx, "Value " + (name.empty() ? std::string("(Default)") : name) +
                          " exists, overwrite(Yes/No)? ")) {
      ctx.out << "The operation was canceled by the user.\n";
      return 0;
    }
    if (const WinError err = key->SetValue(name, value); err != kErrorSuccess) {
      return Error(ctx, err);
    }
  }
  ctx.out << kDone << "\n";
  return 0;
}

// Deletes one of three things: the value named by /v or /ve, every value with /va (subkeys stay),
// or the whole key with its subkeys. /v or /ve wins if /va is also given.
int Delete(Context& ctx, const Args& args) {
  RegArgs a;
  if (!ParseRegArgs(ctx, "delete", args, a, "v ve va f")) return 1;
  if (a.positional.size() != 1) return Fail(ctx, "Invalid syntax: reg delete takes one KEY.");
  RegRoot root;
  std::string path;
  if (!ParseKey(ctx, a.positional[0], root, path)) return 1;
  Registry& reg = ctx.platform().Reg();
  std::unique_ptr<RegKey> key;
  if (const WinError err = reg.OpenKey(root, path, a.view, key); err != kErrorSuccess) {
    return Error(ctx, err);
  }
  const std::string shown = KeyDisplay(root, path);
  if (a.valueName) {
    RegValue existing;
    if (const WinError err = key->QueryValue(*a.valueName, existing); err != kErrorSuccess) {
      return Error(ctx, err);
    }
    const std::string name = a.valueName->empty() ? "(Default)" : *a.valueName;
    // Answering No ends quietly, with exit code 0 and no message.
    if (!a.force && !Confirm(ctx, "Delete the registry value " + name + " (Yes/No)? ")) return 0;
    if (const WinError err = key->DeleteValue(*a.valueName); err != kErrorSuccess) {
      return Error(ctx, err);
    }
  } else if (a.allValues) {
    if (!a.force &&
        !Confirm(ctx, "Delete all values under the registry key " + shown + " (Yes/No)? ")) {
      return 0;
    }
    std::vector<std::pair<std::string, RegValue>> values;
    if (const WinError err = key->EnumValues(values); err != kErrorSuccess) return Error(ctx, err);
    // Values are deleted one at a time; a failure stops the loop and leaves the remaining values
    // in place.
    for (const auto& [name, value] : values) {
      if (const WinError err = key->DeleteValue(name); err != kErrorSuccess) {
        return Error(ctx, err);
      }
    }
  } else {
    // An empty path means a root such as HKLM, which is refused even with /f.
    if (path.empty()) return Fail(ctx, "Invalid key name: a root key cannot be deleted.");
    if (!a.force && !Confirm(ctx, "Permanently delete the registry key " + shown + " (Yes/No)? ")) {
      return 0;
    }
    if (const WinError err = reg.DeleteTree(root, path, a.view); err != kErrorSuccess) {
      return Error(ctx, err);
    }
  }
  ctx.out << kDone << "\n";
  return 0;
}

// The file's bytes are built in memory before anything is written, so a failed export leaves an
// existing file untouched. /y skips the overwrite question, and the file may be a machine path or
// a host file.
int Export(Context& ctx, const Args& args) {
  RegArgs a;
  if (!ParseRegArgs(ctx, "export", args, a, "y")) return 1;
  if (a.positional.size() != 2) return Fail(ctx, "Invalid syntax: reg export takes KEY and FILE.");
  RegRoot root;
  std::string path;
  if (!ParseKey(ctx, a.positional[0], root, path)) return 1;
  const std::string& file = a.positional[1];
  std::string bytes;
  if (const WinError err = ExportRegFile(ctx.platform().Reg(), root, path, a.view, bytes);
      err != kErrorSuccess) {
    if (err == kErrorInvalidData) {
      return Fail(ctx, "a value name under " + KeyDisplay(root, path) +
                           " holds a line break, which a registry file cannot hold.");
    }
    return Error(ctx, err);
  }
  if (!a.force && ToolFileExists(ctx, file) &&
      !Confirm(ctx, "File " + file + " already exists. Overwrite (Yes/No)? ")) {
    ctx.out << "The operation was canceled by the user.\n";
    return 0;
  }
  if (!WriteToolFile(ctx, file, bytes)) return 1;
  ctx.out << kDone << "\n";
  return 0;
}

int Import(Context& ctx, const Args& args) {
  RegArgs a;
  // import takes no switches except /reg:32 and /reg:64, which are always accepted and choose the
  // view passed to the import.
  if (!ParseRegArgs(ctx, "import", args, a, "")) return 1;
  if (a.positional.size() != 1) return Fail(ctx, "Invalid syntax: reg import takes one FILE.");
  std::string bytes;
  if (!ReadToolFile(ctx, a.positional[0], bytes)) return 1;
  std::string error;
  sandbox::SandboxPlatform& p = ctx.platform();
  if (!ImportRegFile(p.Reg(), bytes, a.view, p.Codec(), error)) {
    return Fail(ctx, a.positional[0] + ": " + error);
  }
  ctx.out << kDone << "\n";
  return 0;
}

}  // namespace

// The operation name is matched in any case, and the remaining arguments are passed to it
// unchanged.
int RunReg(Context& ctx, const Args& args) {
  if (args.empty()) {
    return Fail(ctx, "reg needs an operation: query, add, delete, export or import.");
  }
  const std::string op = AsciiLower(args[0]);
  const Args rest(args.begin() + 1, args.end());
  if (op == "query") return Query(ctx, rest);
  if (op == "add") return Add(ctx, rest);
  if (op == "delete") return Delete(ctx, rest);
  if (op == "export") return Export(ctx, rest);
  if (op == "import") return Import(ctx, rest);
  return Fail(
      ctx, "reg has no operation \"" + args[0] + "\": use query, add, delete, export or import.");
}

// Lists the system and then the user environment values from their registry keys in the 64-bit
// view. A key that cannot be opened still prints its heading, with nothing below it.
int RunEnv(Context& ctx, const Args& args) {
  if (!args.empty()) return Fail(ctx, "env takes no arguments");
  Registry& reg = ctx.platform().Reg();
  const struct {
    const char* title;
    RegRoot root;
    const char* key;
  } places[] = {
      {"System", RegRoot::LocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"},
      {"User", RegRoot::CurrentUser, "Environment"},
  };
  for (const auto& place : places) {
    ctx.out << place.title << " environment (" << RegRootName(place.root) << "\\" << place.key
            << "):\n";
    std::unique_ptr<RegKey> key;
    std::vector<std::pair<std::string, RegValue>> values;
    if (reg.OpenKey(place.root, place.key, RegView::View64, key) == kErrorSuccess) {
      key->EnumValues(values);
    }
    for (const auto& [name, value] : values) {
      // Expandable values are shown as stored; a program sees them with their references
      // filled in.
      ctx.out << "  " << name << "=" << value.AsString()
              << (value.type == kRegExpandSz ? "  (expandable)" : "") << "\n";
    }
  }
  return 0;
}

}  // namespace tovrin::machine_tool
