/*
 * Draws one dialog form into a PNG the way the engine shows it during a first installation,
 * without building a setup. RenderPreview finds the form among the source's dialogs or the default
 * ones, else reads a form file from the host. It then builds a scratch machine that holds the
 * support files and the form under a fixed dialogs folder. It fills a variable manager with the
 * values a starting wizard has and sizes the components by compiling the source. Finally it runs
 * the dialog runtime through an offscreen Qt host: designs are initialised, the form is loaded and
 * shown, the picture is saved and the designs are freed.
 */
#include "tools/build/Preview.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "dialogs/DialogRuntime.h"
#include "dialogs/qt/QtHost.h"
#include "formats/Text.h"
#include "platform/HostPlatform.h"
#include "script/CompiledScript.h"
#include "script/ComponentModel.h"
#include "script/PredefinedVariables.h"
#include "script/VariableManager.h"
#include "tools/build/Compiler.h"
#include "tools/build/Dialogs.h"

namespace tovrin::build {
namespace {

namespace fs = std::filesystem;

// Where forms and support files are placed on the preview machine; it is also given as the run's
// support folder. The trailing backslash lets file names be appended directly.
constexpr const char* kDialogs = "C:\\Dialogs\\";

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(FileSystem& files, const std::string& path, const std::string& contents) {
  if (files.WriteFile(path, contents) != kErrorSuccess)
    throw std::runtime_error("cannot write " + path + " on the preview machine");
}

// The support files of the source go where the engine finds them at run time: beside the
// dialogs (license, readme, pictures the forms name).
void CopySupportFiles(FileSystem& files, const Source& source) {
  for (const std::string& folder : source.supportFolders) {
    // An error while walking a folder ends the walk for that folder without throwing.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::string relative = it->path().lexically_relative(folder).string();
      // Host separators become backslashes for the machine's Windows-style paths.
      for (char& ch : relative)
        if (ch == '/') ch = '\\';
      if (it->is_directory()) {
        files.CreateDirectories(kDialogs + relative);
      } else if (it->is_regular_file()) {
        Put(files, kDialogs + relative, ReadHostFile(it->path()));
      }
    }
  }
}

}  // namespace

void RenderPreview(const PreviewRequest& request) {
  if (request.output.empty()) throw std::runtime_error("--preview needs -o FILE.png");
  Source source;
  // With no source, the default Source has no support folders, so only the default dialogs are
  // found.
  if (!request.source.empty()) {
    source = ParseSource(fs::absolute(request.source).lexically_normal().string());
  }
  DialogForm found;
  std::string name = request.form;
  const fs::path asFile(request.form);
  if (!FindDialog(source, name, found)) {
    if (!fs::is_regular_file(asFile)) {
      std::string known;
      for (const std::string& d : DefaultDialogNames())
        known += (known.empty() ? "" : ", ") + d;
      throw std::runtime_error("no dialog \"" + request.form +
                               "\": give a form file or a default dialog (" + known + ")");
    }
    // A host form file names the dialog by its stem; its ".kazf" rules file is optional, and the
    // rules stay empty without it.
    name = asFile.stem().string();
    found.form = ReadHostFile(asFile);
    const fs::path rules = asFile.string() + ".kazf";
    if (fs::is_regular_file(rules)) found.rules = ReadHostFile(rules);
  }

  // The preview never needs a display: it draws into a picture, the same on every desktop.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A machine of its own for the one dialog, gone with it.
  const std::unique_ptr<Platform> machine = MakeScratchPlatform();
  FileSystem& files = machine->Files();
  files.CreateDirectories(kDialogs);
  CopySupportFiles(files, source);
  // Both files are written under the dialog's name, which is the path LoadDesign reads below.
  Put(files, kDialogs + name + ".dfm", found.form);
  Put(files, kDialogs + name + ".dfm.kazf", found.rules);

  // The values a first installation has when its wizard starts.
  const std::string title = source.productName.empty() ? "Sample Product" : source.productName;
  TVariableManager vars;
  PreInitialization(vars, title, true);
  RunFacts facts;
  facts.exePath = "C:\\Setup\\" + source.outputName + ".exe";
  facts.tempFolder = "C:\\Windows\\Temp\\";
  facts.supportFolder = kDialogs;
  facts.dataFolder = "C:\\Setup\\data\\";
  CompiledScript script;
  // A script that carries only the uninstall texts, so the variables set from them match the
  // source.
  script.uninstallTexts = {source.publisher,  source.contact,  source.helpLink,
                           source.updateLink, source.comments, source.displayVersion};
  SetInitializationVariables(vars, *machine, script, title, facts, false, "");
  SetThreadVariables(vars, 0);
  vars.SetValue("LANGUAGE", source.defaultLanguage);
  vars.SetValue("TITLE", title);
  // Set after the initialisation calls, so these values replace any set there.
  vars.SetValue("TARGETDIR", "C:\\Program Files (x86)\\" + title + "\\");
  // The components with the sizes of their files, as the build counts them; a source that
  // does not build shows them without.
  ComponentModel components;
  // Sizes come from a full compile, and its diagnostics are discarded; a source without statements
  // gets no sizes.
  if (!source.statements.empty()) {
    Diagnostics ignored;
    const std::unique_ptr<TextCodec> codec = MakeTextCodec(source.codePage, 437);
    components.SetSizes(Compile(source, *codec, ignored).script.componentSizes);
  }
  for (const Component& component : source.components)
    components.DefineComponent(component.name, "", true);
  for (const Statement& st : source.statements) {
    // A Define Component statement: the name is parameter 0, the third value is parameter 2 when
    // present, and the flag is true unless parameter 1 is exactly "FALSE".
    if (st.command == "Define Component" && !st.parameters.empty()) {
      components.DefineComponent(st.parameters[0], st.parameters.size() > 2 ? st.parameters[2] : "",
                                 st.parameters.size() < 2 || st.parameters[1] != "FALSE");
    }
  }
  // The request's values are set last, so they override every value above.
  for (const auto& [variable, value] : request.values)
    vars.SetValue(variable, value);

  dialogs::QtHostOptions options;
  options.out = &std::cerr;
  options.files = &files;
  dialogs::QtHost host(std::move(options));
  dialogs::DialogRuntime runtime(*machine, vars, host, host);
  // The runtime holds the host in both of its roles, and the host is attached back to the runtime
  // before any design is loaded.
  host.Attach(&runtime);
  runtime.SetComponents(&components);
  runtime.InitDesigns(kDialogs);
  // The design is loaded, shown and found under the same key "1".
  runtime.LoadDesign("1", kDialogs + name + ".dfm");
  runtime.Show("1", name, false);
  const dialogs::HostForm* form = runtime.FindForm("1");
  if (!form || !host.SavePicture(*form, request.output))
    throw std::runtime_error("cannot write " + request.output);
  runtime.FreeDesigns();
}

}  // namespace tovrin::build
