// Shell links (".lnk"), as the engine reads a shortcut it replaces or removes and
// `tovrin-machine shortcut` shows one: the input is the link file. A link that reads is written
// again, and what was written reads back as the same link.
#include <stdexcept>

#include "formats/ShellLink.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"

namespace tovrin::fuzz {

void FuzzShellLink(std::string_view input) {
  for (TextCodec* codec : {&Codec(), static_cast<TextCodec*>(nullptr)}) {
    ShellLink link;
    std::string error;
    if (!ParseShellLink(input, link, error, codec)) {
      FUZZ_CHECK(!error.empty(), "a refused link without a reason");
      continue;
    }
    ShowCommandName(link.showCommand);
    std::string bytes;
    try {
      bytes = WriteShellLink(link, codec);
    } catch (const std::invalid_argument&) {
      continue;  // a text longer than a link can hold, or a NUL in the target
    }
    ShellLink back;
    FUZZ_CHECK(ParseShellLink(bytes, back, error, codec), "a written link does not read: " + error);
    // The root of a share is written as the share (\\server\share\ as \\server\share): the
    // same place, in the one form the format has for it.
    if (back.target.size() + 1 == link.target.size() && link.target.back() == '\\' &&
        link.target.compare(0, back.target.size(), back.target) == 0 &&
        back.target.rfind("\\\\", 0) == 0) {
      link.target = back.target;
    }
    FUZZ_CHECK(back == link, "a written link reads back as another link: target \"" + link.target +
                                 "\" as \"" + back.target + "\", working folder \"" +
                                 link.workingFolder + "\" as \"" + back.workingFolder + "\"");
  }
}

}  // namespace tovrin::fuzz
