// The rich edits' documents: licence and read-me texts come as RTF, which a rich edit shows
// formatted. One reader serves both the formatted document the widget shows and the plain text
// of the same reading, so that what a user sees and what the text reads as never disagree.
#pragma once

#include <string>
#include <string_view>

class QTextDocument;

namespace tovrin::dialogs::qt {

// Whether a rich edit's text is an RTF document rather than plain text.
bool IsRtf(std::string_view text);

// Replaces the content of document with an RTF document: paragraphs with their alignment,
// indents and spacing; fonts, sizes, bold, italic, underline, strike-out, colours and
// highlighting; list bullets and numbers as the text the document gives for them; hyperlinks as
// links; PNG and JPEG pictures. The model's text is UTF-8; escaped bytes are read in the
// document's code page, or its fonts' character sets. Damaged input gives what could be read.
void RtfToDocument(std::string_view rtf, QTextDocument& document);

// The plain text of an RTF document: paragraphs and line breaks as "\n", tabs and characters;
// the formatting is dropped, and so are trailing empty paragraphs.
std::string RtfToText(std::string_view rtf);

}  // namespace tovrin::dialogs::qt
