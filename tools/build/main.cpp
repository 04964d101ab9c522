// tovrin-build: compiles a setup source and makes the setup folder; looks into built setups.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "formats/Text.h"
#include "platform/HostPlatform.h"
#include "tools/build/Compiler.h"
#include "tools/build/Inspect.h"
#include "tools/build/Output.h"
#include "tools/build/Preview.h"
#include "tools/build/Reference.h"
#include "tools/build/Source.h"
#include "tools/build/Warnings.h"

namespace {

namespace fs = std::filesystem;
using namespace tovrin;
using namespace tovrin::build;

// The usage text goes to standard error with exit code 2 when no argument is given, and to
// standard output with exit code 0 for -h or --help.
constexpr const char* kUsage = R"(usage:
  tovrin-build SOURCE [-o FOLDER] [--engine FILE] [--kaz FILE] [--werror]
      compile SOURCE and write the setup folder (default: "output" beside SOURCE). Every
      fault is reported, as FILE:LINE:COLUMN: MESSAGE, and then nothing is written; warnings
      (likely mistakes) do not stop the build unless --werror is given
  tovrin-build --check SOURCE [--werror]
      report the faults and warnings of SOURCE and write nothing
  tovrin-build --new-guid
      print a new GUID, for a product code
  tovrin-build --dump SETUP
      print the compiled script of a built setup, section by section
  tovrin-build --preview FORM [SOURCE] -o FILE.png [--set NAME=VALUE]...
      draw one dialog as the engine draws it, into a PNG picture. FORM is a default dialog
      ("Welcome"), a dialog of SOURCE's support folders, or a form file. SOURCE gives the
      title, components and support files; --set gives further variables
  tovrin-build --commands
      print the command reference (Markdown)
  tovrin-build --grammar
      print the editor grammar of setup sources (TextMate JSON)
  tovrin-build --decompile SETUP [-o FILE]
      print (or write) a source that builds the same script; with -o, the setup's files
      are extracted beside FILE so that the source builds again

The engine and kaz.lib are taken from the folder of tovrin-build unless given; the
engine's Qt host (tovrin-qt.lib) from the engine's folder.
The source format: docs/script-format.md.
)";

// Resolves the running executable through the Linux /proc link so that the default engine and
// kaz.lib paths sit beside the tool; if the link cannot be read, the current folder is used
// instead.
fs::path OwnFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// A report names the files below the current folder as a compiler does, from there.
std::string RelativeToHere(const std::string& report) {
  std::error_code ec;
  // here ends in a slash so that only whole folder names are stripped: with the current folder
  // /home/b, a line "/home/b/setup.src:3:1: ..." becomes "setup.src:3:1: ...", while
  // "/home/bx/..." stays as it is. The root folder is left alone, since stripping "/" would turn
  // absolute paths into relative ones.
  const std::string here = fs::current_path(ec).string() + "/";
  if (ec || here == "/") return report;
  std::string out;
  for (const std::string& line : SplitLines(report)) {
    // rfind(here, 0) tests only for a prefix. Every line is rebuilt with a trailing newline, even
    // if the report's last line had none.
    out += (line.rfind(here, 0) == 0 ? line.substr(here.size()) : line) + "\n";
  }
  return out;
}

// Handles both a build and --check: parses the flags, compiles, and writes the setup folder only
// when no error was reported (and, with --werror, no warning). The value returned goes straight
// back out of main.
int Build(const std::vector<std::string>& args) {
  std::string source;
  std::string output;
  std::string engine = (OwnFolder() / "tovrin-engine").string();
  std::string kaz = (OwnFolder() / "kaz.lib").string();
  bool check = false;
  bool werror = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // value() takes the next argument by advancing the loop index, so "-o out" uses two slots; a
    // flag at the end of the list throws instead of reading past it.
    const auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::runtime_error(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "-o" || args[i] == "--output") {
      output = value();
    } else if (args[i] == "--engine") {
      engine = value();
    } else if (args[i] == "--kaz") {
      kaz = value();
    } else if (args[i] == "--check") {
      check = true;
    } else if (args[i] == "--werror") {
      werror = true;
    } else if (source.empty() && args[i][0] != '-') {
      source = args[i];
    } else {
      throw std::runtime_error("unknown argument \"" + args[i] + "\"");
    }
  }
  if (source.empty()) throw std::runtime_error("no source given");
  if (!check) {
    // The engine and kaz.lib are only needed for writing, so --check runs without them.
    for (const std::string& needed : {engine, kaz}) {
      if (!fs::exists(needed)) {
        throw std::runtime_error(needed + " not found (give --engine and --kaz)");
      }
    }
  }
  Diagnostics diagnostics;
  // The source is named by an absolute, normalized path, so reports carry full paths, which
  // RelativeToHere later shortens.
  const Source parsed = ParseSource(fs::absolute(source).lexically_normal().string(), diagnostics);
  const std::unique_ptr<TextCodec> codec = MakeTextCodec(parsed.codePage, 437);
  Compiled compiled;
  // When the source cannot be read at all, compiling and the mistake checks are skipped and only
  // the reading faults are reported.
  if (!diagnostics.Unreadable()) {
    compiled = Compile(parsed, *codec, diagnostics);
    WarnAboutLikelyMistakes(parsed, *codec, diagnostics);
  }
  std::cerr << RelativeToHere(diagnostics.Report());
  // Errors always fail the build; warnings fail it only with --werror. Either way the diagnostics
  // have already gone to standard error.
  if (diagnostics.Errors() || (werror && diagnostics.Warnings())) {
    if (!check) std::cerr << "tovrin-build: nothing was written\n";
    return 1;
  }
  if (check) return 0;
  // Without -o, the output folder is "output" beside the source file, as the usage text says.
  if (output.empty()) output = (fs::path(parsed.file).parent_path() / "output").string();
  WriteSetup(compiled, {output, parsed.outputName, engine, kaz}, *codec);
  std::cout << "Built " << (fs::path(output) / parsed.outputName).string() << ": "
            << compiled.script.StatementCount() << " statements, " << compiled.files.size()
            << " files\n";
  return 0;
}

// args[0] is "--preview" itself, so parsing starts at index 1. The first bare argument is the form
// and the second the source; a third is rejected.
int Preview(const std::vector<std::string>& args) {
  PreviewRequest request;
  for (size_t i = 1; i < args.size(); ++i) {
    const auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::runtime_error(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "-o" || args[i] == "--output") {
      request.output = value();
    } else if (args[i] == "--set") {
      const std::string assignment = value();
      const size_t equals = assignment.find('=');
      // equals == 0 rejects an empty name such as "=x". The value may be empty, so "TITLE=" sets
      // TITLE to "".
      if (equals == 0 || equals == std::string::npos)
        throw std::runtime_error("--set takes NAME=VALUE, not \"" + assignment + "\"");
      request.values.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    } else if (request.form.empty() && args[i][0] != '-') {
      request.form = args[i];
    } else if (request.source.empty() && args[i][0] != '-') {
      request.source = args[i];
    } else {
      throw std::runtime_error("unknown argument \"" + args[i] + "\"");
    }
  }
  if (request.form.empty()) throw std::runtime_error("--preview needs a form");
  RenderPreview(request);
  std::cout << "Drew " << request.form << " into " << request.output << "\n";
  return 0;
}

}  // namespace

// Single-purpose modes are picked by the first argument. Anything else is treated as a build
// command line, including "--check SOURCE", which Build parses as a flag.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
      (args.empty() ? std::cerr : std::cout) << kUsage;
      return args.empty() ? 2 : 0;
    }
    if (args[0] == "--preview") return Preview(args);
    if (args[0] == "--commands") {
      std::cout << CommandReference();
      return 0;
    }
    if (args[0] == "--grammar") {
      std::cout << EditorGrammar();
      return 0;
    }
    if (args[0] == "--new-guid") {
      std::cout << NewRevisionCode() << "\n";
      return 0;
    }
    if (args[0] == "--dump" || args[0] == "--decompile") {
      if (args.size() < 2) throw std::runtime_error(args[0] + " needs a setup");
      const std::unique_ptr<TextCodec> codec = MakeTextCodec(1252, 437);
      const CompiledScript script = ReadSetupScript(args[1], *codec);
      if (args[0] == "--dump") {
        DumpScript(script, std::cout);
        return 0;
      }
      std::string file;
      // The only shapes accepted are "MODE SETUP" and "MODE SETUP -o FILE". The file is written in
      // binary, so its line ends are kept exactly as generated.
      if (args.size() == 4 && args[2] == "-o") {
        file = args[3];
      } else if (args.size() != 2) {
        throw std::runtime_error("--decompile takes a setup and -o FILE");
      }
      const std::string text = Decompile(args[1], script, file, *codec);
      if (file.empty()) {
        std::cout << text;
      } else {
        std::ofstream(file, std::ios::binary) << text;
      }
      return 0;
    }
    return Build(args);
  } catch (const SourceError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tovrin-build: " << e.what() << "\n";
    return 1;
  }
}
