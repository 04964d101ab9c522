# Turns the default dialogs into C++ source, so that tovrin-build carries them wherever it goes.
# -DINPUT_DIR=<folder of the dialog files> -DOUTPUT=<the .cpp to write>
file(GLOB files RELATIVE ${INPUT_DIR} ${INPUT_DIR}/*.dfm ${INPUT_DIR}/*.kazf)
list(SORT files)
set(body "")
foreach(name IN LISTS files)
  file(READ ${INPUT_DIR}/${name} contents)
  string(APPEND body "      {\"${name}\", R\"tovrin-dialog(${contents})tovrin-dialog\"},\n")
endforeach()
file(WRITE ${OUTPUT}.new
"// Generated from tools/build/dialogs by EmbedDialogs.cmake; edit the dialogs there.
#include \"tools/build/Dialogs.h\"

namespace tovrin::build {

const std::vector<std::pair<std::string, std::string>>& DefaultDialogFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = {
${body}  };
  return files;
}

}  // namespace tovrin::build
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
