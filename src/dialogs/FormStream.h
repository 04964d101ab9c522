// Dialog files in and out: the binary form stream ("TPF0", as a form resource file holds it
// behind its resource header, or bare) and the text form ("object Name: TClass ... end").
// Authors write text; the build tool compiles it to the binary form the engine loads.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "dialogs/FormModel.h"
#include "platform/TextCodec.h"

namespace tovrin::dialogs {

// A dialog file that cannot be read: the message names the file and where it went wrong
// (byte offset of a binary stream, line of a text form).
class FormError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads either form, told apart by their first bytes. codec decodes the single-byte strings of
// a binary stream and a text form that is not UTF-8 (both in the ANSI code page).
FormObject ReadForm(std::string_view bytes, TextCodec& codec, std::string_view fileName);
FormObject ReadBinaryForm(std::string_view bytes, TextCodec& codec, std::string_view fileName);
FormObject ReadTextForm(std::string_view text, TextCodec& codec, std::string_view fileName);

// The binary form stream of a form, behind a form resource header (the root's class name
// upper-cased as the resource name) unless withHeader is false.
std::string WriteBinaryForm(const FormObject& form, TextCodec& codec, bool withHeader = true);
// The text form, as an author would write it (UTF-8).
std::string WriteTextForm(const FormObject& form);

}  // namespace tovrin::dialogs
