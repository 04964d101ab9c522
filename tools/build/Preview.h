// The preview: one dialog form drawn as the engine draws it, into a picture, so that an author
// sees a form without building and running a setup.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tovrin::build {

struct PreviewRequest {
  // A default dialog's name ("Welcome"), a dialog of the source's support folders, or a form
  // file on the host (its rules file beside it, named FORM.kazf).
  std::string form;
  // A setup source: its title, components and support files fill the dialog. Empty: none.
  std::string source;
  std::string output;  // the PNG file to write
  // Variables set before the dialog is prepared, after the defaults.
  std::vector<std::pair<std::string, std::string>> values;
};

// Draws the dialog offscreen and writes the picture. Throws std::runtime_error (or a
// SourceError) saying what is wrong.
void RenderPreview(const PreviewRequest& request);

}  // namespace tovrin::build
