// The dialogs of a setup: for every dialog a Display Dialog statement names, its form in the
// binary form the engine loads and its rules file, taken from the author's support folders or
// else from the default dialogs the tool carries.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/TextCodec.h"
#include "tools/build/ArchiveWriter.h"
#include "tools/build/Source.h"

namespace tovrin::build {

// The default dialogs: file name and contents ("Welcome.dfm" in text form, "Welcome.dfm.kazf").
const std::vector<std::pair<std::string, std::string>>& DefaultDialogFiles();
// The names of the default dialogs ("Welcome", ...).
std::vector<std::string> DefaultDialogNames();

// A dialog's form in text or binary form, its rules, and where they were found.
struct DialogForm {
  std::string form;
  std::string rules;
  std::string from;  // for messages: the file, or "the default dialog NAME.dfm"
};
// The dialog a Display Dialog statement names: the author's from the support folders (the last
// one that has it), else the default one. False when it is nowhere.
bool FindDialog(const Source& source, const std::string& name, DialogForm& found);

// "N.dfm" (binary) and "N.dfm.kazf" for each dialog the statements name. A dialog that is
// nowhere, or whose form does not read or holds a control a dialog may not hold, is a fault at
// the statement.
std::vector<ArchiveItem> CompileDialogs(const Source& source, TextCodec& codec,
                                        Diagnostics& diagnostics);

}  // namespace tovrin::build
