// Dialog forms in either form (binary stream, text), as the engine and the build tool read
// them: the form is read, its controls built as the engine builds them, and a form read from
// text is compiled to the binary stream as the build tool does it, which the engine must read
// back to the very same form.
#include "dialogs/Control.h"
#include "dialogs/FormStream.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"

namespace tovrin::fuzz {

void FuzzForm(std::string_view input) {
  using namespace dialogs;
  FormObject form;
  try {
    form = ReadForm(input, Codec(), "fuzz.dfm");
  } catch (const FormError& e) {
    Refused(e);
    return;
  }
  try {
    FUZZ_CHECK(BuildControl(form) != nullptr, "a form read without its controls");
  } catch (const FormError&) {
    // A class a dialog may not hold: the engine refuses the dialog so.
  }

  // The text an author would write of it, and what the build tool makes of that text.
  const std::string text = WriteTextForm(form);
  FormObject fromText;
  try {
    fromText = ReadTextForm(text, Codec(), "written.dfm");
  } catch (const FormError&) {
    // A binary form may hold names no text form can spell; a form written as text is not
    // always readable as text.
    return;
  }
  std::string binary;
  try {
    binary = WriteBinaryForm(fromText, Codec());
  } catch (const FormError&) {
    return;  // a name longer than the binary stream can hold: the build tool refuses it so
  }
  FormObject back;
  try {
    back = ReadForm(binary, Codec(), "compiled.dfm");
  } catch (const FormError& e) {
    Fail(__FILE__, __LINE__,
         std::string("a compiled form does not read back: ") + e.what() + "\n" + text);
  }
  FUZZ_CHECK(back == fromText, "a compiled form reads back as another form");
}

}  // namespace tovrin::fuzz
