// Likely mistakes in a source that builds: a variable that nothing defines, a licence text that
// is missing, files installed whatever the user chose, an installation whose outcome nobody
// looks at, a removal asked for on a machine without the product, a command the engine cannot
// run yet. Each is a warning at its statement.
#pragma once

#include "platform/TextCodec.h"
#include "tools/build/Compiler.h"
#include "tools/build/Diagnostics.h"
#include "tools/build/Source.h"

namespace tovrin::build {

void WarnAboutLikelyMistakes(const Source& source, TextCodec& codec, Diagnostics& diagnostics);

}  // namespace tovrin::build
