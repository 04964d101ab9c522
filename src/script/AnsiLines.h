// The lines of the text files the engine keeps for itself in the machine's ANSI code page: the
// installation logs and their journal, and the maintenance data of the engine cache (feature
// selections, pin and parameter lists, "instance.dat").
//
// A line is plain ANSI whenever its text fits the code page, so that these files read as they
// always have. A text the code page cannot hold (a folder named in another script, say) would
// come back as "?" and name another file; such a line, and one that holds a line break, is
// written in UTF-8 behind the three bytes EF BB BF (the UTF-8 byte order mark), with "%", CR
// and LF written as "%25", "%0D" and "%0A". A plain line never begins with those three bytes:
// one whose ANSI form would is written the UTF-8 way too, so that every line reads back as it
// was written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/TextCodec.h"

namespace tovrin {

// The bytes of one line (without its line end) for the UTF-8 text.
std::string EncodeAnsiLine(TextCodec& codec, std::string_view text);
// The UTF-8 text of the bytes of one line.
std::string DecodeAnsiLine(TextCodec& codec, std::string_view bytes);

// A file's bytes: each line encoded and ended by CR LF.
std::string EncodeAnsiLines(TextCodec& codec, const std::vector<std::string>& lines);
// The decoded lines of a file's bytes: lines end with LF or CR LF, the last one may lack its
// end.
std::vector<std::string> DecodeAnsiLines(TextCodec& codec, std::string_view bytes);

// The pieces of text ended by CR LF; a last piece without its line end was cut off and is not
// a line.
std::vector<std::string> SplitCrLfLines(std::string_view text);

}  // namespace tovrin
