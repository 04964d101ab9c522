// The support archive and the media archives, as kaz.lib lists and extracts them: the input is
// the archive file. It is extracted with its folders, again over what the first extraction
// left (the overwrite question), flattened, and for its first entry alone, into folders of the
// scratch folder that are emptied for every input.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "archive/EntryNames.h"
#include "archive/kazlib.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"

namespace tovrin::fuzz {
namespace {

// What one input may make the library write: enough for any archive worth reading, and an
// archive that unpacks to more is stopped, as a user would stop it.
constexpr uint64_t kMaxBytes = 32u << 20;

int Password(char* buffer) {
  std::strcpy(buffer, "tovrin");
  return 1;
}

int Progress(const char*, uint32_t doneLow, uint32_t doneHigh, uint32_t, uint32_t) {
  const uint64_t done = (uint64_t{doneHigh} << 32) | doneLow;
  return done <= kMaxBytes ? 1 : 0;
}

int Confirm(int, int) {
  return 1;
}

int Replace(const char*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
            uint32_t, void*) {
  return 4;
}

int Keep(const char*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
         uint32_t, void*) {
  return 1;
}

bool Extract(const std::string& archive, const std::string& destination, const KazTargetFiles* only,
             int flatten, KazOverwriteCallback overwrite) {
  const int ok = ExtractArchive(archive.c_str(), 1, destination.c_str(), only, flatten, "",
                                Password, Progress, Confirm, overwrite);
  const int error = GetLastArchiveError(0);
  FUZZ_CHECK(ok ? error == 0 : error >= KAZ_ERROR_NOT_FOUND && error <= KAZ_ERROR_BAD_ARGUMENT,
             "ExtractArchive gave " + std::to_string(ok) + " with error " + std::to_string(error));
  return ok != 0;
}

}  // namespace

void FuzzArchive(std::string_view input) {
  const std::string folder = ScratchFolder() + "/archive";
  EmptyHostFolder(folder);
  const std::string archive = folder + "/input.7z";
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }

  KazArchiveEntry* entries = nullptr;
  int count = 0;
  void* listing = OpenListArchive(archive.c_str(), 0, Password, 0, 0, 0, "", &entries, &count);
  std::vector<std::string> names;
  if (listing) {
    FUZZ_CHECK(count >= 0 && (count == 0 || entries), "a listing without its entries");
    for (int i = 0; i < count; ++i) {
      FUZZ_CHECK(entries[i].name != nullptr, "an entry without a name");
      names.emplace_back(entries[i].name);
    }
    CloseListArchive(listing);
  } else {
    const int error = GetLastArchiveError(0);
    FUZZ_CHECK(error >= KAZ_ERROR_NOT_FOUND && error <= KAZ_ERROR_BAD_ARGUMENT,
               "a failed listing with error " + std::to_string(error));
  }

  // Extracted two levels down, so that an entry that climbs out shows up beside them.
  const std::string out = folder + "/out/here";
  const std::string tree = out + "/tree";
  if (Extract(archive, tree, nullptr, 0, Replace)) {
    // Every name was judged safe before anything was written.
    for (const std::string& name : names)
      FUZZ_CHECK(IsSafeEntryName(name), "an unsafe name was extracted: " + name);
    Extract(archive, tree, nullptr, 0, Keep);
  }
  Extract(archive, out + "/flat", nullptr, 1, Replace);
  if (!names.empty()) {
    std::vector<char*> first = {names[0].data()};
    const KazTargetFiles only{first.data(), 1};
    Extract(archive, out + "/one", &only, 0, Replace);
  }
  for (const auto& [parent, expected] :
       {std::pair<std::string, std::set<std::string>>{folder, {"input.7z", "out"}},
        {folder + "/out", {"here"}},
        {out, {"tree", "flat", "one"}}}) {
    // A folder nothing was extracted to is not there (an archive that does not open).
    std::error_code missing;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(parent, missing)) {
      const std::string name = entry.path().filename().string();
      FUZZ_CHECK(expected.count(name), "an entry was extracted outside its folder: " + name);
    }
  }
}

}  // namespace tovrin::fuzz
