#include "platform/sandbox/SandboxSystemInfo.h"

#include "formats/DateFormat.h"
#include "platform/sandbox/KnownFolders.h"

namespace tovrin::sandbox {

std::string SandboxSystemInfo::KnownFolderPath(KnownFolder folder) const {
  return KnownFolderFor(profile_, folder, process64Bit_);
}

std::string SandboxSystemInfo::International(std::string_view name,
                                             std::string_view fallback) const {
  // The user may change the settings while the engine runs: what was read is kept only while
  // the registry has not changed.
  std::lock_guard lock(cacheMutex_);
  const uint64_t generation = registry_.Generation();
  if (generation != cacheGeneration_) {
    cache_.clear();
    cacheGeneration_ = generation;
  }
  if (const auto it = cache_.find(name); it != cache_.end()) return it->second;
  RegValue value;
  std::string text(fallback);
  if (registry_.ReadValue(RegRoot::CurrentUser, "Control Panel\\International", name, value) ==
          kErrorSuccess &&
      (value.type == kRegSz || value.type == kRegExpandSz)) {
    text = value.AsString();
  }
  cache_.emplace(std::string(name), text);
  return text;
}

// The fallbacks are what a new machine writes (en-US). An empty picture would format to
// nothing, so it falls back too; an empty time marker is a real setting (24-hour locales).
std::string SandboxSystemInfo::FormatShortDate(const CalendarTime& t) const {
  std::string picture = International("sShortDate", "M/d/yyyy");
  if (picture.empty()) picture = "M/d/yyyy";
  return FormatDatePicture(picture, t);
}

std::string SandboxSystemInfo::FormatLongTime(const CalendarTime& t) const {
  std::string picture = International("sTimeFormat", "h:mm:ss tt");
  if (picture.empty()) picture = "h:mm:ss tt";
  return FormatTimePicture(picture, t, International("s1159", "AM"), International("s2359", "PM"));
}

}  // namespace tovrin::sandbox
