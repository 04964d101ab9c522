#include "platform/SystemInfo.h"

namespace tovrin {

WindowsVersion SystemInfo::ReportedVersion() const {
  WindowsVersion v = Version();
  // Without a manifest entry for Windows 8.1 or 10, a program is told it runs on Windows 8.
  if (v.AtLeast(6, 3)) {
    v.major = 6;
    v.minor = 2;
    v.build = 9200;
  }
  return v;
}

}  // namespace tovrin
