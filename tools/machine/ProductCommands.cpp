// The installed products, as the system's list of programs shows them, and their uninstall.
#include <stdlib.h>

#include "formats/Text.h"
#include "formats/WinPath.h"
#include "tools/machine/Commands.h"

namespace tovrin::machine_tool {
namespace {

constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct Product {
  std::string key;  // where it is registered
  std::string name, version, publisher, uninstall;
};

std::string Text(RegKey& key, std::string_view name) {
  RegValue value;
  return key.QueryValue(name, value) == kErrorSuccess ? value.AsString() : std::string();
}

// Every registration with a display name: the machine's (64-bit programs, then 32-bit ones),
// then the user's, as the list of programs gathers them.
std::vector<Product> Products(Registry& reg) {
  std::vector<Product> products;
  const struct {
    RegRoot root;
    RegView view;
    const char* label;
  } places[] = {{RegRoot::LocalMachine, RegView::View64, "HKLM"},
                {RegRoot::LocalMachine, RegView::View32, "HKLM (32-bit)"},
                {RegRoot::CurrentUser, RegView::View64, "HKCU"}};
  for (const auto& place : places) {
    std::unique_ptr<RegKey> list;
    std::vector<std::string> names;
    if (reg.OpenKey(place.root, kUninstall, place.view, list) != kErrorSuccess ||
        list->EnumKeys(names) != kErrorSuccess) {
      continue;
    }
    for (const std::string& name : names) {
      std::unique_ptr<RegKey> key;
      if (reg.OpenKey(place.root, std::string(kUninstall) + "\\" + name, place.view, key) !=
          kErrorSuccess) {
        continue;
      }
      Product p{std::string(place.label) + "\\...\\Uninstall\\" + name, Text(*key, "DisplayName"),
                Text(*key, "DisplayVersion"), Text(*key, "Publisher"),
                Text(*key, "UninstallString")};
      // On a 32-bit machine both views are one: each product once.
      bool seen = false;
      for (const Product& q : products)
        seen = seen || (q.name == p.name && q.uninstall == p.uninstall);
      if (!p.name.empty() && !seen) products.push_back(std::move(p));
    }
  }
  return products;
}

}  // namespace

int RunProducts(Context& ctx, const Args& args) {
  if (!args.empty()) return Fail(ctx, "products takes no arguments");
  const std::vector<Product> products = Products(ctx.platform().Reg());
  if (products.empty()) ctx.out << "No products are installed.\n";
  for (const Product& p : products) {
    ctx.out << p.name << (p.version.empty() ? "" : "  " + p.version)
            << (p.publisher.empty() ? "" : "  (" + p.publisher + ")") << "\n"
            << "    " << p.key << "\n"
            << "    uninstall: " << p.uninstall << "\n";
  }
  return 0;
}

int RunUninstall(Context& ctx, const Args& args) {
  if (args.size() != 1) return Fail(ctx, "uninstall takes the name of one product");
  sandbox::SandboxPlatform& platform = ctx.platform();
  const std::vector<Product> products = Products(platform.Reg());
  const Product* found = nullptr;
  for (const Product& p : products) {
    if (EqualsIgnoreCase(p.name, args[0])) found = &p;
  }
  if (!found) return Fail(ctx, "no installed product is named \"" + args[0] + "\"");
  if (TrimBlanks(found->uninstall).empty()) {
    return Fail(ctx, "\"" + found->name + "\" has no uninstall command");
  }
  // The command line as Windows reads it: a quoted program, or the text up to the first blank.
  std::string command(TrimBlanks(found->uninstall));
  ProgramStart start;
  if (command[0] == '"') {
    const size_t close = command.find('"', 1);
    start.program = command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos) start.parameters = TrimBlanks(command.substr(close + 1));
  } else {
    const size_t blank = command.find(' ');
    start.program = command.substr(0, blank);
    if (blank != std::string::npos) start.parameters = TrimBlanks(command.substr(blank + 1));
  }
  start.folder = winpath::Parent(start.program);
  ctx.out << "run " << found->uninstall << "\n";
  ctx.out.flush();
  // The uninstaller works on this machine, whichever way the tool was told of it.
  setenv("TOVRIN_MACHINE", platform.machine().folder().c_str(), 1);
  uint32_t exitCode = 0;
  if (const WinError err = platform.CurrentProcess().StartProgram(start, true, exitCode);
      err != kErrorSuccess) {
    return Fail(ctx, "cannot run " + start.program + ": " + WinErrorMessage(err));
  }
  ctx.out << "exit code " << exitCode << "\n";
  return exitCode == 0 ? 0 : 1;
}

}  // namespace tovrin::machine_tool
