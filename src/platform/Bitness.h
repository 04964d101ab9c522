// The 64-bit mode of a run ("Set 64 Bit Mode"), which queued changes and undo elements carry as
// their bitness: it decides file-system redirection and the registry view a change works in.
#pragma once

#include <string_view>

#include "platform/FileSystem.h"
#include "platform/Registry.h"

namespace tovrin {

enum class Bitness { Win32, Ia64, X64 };

// The text of the mode, as the queue, the logs and the feature selection file keep it.
constexpr std::string_view BitnessText(Bitness bitness) {
  switch (bitness) {
    case Bitness::X64:
      return "x64";
    case Bitness::Ia64:
      return "ia64";
    case Bitness::Win32:
      break;
  }
  return "Win32";
}

// The mode its text names; any other text is the mode every run starts in.
constexpr Bitness ParseBitness(std::string_view text) {
  if (text == "x64") return Bitness::X64;
  if (text == "ia64") return Bitness::Ia64;
  return Bitness::Win32;
}

// Redirection stays on for 32-bit changes alone: both 64-bit modes reach the real System32.
constexpr bool Redirected(Bitness bitness) {
  return bitness == Bitness::Win32;
}

// The registry view: the 64-bit one for x64 alone (an ia64 change keeps the 32-bit view).
constexpr RegView ViewOf(Bitness bitness) {
  return bitness == Bitness::X64 ? RegView::View64 : RegView::View32;
}

// File-system redirection of the calling thread set for a scope, and put back as it was at its
// end, whichever way the scope is left.
class RedirectionScope {
 public:
  RedirectionScope(FileSystem& files, bool redirected)
      : files_(files), previous_(files.SetThreadRedirection(redirected)) {}
  RedirectionScope(FileSystem& files, Bitness bitness)
      : RedirectionScope(files, Redirected(bitness)) {}
  ~RedirectionScope() { files_.SetThreadRedirection(previous_); }
  RedirectionScope(const RedirectionScope&) = delete;
  RedirectionScope& operator=(const RedirectionScope&) = delete;

 private:
  FileSystem& files_;
  bool previous_;
};

}  // namespace tovrin
