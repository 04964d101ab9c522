#include "tools/build/Output.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "dialogs/DialogService.h"
#include "formats/Text.h"
#include "media/SzwArchive.h"
#include "tools/build/ArchiveWriter.h"

namespace tovrin::build {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(contents.data(), static_cast<std::streamsize>(contents.size()))) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void Fill(const Compiled& compiled, const OutputOptions& options, const fs::path& stage,
          TextCodec& codec) {
  // The setup executable: the engine, then the compiled script sealed with its checksum.
  const fs::path exe = stage / options.name;
  WriteAll(exe, ReadAll(options.engine) + WriteSealedScript(compiled.script, codec));
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(options.archiveLibrary, stage / kArchiveLibraryName);
  // The engine draws its dialogs with the module beside it; an engine built without one runs
  // its setups without windows.
  const fs::path qtModule = fs::path(options.engine).parent_path() / kQtModuleName;
  if (fs::exists(qtModule)) fs::copy_file(qtModule, stage / kQtModuleName);

  // The support archive: the support folders' files at its top, later folders winning.
  std::map<std::string, std::string> support;
  for (const std::string& folder : compiled.supportFolders) {
    if (!fs::is_directory(folder)) throw std::runtime_error("support folder not found: " + folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      support[fs::relative(entry.path(), folder).generic_string()] = entry.path().string();
    }
  }
  std::vector<ArchiveItem> items;
  for (const auto& entry : support) {
    // A dialog's own files give way to the compiled ones.
    const bool replaced =
        std::any_of(compiled.dialogs.begin(), compiled.dialogs.end(),
                    [&](const ArchiveItem& d) { return EqualsIgnoreCase(d.name, entry.first); });
    if (!replaced) items.push_back({entry.first, entry.second, {}});
  }
  items.insert(items.end(), compiled.dialogs.begin(), compiled.dialogs.end());
  WriteArchive((stage / (options.name + ".res")).string(), ArchiveKind::SevenZip, items);

  // Offline media beside the setup; each web media block in an archive of its own, whose top
  // folder carries the block's name.
  std::map<std::string, std::vector<ArchiveItem>> blocks;
  for (const MediaFile& file : compiled.files) {
    if (file.block.empty()) {
      const fs::path target = stage / "data" / "offline" / file.mediaPath;
      fs::create_directories(target.parent_path());
      fs::copy_file(file.sourcePath, target);
    } else {
      blocks[file.block].push_back({file.block + "/" + file.mediaPath, file.sourcePath, {}});
    }
  }
  // The product-code file: it tells a maintenance run that a folder holds this product's
  // original sources.
  fs::create_directories(stage / "data");
  std::ofstream(stage / "data" / compiled.script.productCode).flush();
  for (const WebMedia& media : compiled.webMedia) {
    WriteArchive((stage / (media.name + ".7zip")).string(), ArchiveKind::SevenZip,
                 blocks[media.name], media.password);
  }
}

}  // namespace

void WriteSetup(const Compiled& compiled, const OutputOptions& options, TextCodec& codec) {
  const fs::path folder = fs::absolute(options.folder).lexically_normal();
  const fs::path stage = folder.string() + ".partial-" + std::to_string(getpid());
  const fs::path old = folder.string() + ".old-" + std::to_string(getpid());
  fs::remove_all(stage);
  try {
    fs::create_directories(stage);
    Fill(compiled, options, stage, codec);
    if (fs::exists(folder)) fs::rename(folder, old);
    fs::rename(stage, folder);
    fs::remove_all(old);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(stage, ignored);
    if (!fs::exists(folder, ignored) && fs::exists(old, ignored)) fs::rename(old, folder, ignored);
    throw;
  }
}

}  // namespace tovrin::build
