/*
 * Reads RTF text into a list of paragraphs made of formatted runs and pictures, then either lays
 * them into a QTextDocument or flattens them to plain text. RtfReader walks the input once: braces
 * push and pop Group states, control words change the top group's formats or destination, and
 * plain or escaped bytes collect in a pending buffer. Flush decodes that buffer and Emit appends
 * it to the last paragraph. Font and colour tables, field instructions and picture data are
 * gathered by destination as they pass. RtfToDocument maps each paragraph and run to block,
 * character and image formats, while RtfToText joins the run text with line ends.
 */
#include "dialogs/qt/RichText.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tovrin::dialogs::qt {
namespace {

// Groups nested deeper than this share their parent's state: a damaged or hostile document
// cannot make the reader's memory grow with its depth.
constexpr size_t kMaxDepth = 200;
// Lengths in RTF are twips (1/1440 inch); the document lays out in pixels at 96 per inch.
constexpr double kTwipsPerPixel = 15.0;
// The ANSI code page assumed until the header states one; Decode converts it with its own table
// rather than through a codec.
constexpr int kDefaultCodePage = 1252;
constexpr int kSymbolCodePage = -2;  // a symbol font's bytes are its own glyphs

enum class Align { Left, Center, Right, Justify };

// The character formatting a group carries; it is compared whole, so Emit extends the last run
// only when nothing differs.
struct CharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool hidden = false;
  int font = -1;       // the font table's number; -1: the document's default font
  int halfPoints = 0;  // 0: the control's own size
  int color = 0;       // the colour table's index; 0 is the automatic colour
  int background = 0;
  int vertical = 0;  // 1 superscript, -1 subscript
  bool operator==(const CharFormat&) const = default;
};

// Paragraph layout in twips, as RTF states it; BlockFormatOf converts it to pixels, and \pard
// resets it to these defaults.
struct ParagraphFormat {
  Align align = Align::Left;
  int left = 0;  // twips
  int first = 0;
  int right = 0;
  int before = 0;
  int after = 0;
};

// Where a group's text goes: Text into paragraphs, FontTable and FieldInstruction into strings,
// Picture into hex data, ColorTable only counts semicolons, and Skip drops everything.
enum class Destination { Text, Skip, FontTable, ColorTable, FieldInstruction, Picture };

// The state each open brace copies from its parent and its closing brace discards, so formatting
// changes end with their group.
struct Group {
  CharFormat chars;
  ParagraphFormat paragraph;
  Destination destination = Destination::Text;
  int unicodeSkip = 1;
  int field = -1;  // the field whose instruction or result the group belongs to
  QString link;    // the target of a hyperlink's result
};

struct Font {
  QString name;
  int codePage = 0;  // 0: the document's code page
};

// A stretch of text with one format and one link target, or a single picture when image is not
// null, with imageSize in pixels.
struct Run {
  QString text;
  CharFormat format;
  QString link;
  QImage image;  // a picture instead of text
  QSizeF imageSize;
};

// Runs may be empty; Read drops empty paragraphs from the end of the list.
struct Paragraph {
  ParagraphFormat format;
  CharFormat mark;  // the paragraph mark's format: it gives an empty line its height
  std::vector<Run> runs;
};

// The \pict group being read: hex pairs or \bin bytes accumulate in data, and the size words set
// how FinishPicture scales the image.
struct Picture {
  QByteArray data;
  int nibble = -1;      // the first half of a byte whose second hex digit is still to come
  bool usable = false;  // PNG or JPEG: what the document can draw
  int widthGoal = 0;    // twips
  int heightGoal = 0;
  int scaleX = 100;
  int scaleY = 100;
};

// Turns a font table's \fcharset number into a code page; an unknown charset gives 0, so the font
// falls back to the document's code page.
int CodePageOfCharset(int charset) {
  switch (charset) {
    case 2:
      return kSymbolCodePage;
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 255:
      return 437;
    default:
      return 0;
  }
}

// Code page 1252, the one licences are written in nearly always, without asking the codec
// library: it differs from Latin-1 only in 0x80..0x9F.
QChar Windows1252(unsigned char byte) {
  // Indexed by the byte minus 0x80.
  static const char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return byte >= 0x80 && byte < 0xA0 ? QChar(kHigh[byte - 0x80]) : QChar(char16_t(byte));
}

// The bullets that symbol fonts draw, as the characters any font has. Other symbols keep their
// byte's Latin-1 character.
QChar SymbolGlyph(const QString& font, unsigned char byte) {
  // Fonts whose name contains Wingdings map the listed bytes, while any other symbol font maps
  // only 0xB7; unlisted bytes fall through to the byte's own code.
  if (font.contains(QLatin1String("Wingdings"), Qt::CaseInsensitive)) {
    switch (byte) {
      case 0x6C:
        return QChar(0x25CF);
      case 0x6E:
        return QChar(0x25A0);
      case 0x71:
        return QChar(0x2751);
      case 0x76:
        return QChar(0x2756);
      case 0xA7:
        return QChar(0x25AA);
      case 0xA8:
        return QChar(0x25FB);
      case 0xD8:
        return QChar(0x27A2);
      case 0xFC:
        return QChar(0x2713);
      default:
        break;
    }
  } else if (byte == 0xB7) {
    return QChar(0x2022);
  }
  return QChar(char16_t(byte));
}

// Turns a code page into a name QStringDecoder accepts; most take the windows- prefix, e.g. 1251
// gives "windows-1251".
QByteArray CodecName(int codePage) {
  switch (codePage) {
    case 932:
      return "Shift_JIS";
    case 936:
      return "GBK";
    case 949:
      return "windows-949";
    case 950:
      return "Big5";
    case 437:
    case 850:
    case 852:
    case 866:
      // e.g. 850 gives "IBM850".
      return "IBM" + QByteArray::number(codePage);
    case 10000:
      return "macintosh";
    case 65001:
      return "UTF-8";
    default:
      return "windows-" + QByteArray::number(codePage);
  }
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Gives -1 for anything but a hex digit, so callers can reject damaged escapes.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The target of a HYPERLINK field's instruction: its quoted (or first) argument, or "#name" for
// a place in the document (\l).
QString HyperlinkTarget(const QString& instruction) {
  // The instruction text arrives with spaces where its paragraph marks were, so the tokens stay
  // apart.
  const QString text = instruction.trimmed();
  if (!text.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return {};
  QString target;
  bool local = false;
  // Scanning starts just past the nine letters of HYPERLINK.
  qsizetype i = 9;
  while (i < text.size()) {
    while (i < text.size() && text[i].isSpace())
      ++i;
    if (i >= text.size()) break;
    QString token;
    // A quoted token runs to the next quote, or to the end of the text when no quote closes it.
    if (text[i] == u'"') {
      const qsizetype end = text.indexOf(u'"', i + 1);
      token = text.mid(i + 1, end < 0 ? -1 : end - i - 1);
      i = end < 0 ? text.size() : end + 1;
    } else {
      const qsizetype start = i;
      while (i < text.size() && !text[i].isSpace())
        ++i;
      token = text.mid(start, i - start);
      // \l marks the next token as a bookmark, which is returned at once as "#token".
      if (token == QLatin1String("\\l")) {
        local = true;
        continue;
      }
      if (token.startsWith(u'\\')) continue;  // other switches: targets, frames
    }
    // Only the first argument that is not a switch becomes the target; e.g. HYPERLINK "a" \o "tip"
    // gives "a", and HYPERLINK \l "top" gives "#top".
    if (local) return QStringLiteral("#") + token;
    if (target.isEmpty()) target = token;
  }
  return target;
}

class RtfReader {
 public:
  // Starts with one empty paragraph, so Emit and EndParagraph always have a last paragraph to
  // write to.
  explicit RtfReader(std::string_view rtf) : rtf_(rtf) { paragraphs_.emplace_back(); }

  void Read();

  // The results, read by RtfToDocument and RtfToText after Read: paragraphs, fonts by table number
  // and colours by table index.
  std::vector<Paragraph> paragraphs_;
  std::map<int, Font> fonts_;
  std::vector<QColor> colors_;  // an invalid colour is the automatic one
  // The \deff font, used wherever a group names no font.
  int defaultFont_ = -1;

 private:
  // Valid only while stack_ is not empty; the callers check that first.
  Group& State() { return stack_.back(); }
  void OpenGroup();
  void CloseGroup();
  void ControlWord(std::string_view word, bool hasParameter, int parameter);
  void ControlSymbol(char symbol);
  void Byte(char byte, bool escaped);
  void Flush();
  void Emit(const QString& text);
  void EndParagraph();
  void FinishPicture();
  // Whether a character of the input is a \u's fallback, to be dropped.
  bool Skipping() {
    if (skipLeft_ <= 0) return false;
    --skipLeft_;
    return true;
  }
  int CodePageOfFont(int font) const;
  QString Decode(const std::string& bytes, int codePage);

  std::string_view rtf_;
  // The next unread byte of rtf_; control words and \bin advance it past their parameters and
  // data.
  size_t pos_ = 0;
  std::vector<Group> stack_;
  size_t overflow_ = 0;  // groups opened beyond kMaxDepth and not closed yet
  // Set when the outermost group closes; Read stops there.
  bool done_ = false;
  bool ignorable_ = false;  // after \*: an unknown destination is skipped
  int skipLeft_ = 0;
  int ansiCodePage_ = kDefaultCodePage;
  // Bytes not yet turned into characters: \'hh escapes in a code page, or the model's UTF-8.
  std::string pending_;
  // What the pending bytes are: escaped or raw UTF-8, the code page escapes decode in, and the
  // font that chose it, for symbol glyphs.
  bool pendingEscaped_ = false;
  int pendingCodePage_ = 0;
  int pendingFont_ = -1;
  // One decoder per code page, made on first use and reused afterwards.
  std::map<int, std::unique_ptr<QStringDecoder>> decoders_;
  // The font table entry being read.
  int tableFont_ = -1;
  QString tableFontName_;
  // The colour table entry being read.
  int red_ = 0, green_ = 0, blue_ = 0;
  // Whether the entry being read named any component; an entry that names none becomes the
  // automatic colour.
  bool colorStated_ = false;
  // The instruction text of each \field, indexed by Group::field.
  std::vector<QString> fieldInstructions_;
  Picture picture_;
  ParagraphFormat endFormat_;  // the document's paragraph format where its group closed
};

// Tokenises in one pass: braces, control words with an optional signed parameter, control symbols,
// raw line ends, and all other bytes.
void RtfReader::Read() {
  while (pos_ < rtf_.size() && !done_) {
    const char c = rtf_[pos_];
    if (c == '{') {
      ++pos_;
      OpenGroup();
    } else if (c == '}') {
      ++pos_;
      CloseGroup();
    } else if (c == '\\') {
      ++pos_;
      // A backslash at the very end of the input is dropped.
      if (pos_ >= rtf_.size()) break;
      const char next = rtf_[pos_];
      if (!IsAsciiLetter(next)) {
        ++pos_;
        ControlSymbol(next);
        continue;
      }
      // Control words are ASCII letters only; e.g. \fs24 gives the word fs with parameter 24.
      const size_t start = pos_;
      while (pos_ < rtf_.size() && IsAsciiLetter(rtf_[pos_]))
        ++pos_;
      const std::string_view word = rtf_.substr(start, pos_ - start);
      bool negative = false;
      // A minus counts only when a digit follows it, so in "\word-x" the dash stays text.
      if (pos_ + 1 < rtf_.size() && rtf_[pos_] == '-' && IsDigit(rtf_[pos_ + 1])) {
        negative = true;
        ++pos_;
      }
      bool hasParameter = false;
      int64_t value = 0;
      while (pos_ < rtf_.size() && IsDigit(rtf_[pos_])) {
        hasParameter = true;
        // Clamped so that long digit runs cannot overflow; e.g. \fs99999999999 reads as INT32_MAX.
        value = std::min<int64_t>(value * 10 + (rtf_[pos_] - '0'), INT32_MAX);
        ++pos_;
      }
      if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;  // the delimiter is no text
      ControlWord(word, hasParameter, static_cast<int>(negative ? -value : value));
    } else if (c == '\r' || c == '\n' || c == '\0') {
      ++pos_;
    } else {
      ++pos_;
      // Inside a picture every hex digit is data, two to a byte, and other characters are ignored;
      // e.g. "8 9" gives 0x89, because the first nibble waits across the space.
      if (!stack_.empty() && State().destination == Destination::Picture) {
        if (const int digit = HexDigit(c); digit >= 0) {
          if (picture_.nibble < 0) {
            picture_.nibble = digit;
          } else {
            picture_.data.append(static_cast<char>(picture_.nibble * 16 + digit));
            picture_.nibble = -1;
          }
        }
        continue;
      }
      if (stack_.empty() || Skipping()) continue;
      Byte(c, false);
    }
  }
  // Flushes the bytes still pending when the input ends without closing its groups.
  Flush();
  // The last paragraph needs no mark: it ends with the document, or where the input does.
  paragraphs_.back().format = stack_.empty() ? endFormat_ : State().paragraph;
  // Removes the empty paragraphs at the end, such as the one after a final \par; a document
  // without text yields no paragraphs.
  while (!paragraphs_.empty() && paragraphs_.back().runs.empty())
    paragraphs_.pop_back();
}

// Pending bytes belong to the state being left, so they are flushed before the group changes.
void RtfReader::OpenGroup() {
  Flush();
  skipLeft_ = 0;
  ignorable_ = false;
  if (stack_.size() >= kMaxDepth) {
    ++overflow_;
  } else {
    // The first group starts from defaults and each later one from a copy of its parent; beyond
    // kMaxDepth only the count grows and the deepest pushed group stays current.
    stack_.push_back(stack_.empty() ? Group{} : State());
  }
}

// Closing a group past kMaxDepth only lowers the count, since no state was pushed for it.
void RtfReader::CloseGroup() {
  Flush();
  skipLeft_ = 0;
  ignorable_ = false;
  if (overflow_ > 0) {
    --overflow_;
    return;
  }
  if (stack_.empty()) return;  // a stray brace
  // A picture finishes only when its outermost Picture group closes, so groups nested inside \pict
  // do not cut its data short.
  if (State().destination == Destination::Picture &&
      (stack_.size() < 2 || stack_[stack_.size() - 2].destination != Destination::Picture)) {
    FinishPicture();
  }
  if (State().destination == Destination::FontTable && tableFont_ >= 0 &&
      !tableFontName_.trimmed().isEmpty() && fonts_[tableFont_].name.isEmpty()) {
    // An entry whose closing ";" is missing.
    fonts_[tableFont_].name = tableFontName_.trimmed();
    tableFontName_.clear();
  }
  // Keeps the document group's paragraph format for the last paragraph, which has no mark of its
  // own.
  if (stack_.size() == 1) endFormat_ = State().paragraph;
  stack_.pop_back();
  // Whatever follows the document's own group is no part of it.
  if (stack_.empty()) done_ = true;
}

void RtfReader::ControlSymbol(char symbol) {
  if (stack_.empty()) return;
  switch (symbol) {
    case '\\':
    case '{':
    case '}':
      // Escaped braces and backslashes are literal text, added as unescaped bytes.
      if (!Skipping()) Byte(symbol, false);
      return;
    case '\'': {
      int value = -1;
      // e.g. \'e9 reads e9 as 233 and adds it as an escaped byte, decoded later in the current
      // font's code page.
      if (pos_ + 1 < rtf_.size()) {
        const int high = HexDigit(rtf_[pos_]);
        const int low = HexDigit(rtf_[pos_ + 1]);
        if (high >= 0 && low >= 0) value = high * 16 + low;
      }
      if (value < 0) return;  // damaged: the digits stay text
      pos_ += 2;
      if (Skipping()) return;
      // Picture data comes only from bare hex digits; an escape inside a picture is dropped.
      if (State().destination == Destination::Picture) return;
      Byte(static_cast<char>(value), true);
      return;
    }
    case '*':
      // \* applies only to the next control word; that word, or the next brace, clears it.
      ignorable_ = true;
      return;
    case '\r':
    case '\n':
      // A backslash before a line end is a paragraph mark.
      if (!Skipping()) EndParagraph();
      return;
    default:
      break;
  }
  if (Skipping()) return;
  Flush();
  switch (symbol) {
    case '~':
      Emit(QString(QChar(0x00A0)));
      break;
    case '_':
      Emit(QString(QChar(0x2011)));
      break;
    default:  // \- optional hyphens, \| \: index marks
      break;
  }
}

void RtfReader::ControlWord(std::string_view word, bool hasParameter, int parameter) {
  if (stack_.empty()) return;
  // The \* flag is used up by this word, whatever the word turns out to be.
  const bool wasIgnorable = ignorable_;
  ignorable_ = false;
  // \bin is handled before Skipping, so its bytes are always jumped over; the count is cut to what
  // remains of the input.
  if (word == "bin") {
    // Binary data follows, as many bytes as the parameter says: never text.
    Flush();
    const size_t count = std::min<size_t>(
        hasParameter && parameter > 0 ? static_cast<size_t>(parameter) : 0, rtf_.size() - pos_);
    if (State().destination == Destination::Picture)
      picture_.data.append(rtf_.data() + pos_, static_cast<qsizetype>(count));
    pos_ += count;
    return;
  }
  if (word == "u" && hasParameter) {
    Flush();
    if (Skipping()) return;
    const int unit = parameter < 0 ? parameter + 65536 : parameter;
    Emit(QString(QChar(char16_t(unit & 0xFFFF))));
    // The next unicodeSkip characters are the fallback for readers without Unicode, and Skipping
    // drops them.
    skipLeft_ = State().unicodeSkip;
    return;
  }
  if (Skipping()) return;
  Flush();
  Group& g = State();
  // Nothing in a skipped destination matters, not even the destinations nested in it.
  if (g.destination == Destination::Skip) return;
  CharFormat& ch = g.chars;
  ParagraphFormat& pa = g.paragraph;
  // A word with no parameter or a non-zero one turns a toggle on; e.g. \b0 turns bold off.
  const bool on = !hasParameter || parameter != 0;
  const auto is = [&](const char* name) { return word == name; };

  // Destinations.
  if (wasIgnorable) {
    if (is("fldinst")) {
      g.destination = Destination::FieldInstruction;
    } else if (!is("shppict")) {  // the picture a rich edit stores for readers that can draw it
      g.destination = Destination::Skip;
    }
    return;
  }
  static const char* const kSkipped[] = {
      "stylesheet",        "info",      "header",       "headerl",
      "headerr",           "headerf",   "footer",       "footerl",
      "footerr",           "footerf",   "footnote",     "object",
      "themedata",         "listtable", "rsidtbl",      "generator",
      "datastore",         "xmlnstbl",  "latentstyles", "colorschememapping",
      "listoverridetable", "filetbl",   "revtbl",       "nonshppict",
      "pgdsctbl",          "comment",   "annotation",   "atnid",
      "atnauthor",         "xe",        "tc",           "bkmkstart",
      "bkmkend",           "template",  "docvar",       "userprops",
      "pnseclvl",          "mmathPr",   "fldtype"};
  // Groups nested in a skipped group inherit Skip, so everything inside them is ignored too.
  if (std::any_of(std::begin(kSkipped), std::end(kSkipped), is)) {
    g.destination = Destination::Skip;
    return;
  }
  if (is("fonttbl")) {
    g.destination = Destination::FontTable;
    return;
  }
  if (is("colortbl")) {
    g.destination = Destination::ColorTable;
    // Colour entries start from a clean slate, and index 0 holds whatever precedes the first ';'.
    red_ = green_ = blue_ = 0;
    colorStated_ = false;
    return;
  }
  if (is("pict")) {
    g.destination = Destination::Picture;
    picture_ = Picture{};
    return;
  }
  if (is("field")) {
    // Each \field takes the next index; the groups inside inherit it, so its fldinst and fldrslt
    // reach the same instruction string.
    g.field = static_cast<int>(fieldInstructions_.size());
    fieldInstructions_.emplace_back();
    return;
  }
  if (is("fldinst")) {
    g.destination = Destination::FieldInstruction;
    return;
  }
  // The result group returns to Text and, when its field's instruction is a HYPERLINK, carries the
  // target on every run it emits.
  if (is("fldrslt")) {
    g.destination = Destination::Text;
    if (g.field >= 0) {
      const QString target = HyperlinkTarget(fieldInstructions_[static_cast<size_t>(g.field)]);
      if (!target.isEmpty()) g.link = target;
    }
    return;
  }

  // Words inside the tables and pictures are consumed here and never reach the document-level
  // words below.
  switch (g.destination) {
    case Destination::FontTable:
      // \f starts a font entry and creates it with defaults, so a font given only by number still
      // exists in the table.
      if (is("f") && hasParameter) {
        tableFont_ = parameter;
        tableFontName_.clear();
        fonts_[parameter];
      } else if (is("fcharset") && tableFont_ >= 0) {
        fonts_[tableFont_].codePage = CodePageOfCharset(parameter);
      } else if (is("cpg") && tableFont_ >= 0 && hasParameter) {
        // \cpg overrides the charset's code page, except for a symbol font, whose bytes stay
        // glyphs.
        if (fonts_[tableFont_].codePage != kSymbolCodePage) fonts_[tableFont_].codePage = parameter;
      }
      return;
    case Destination::ColorTable:
      if (is("red")) {
        // Components are clamped to a byte; e.g. \red300 reads as 255.
        red_ = std::clamp(parameter, 0, 255);
        colorStated_ = true;
      } else if (is("green")) {
        green_ = std::clamp(parameter, 0, 255);
        colorStated_ = true;
      } else if (is("blue")) {
        blue_ = std::clamp(parameter, 0, 255);
        colorStated_ = true;
      }
      return;
    case Destination::Picture:
      if (is("pngblip") || is("jpegblip")) {
        picture_.usable = true;
      } else if (is("picwgoal")) {
        picture_.widthGoal = parameter;
      } else if (is("pichgoal")) {
        picture_.heightGoal = parameter;
      } else if (is("picscalex") && parameter > 0) {
        picture_.scaleX = parameter;
      } else if (is("picscaley") && parameter > 0) {
        picture_.scaleY = parameter;
      }
      return;
    default:
      break;
  }

  // The document.
  if (is("ansicpg") && hasParameter && parameter > 0) {
    ansiCodePage_ = parameter;
  } else if (is("ansi")) {
    ansiCodePage_ = kDefaultCodePage;
  } else if (is("mac")) {
    ansiCodePage_ = 10000;
  } else if (is("pc")) {
    ansiCodePage_ = 437;
  } else if (is("pca")) {
    ansiCodePage_ = 850;
  } else if (is("deff") && hasParameter) {
    defaultFont_ = parameter;
  } else if (is("uc") && hasParameter) {
    g.unicodeSkip = std::max(0, parameter);
  }
  // Breaks and special characters.
  else if (is("par") || is("page") || is("sect") || is("row")) {
    EndParagraph();
  } else if (is("line")) {
    Emit(QString(QChar::LineSeparator));
  } else if (is("tab") || is("cell") || is("nestcell")) {
    Emit(QStringLiteral("\t"));
  } else if (is("emdash")) {
    Emit(QString(QChar(0x2014)));
  } else if (is("endash")) {
    Emit(QString(QChar(0x2013)));
  } else if (is("bullet")) {
    Emit(QString(QChar(0x2022)));
  } else if (is("lquote")) {
    Emit(QString(QChar(0x2018)));
  } else if (is("rquote")) {
    Emit(QString(QChar(0x2019)));
  } else if (is("ldblquote")) {
    Emit(QString(QChar(0x201C)));
  } else if (is("rdblquote")) {
    Emit(QString(QChar(0x201D)));
  } else if (is("emspace")) {
    Emit(QString(QChar(0x2003)));
  } else if (is("enspace")) {
    Emit(QString(QChar(0x2002)));
  } else if (is("qmspace")) {
    Emit(QString(QChar(0x2005)));
  }
  // Characters.
  else if (is("plain")) {
    ch = CharFormat{};
  } else if (is("b")) {
    ch.bold = on;
  } else if (is("i")) {
    ch.italic = on;
  } else if (is("ulnone")) {
    ch.underline = false;
  } else if (word.size() >= 2 && word.substr(0, 2) == "ul" && !is("ulc")) {
    ch.underline = on;  // every kind of underline: dotted, double, wave, words only
  } else if (is("strike") || is("striked")) {
    ch.strike = on;
  } else if (is("v")) {
    ch.hidden = on;
  } else if (is("f") && hasParameter) {
    ch.font = parameter;
  } else if (is("fs") && hasParameter) {
    // \fs is in half points, so \fs24 becomes 12 points in CharFormatOf; the clamp bounds what a
    // damaged value can ask for.
    ch.halfPoints = std::clamp(parameter, 0, 3276);
  } else if (is("cf") && hasParameter) {
    ch.color = parameter;
  } else if ((is("highlight") || is("cb") || is("chcbpat")) && hasParameter) {
    ch.background = parameter;
  } else if (is("super") || is("up")) {
    ch.vertical = on ? 1 : 0;
  } else if (is("sub") || is("dn")) {
    ch.vertical = on ? -1 : 0;
  } else if (is("nosupersub")) {
    ch.vertical = 0;
  }
  // Paragraphs.
  else if (is("pard")) {
    // \pard resets the layout to the defaults, and the paragraph takes whatever is in effect at
    // its mark.
    pa = ParagraphFormat{};
  } else if (is("ql")) {
    pa.align = Align::Left;
  } else if (is("qc")) {
    pa.align = Align::Center;
  } else if (is("qr")) {
    pa.align = Align::Right;
  } else if (is("qj") || is("qd")) {
    pa.align = Align::Justify;
  } else if ((is("li") || is("lin")) && hasParameter) {
    pa.left = parameter;
  } else if ((is("ri") || is("rin")) && hasParameter) {
    pa.right = parameter;
  } else if (is("fi") && hasParameter) {
    pa.first = parameter;
  } else if (is("sb") && hasParameter) {
    pa.before = parameter;
  } else if (is("sa") && hasParameter) {
    pa.after = parameter;
  }
}

void RtfReader::Byte(char byte, bool escaped) {
  Group& g = State();
  // In the colour table only ';' matters, because it closes an entry; the components come from the
  // \red, \green and \blue words.
  if (g.destination == Destination::ColorTable) {
    if (byte == ';') {
      colors_.push_back(colorStated_ ? QColor(red_, green_, blue_) : QColor());
      red_ = green_ = blue_ = 0;
      colorStated_ = false;
    }
    return;
  }
  // An unescaped ';' ends a font name; the flush first moves the pending name bytes into
  // tableFontName_ through Emit.
  if (g.destination == Destination::FontTable && byte == ';' && !escaped) {
    Flush();
    if (tableFont_ >= 0) fonts_[tableFont_].name = tableFontName_.trimmed();
    tableFontName_.clear();
    return;
  }
  if (g.destination == Destination::Skip || g.destination == Destination::Picture) return;
  // Plain bytes keep code page 0 and are read later as UTF-8, while escaped ones take the current
  // font's code page.
  const int codePage = escaped ? CodePageOfFont(g.chars.font) : 0;
  // A change between plain and escaped bytes, or between code pages, flushes first, so each batch
  // decodes one way; e.g. two \'e9 in fonts with different code pages become two batches.
  if (!pending_.empty() && (pendingEscaped_ != escaped || pendingCodePage_ != codePage)) Flush();
  pending_ += byte;
  pendingEscaped_ = escaped;
  pendingCodePage_ = codePage;
  // Remembered for Decode, which needs the font's name to map symbol bytes.
  pendingFont_ = g.chars.font < 0 ? defaultFont_ : g.chars.font;
}

// A font that states no charset, or that is missing from the table, uses the document's ANSI code
// page.
int RtfReader::CodePageOfFont(int font) const {
  if (font < 0) font = defaultFont_;
  const auto it = fonts_.find(font);
  if (it != fonts_.end() && it->second.codePage != 0) return it->second.codePage;
  return ansiCodePage_;
}

QString RtfReader::Decode(const std::string& bytes, int codePage) {
  QString text;
  // Symbol fonts map byte by byte through SymbolGlyph, using the font of the last pending byte.
  if (codePage == kSymbolCodePage) {
    const auto it = fonts_.find(pendingFont_);
    const QString name = it != fonts_.end() ? it->second.name : QString();
    for (char b : bytes)
      text += SymbolGlyph(name, static_cast<unsigned char>(b));
    return text;
  }
  // Code page 1252 never goes through a codec; the decoders of other code pages are reset first,
  // so a batch never continues a previous batch's partial character.
  if (codePage != kDefaultCodePage) {
    auto& decoder = decoders_[codePage];
    if (!decoder) decoder = std::make_unique<QStringDecoder>(CodecName(codePage).constData());
    if (decoder->isValid()) {
      decoder->resetState();
      return decoder->decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
  }
  // 1252, and code pages this system cannot convert: the nearest it has.
  for (char b : bytes)
    text += Windows1252(static_cast<unsigned char>(b));
  return text;
}

// The swap leaves pending_ empty before the text is emitted; unescaped bytes are read as UTF-8.
void RtfReader::Flush() {
  if (pending_.empty()) return;
  std::string bytes;
  bytes.swap(pending_);
  Emit(pendingEscaped_ ? Decode(bytes, pendingCodePage_)
                       : QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void RtfReader::Emit(const QString& text) {
  if (stack_.empty() || text.isEmpty()) return;
  const Group& g = State();
  // Font names and field instructions collect the text, while colour tables, pictures and skipped
  // groups drop it.
  switch (g.destination) {
    case Destination::FontTable:
      tableFontName_ += text;
      return;
    case Destination::FieldInstruction:
      if (g.field >= 0) fieldInstructions_[static_cast<size_t>(g.field)] += text;
      return;
    case Destination::Text:
      break;
    default:
      return;
  }
  // Hidden text (\v) is dropped in the document.
  if (g.chars.hidden) return;
  // Paragraphs end at paragraph marks only: a line end that an escape or \u wrote breaks the
  // line, as the document would otherwise split the paragraph where the plain text does not.
  QString line = text;
  for (QChar& ch : line) {
    if (ch == u'\r' || ch == u'\n' || ch == QChar::ParagraphSeparator) ch = QChar::LineSeparator;
  }
  std::vector<Run>& runs = paragraphs_.back().runs;
  // Text joins the last run only when that run is text with the same format and link; after a
  // picture a new run always starts.
  if (!runs.empty() && runs.back().image.isNull() && runs.back().format == g.chars &&
      runs.back().link == g.link) {
    runs.back().text += line;
  } else {
    runs.push_back({line, g.chars, g.link, {}, {}});
  }
}

void RtfReader::EndParagraph() {
  const Group& g = State();
  // A paragraph mark inside a field instruction becomes a space, so the words on either side stay
  // apart for HyperlinkTarget.
  if (g.destination == Destination::FieldInstruction) {
    Emit(QStringLiteral(" "));
    return;
  }
  if (g.destination != Destination::Text || g.chars.hidden) return;
  Paragraph& p = paragraphs_.back();
  // The paragraph takes the group's format at its mark, not where it began, since RTF may state
  // paragraph properties anywhere before \par.
  p.format = g.paragraph;
  p.mark = g.chars;
  paragraphs_.emplace_back();
}

void RtfReader::FinishPicture() {
  // picture_ is reset whether or not the picture is kept, so leftover data cannot reach the next
  // \pict.
  Picture picture = std::move(picture_);
  picture_ = Picture{};
  // Only PNG or JPEG data placed directly in visible text becomes a run; the parent group gives
  // its format, link and visibility, since the Picture group itself is closing.
  if (!picture.usable || stack_.size() < 2) return;
  const Group& parent = stack_[stack_.size() - 2];
  if (parent.destination != Destination::Text || parent.chars.hidden) return;
  QImage image;
  if (!image.loadFromData(picture.data) || image.isNull()) return;
  QSizeF size(image.width(), image.height());
  // The goal size wins when both are given; e.g. picwgoal 1440 and pichgoal 720 give 96 by 48
  // pixels, and picscalex 50 then halves the width to 48.
  if (picture.widthGoal > 0 && picture.heightGoal > 0)
    size = QSizeF(picture.widthGoal / kTwipsPerPixel, picture.heightGoal / kTwipsPerPixel);
  size = QSizeF(size.width() * picture.scaleX / 100.0, size.height() * picture.scaleY / 100.0);
  paragraphs_.back().runs.push_back({{}, parent.chars, parent.link, std::move(image), size});
}

// The Windows interface fonts and symbol fonts are not on every host, and the characters read
// from symbol fonts are ordinary ones: the control's font stands in for them.
bool KeepsControlFont(const QString& name) {
  static const char* const kFonts[] = {
      "MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "System", "Symbol",
      "Wingdings"};
  // A font with no name also keeps the control's font.
  return name.isEmpty() || std::any_of(std::begin(kFonts), std::end(kFonts), [&](const char* font) {
           return name.compare(QLatin1String(font), Qt::CaseInsensitive) == 0;
         });
}

QTextCharFormat CharFormatOf(const RtfReader& reader, const CharFormat& f, const QString& link) {
  QTextCharFormat format;
  format.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
  format.setFontItalic(f.italic);
  format.setFontUnderline(f.underline);
  format.setFontStrikeOut(f.strike);
  // Size, family and colours are set only when the document states them, so the control's own font
  // and palette apply otherwise.
  if (f.halfPoints > 0) format.setFontPointSize(f.halfPoints / 2.0);
  // A run with no \f uses the entry that \deff named.
  const auto font = reader.fonts_.find(f.font < 0 ? reader.defaultFont_ : f.font);
  if (font != reader.fonts_.end() && !KeepsControlFont(font->second.name))
    format.setFontFamilies(QStringList{font->second.name});
  // Index 0 and indexes past the table give an invalid colour, the automatic one; e.g. \cf3 with
  // two entries leaves the default text colour.
  const auto color = [&](int index) {
    return index > 0 && static_cast<size_t>(index) < reader.colors_.size()
               ? reader.colors_[static_cast<size_t>(index)]
               : QColor();
  };
  const QColor foreground = color(f.color);
  if (foreground.isValid()) format.setForeground(foreground);
  const QColor background = color(f.background);
  if (background.isValid()) format.setBackground(background);
  if (f.vertical != 0) {
    format.setVerticalAlignment(f.vertical > 0 ? QTextCharFormat::AlignSuperScript
                                               : QTextCharFormat::AlignSubScript);
  }
  if (!link.isEmpty()) {
    format.setAnchor(true);
    format.setAnchorHref(link);
    // A link looks like one even when the document gave it no colour of its own.
    format.setFontUnderline(true);
    if (!foreground.isValid()) format.setForeground(QGuiApplication::palette().link());
  }
  return format;
}

// Converts twips to pixels; e.g. \li720 gives a left margin of 48 pixels, and \fi-360 a first-line
// indent of -24 pixels.
QTextBlockFormat BlockFormatOf(const ParagraphFormat& p) {
  QTextBlockFormat format;
  switch (p.align) {
    case Align::Left:
      format.setAlignment(Qt::AlignLeft);
      break;
    case Align::Center:
      format.setAlignment(Qt::AlignHCenter);
      break;
    case Align::Right:
      format.setAlignment(Qt::AlignRight);
      break;
    case Align::Justify:
      format.setAlignment(Qt::AlignJustify);
      break;
  }
  format.setLeftMargin(p.left / kTwipsPerPixel);
  format.setRightMargin(p.right / kTwipsPerPixel);
  format.setTextIndent(p.first / kTwipsPerPixel);
  format.setTopMargin(p.before / kTwipsPerPixel);
  format.setBottomMargin(p.after / kTwipsPerPixel);
  return format;
}

}  // namespace

// Only a leading {\rtf counts, with nothing allowed before it.
bool IsRtf(std::string_view text) {
  return text.rfind("{\\rtf", 0) == 0;
}

void RtfToDocument(std::string_view rtf, QTextDocument& document) {
  RtfReader reader(rtf);
  reader.Read();
  // Loading a document is no edit a user could undo.
  const bool undo = document.isUndoRedoEnabled();
  document.setUndoRedoEnabled(false);
  // Clearing leaves one empty block, which the first paragraph reuses.
  document.clear();
  QTextCursor cursor(&document);
  int pictures = 0;
  for (size_t i = 0; i < reader.paragraphs_.size(); ++i) {
    const Paragraph& p = reader.paragraphs_[i];
    const QTextCharFormat mark = CharFormatOf(reader, p.mark, {});
    // The first paragraph formats that existing block and each later one inserts a new block; the
    // mark format gives an empty line its font height.
    if (i == 0) {
      cursor.setBlockFormat(BlockFormatOf(p.format));
      cursor.setBlockCharFormat(mark);
    } else {
      cursor.insertBlock(BlockFormatOf(p.format), mark);
    }
    for (const Run& run : p.runs) {
      if (run.image.isNull()) {
        cursor.insertText(run.text, CharFormatOf(reader, run.format, run.link));
        continue;
      }
      // Each picture gets its own resource name, numbered from 1 on each call, which the image
      // format then refers to.
      const QString name = QStringLiteral("rtf-picture:%1").arg(++pictures);
      document.addResource(QTextDocument::ImageResource, QUrl(name), run.image);
      QTextImageFormat image;
      image.merge(CharFormatOf(reader, run.format, run.link));
      image.setName(name);
      image.setWidth(run.imageSize.width());
      image.setHeight(run.imageSize.height());
      cursor.insertImage(image);
    }
  }
  // Restores the caller's undo setting.
  document.setUndoRedoEnabled(undo);
}

// Joins the paragraphs with \n and adds nothing for pictures, since their runs hold no text.
std::string RtfToText(std::string_view rtf) {
  RtfReader reader(rtf);
  reader.Read();
  QString text;
  for (size_t i = 0; i < reader.paragraphs_.size(); ++i) {
    if (i > 0) text += u'\n';
    for (const Run& run : reader.paragraphs_[i].runs)
      text += run.text;
  }
  // Line breaks written by \line or by escaped line ends become plain \n, and trailing line ends
  // are dropped.
  text.replace(QChar::LineSeparator, u'\n');
  while (text.endsWith(u'\n'))
    text.chop(1);
  return text.toStdString();
}

}  // namespace tovrin::dialogs::qt
