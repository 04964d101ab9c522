// Rich edits and the HTML viewer of the Qt host: RTF read into a formatted document (and into
// the same plain text), pages of the machine shown with their pictures, their links reaching the
// runtime and their meta refreshes reported.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <random>
#include <sstream>

#include "dialogs/qt/FormWidgets.h"
#include "dialogs/qt/HtmlView.h"
#include "dialogs/qt/QtHost.h"
#include "dialogs/qt/RichText.h"
#include "platform/sandbox/MachineDb.h"
#include "tests/dialogs/qt/UserInput.h"
#include "tests/support/TestMachine.h"

namespace tovrin::dialogs {
namespace {

// Each RichHostTest writes its dialog design, rules, pages and pictures here; the trailing
// backslash lets a name be appended directly, as kFolder + name.
constexpr const char* kFolder = "C:\\Dialogs\\";

// The document's text as RtfToText gives it: paragraphs and line breaks as "\n".
std::string DocumentText(const QTextDocument& document) {
  // toRawText leaves Qt's separators in place, U+2029 between blocks and U+2028 for a line break
  // inside one, so each is turned into "\n" here.
  QString text = document.toRawText();
  text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
  // Only trailing newlines are dropped, so empty paragraphs inside the text stay: a document
  // reading "abc", "", "d", "", "" gives "abc\n\nd", as RtfToText does for "a{\b b}c\par\par
  // d\par\par".
  while (text.endsWith(u'\n'))
    text.chop(1);
  return text.toStdString();
}

// The character format of the first character of text in the document.
QTextCharFormat FormatOf(QTextDocument& document, const char* text) {
  // find gives a null cursor when the text is absent; the failure is recorded and a format is
  // still returned, so the caller's checks run and report too.
  const QTextCursor found = document.find(QString::fromUtf8(text));
  EXPECT_FALSE(found.isNull()) << text;
  QTextCursor at(&document);
  // A cursor's charFormat is that of the character before its position, so one past the match
  // start reads the match's first character; for "bold" in "a bold b", starting at 2, position 3
  // reads the "b" of "bold", not the space before it.
  at.setPosition(found.selectionStart() + 1);
  return at.charFormat();
}

TEST(RichText, CharacterFormats) {
  // Font 0 is Arial and font 1 Courier New; colour entry 0 is empty, so \cf1 is red, \cf2 blue and
  // \cf9 lies past the table's end.
  const char* const kTables =
      "{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern\\fcharset0 Courier New;}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";
  // The defaults describe unformatted text, so each case names only the fields that differ.
  struct Expected {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    double points = 0;    // 0: the control's size
    QString family{};     // empty: the control's font
    QColor foreground{};  // invalid: the control's colour
    QColor background{};
    QString link{};
    QTextCharFormat::VerticalAlignment vertical = QTextCharFormat::AlignNormal;
  };
  const struct {
    const char* body;
    const char* text;
    Expected expected;
  } cases[] = {
      {"a \\b bold\\b0  b", "bold", {.bold = true}},
      {"\\b a {\\b0 plain} b", "plain", {}},
      {"{\\b\\i x}after", "after", {}},
      {"{\\i italic}", "italic", {.italic = true}},
      {"\\ul under\\ulnone  x", "under", {.underline = true}},
      {"\\uldb double\\ul0  x", "double", {.underline = true}},
      {"\\strike gone\\strike0  x", "gone", {.strike = true}},
      {"\\fs36 big", "big", {.points = 18}},
      {"\\f1 mono", "mono", {.family = "Courier New"}},
      {"\\b\\i\\fs40\\cf1 x\\plain  reset", "reset", {}},
      {"\\cf1 red", "red", {.foreground = Qt::red}},
      {"\\cf2\\highlight1 marked", "marked", {.foreground = Qt::blue, .background = Qt::red}},
      {"\\cf1 x\\cf0  auto", "auto", {}},
      {"\\cf9 beyond", "beyond", {}},
      {"x{\\super 2}", "2", {.vertical = QTextCharFormat::AlignSuperScript}},
      {"{\\field{\\*\\fldinst{HYPERLINK \"https://example.com/a\"}}{\\fldrslt{\\ul link}}} after",
       "link",
       {.underline = true, .link = "https://example.com/a"}},
      {"{\\field{\\*\\fldinst HYPERLINK \\\\l \"part\"}{\\fldrslt place}}",
       "place",
       {.underline = true, .link = "#part"}},
  };
  for (const auto& c : cases) {
    // \deff0 makes text without \f take font 0, which is why an unset family is expected to read
    // Arial.
    const std::string rtf = std::string("{\\rtf1\\ansi\\deff0") + kTables + c.body + "}";
    SCOPED_TRACE(rtf);
    QTextDocument document;
    qt::RtfToDocument(rtf, document);
    const QTextCharFormat f = FormatOf(document, c.text);
    const Expected& e = c.expected;
    EXPECT_EQ(f.fontWeight() == QFont::Bold, e.bold);
    EXPECT_EQ(f.fontItalic(), e.italic);
    EXPECT_EQ(f.fontUnderline(), e.underline);
    EXPECT_EQ(f.fontStrikeOut(), e.strike);
    // \fs counts half points: \fs36 sets 18 points; with no point size set, the control's size
    // applies and the value compares as 0.
    EXPECT_EQ(f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0, e.points);
    // Arial is the document's default font, which a host without it replaces anyway.
    const QStringList families = f.fontFamilies().toStringList();
    EXPECT_EQ(families.value(0), e.family.isEmpty() ? QString("Arial") : e.family);
    // For an anchor, a foreground brush is not compared, so a link case expects an invalid colour
    // whatever colour the link is drawn in.
    EXPECT_EQ(f.hasProperty(QTextFormat::ForegroundBrush) && !f.isAnchor() ? f.foreground().color()
                                                                           : QColor(),
              e.foreground);
    EXPECT_EQ(f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color() : QColor(),
              e.background);
    // A HYPERLINK with the \l switch names a place in the document, so "part" becomes "#part".
    EXPECT_EQ(f.isAnchor() ? f.anchorHref() : QString(), e.link);
    EXPECT_EQ(f.verticalAlignment(), e.vertical);
  }
}

// Margins and indents are in twips and read as pixels at 15 twips each: \li720 gives 48, \ri360
// 24, \fi-360 -24, \sb120 8 and \sa240 16.
TEST(RichText, ParagraphFormats) {
  const struct {
    const char* body;
    const char* text;
    Qt::Alignment alignment;
    // Pixels at 96 per inch: 15 twips each.
    double left, right, indent, before, after;
  } cases[] = {
      {"\\pard plain\\par", "plain", Qt::AlignLeft, 0, 0, 0, 0, 0},
      {"\\pard\\qc centred\\par", "centred", Qt::AlignHCenter, 0, 0, 0, 0, 0},
      {"\\pard\\qr right\\par", "right", Qt::AlignRight, 0, 0, 0, 0, 0},
      {"\\pard\\qj justified\\par", "justified", Qt::AlignJustify, 0, 0, 0, 0, 0},
      {"\\pard\\qc one\\par\\pard two\\par", "two", Qt::AlignLeft, 0, 0, 0, 0, 0},
      {"\\pard\\li720\\ri360\\fi-360\\sb120\\sa240 spaced\\par", "spaced", Qt::AlignLeft, 48, 24,
       -24, 8, 16},
      // A paragraph takes the format it has at its end; the last one needs no \par.
      {"\\pard first\\par\\pard last\\qc", "last", Qt::AlignHCenter, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string rtf = std::string("{\\rtf1\\ansi ") + c.body + "}";
    SCOPED_TRACE(rtf);
    QTextDocument document;
    qt::RtfToDocument(rtf, document);
    // The block holding the found text is checked, so "two", after a second \pard, is seen to have
    // lost the \qc of the first paragraph.
    const QTextCursor found = document.find(c.text);
    ASSERT_FALSE(found.isNull());
    const QTextBlockFormat f = found.block().blockFormat();
    // Only the horizontal bits are compared, so a vertical flag stored with the alignment changes
    // nothing.
    EXPECT_EQ(f.alignment() & Qt::AlignHorizontal_Mask, c.alignment);
    EXPECT_DOUBLE_EQ(f.leftMargin(), c.left);
    EXPECT_DOUBLE_EQ(f.rightMargin(), c.right);
    EXPECT_DOUBLE_EQ(f.textIndent(), c.indent);
    EXPECT_DOUBLE_EQ(f.topMargin(), c.before);
    EXPECT_DOUBLE_EQ(f.bottomMargin(), c.after);
  }
}

// The plain text of a reading, from RtfToText and from the document alike.
TEST(RichText, TextAndCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
       "\\f0\\fs20 First\\par Second}",
       "First\nSecond"},
      {"{\\rtf1 a{\\b b}c\\par\\par d\\par\\par}", "abc\n\nd"},
      {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"{\\rtf1 a\\line b\\tab c\\par d}", "a\nb\tc\nd"},
      {"{\\rtf1{\\*\\generator Writer;}Text\\line more}", "Text\nmore"},
      {"{\\rtf1{\\info{\\title T}{\\author A}}{\\stylesheet{\\s0 Normal;}}{\\*\\unknown x}"
       "{\\header head}{\\footer foot}body}",
       "body"},
      {"{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}",
       "\u2014\u2013\u2022\u2018\u2019\u201c\u201d"},
      // Escaped bytes in the document's code page, or in the character set of their font.
      {"{\\rtf1\\ansi\\ansicpg1252 \\'80 \\'e9\\'9c}", "\u20ac \u00e9\u0153"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "\u041f\u0440\u0438"},
      {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
       "\\f0\\'e9\\f1\\'e9}",
       "\u00e9\u0439"},
      {"{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0x}", "\u3042x"},
      // Unicode, with as many fallback characters skipped as \uc says.
      {"{\\rtf1\\uc1 \\u8364?uro\\'e9}", "\u20acuro\u00e9"},
      {"{\\rtf1\\uc0 \\u8364 x}", "\u20acx"},
      {"{\\rtf1\\uc2 \\u8364??x{\\uc1 \\u233\\'e9}y}", "\u20acx\u00e9y"},
      {"{\\rtf1 \\u-10179?\\u-8704?}", "\U0001F600"},
      // The model's own text is UTF-8.
      {"{\\rtf1 Caf\xc3\xa9}", "Caf\u00e9"},
      // A list's bullets and numbers are the text the document gives for them.
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
       "{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'B7}}{\\pntext\\f1\\'B7\\tab}first\\par"
       "{\\listtext 2.\\tab}second}",
       "\u2022\tfirst\n2.\tsecond"},
      {"{\\rtf1 a{\\v hidden}b}", "ab"},
      {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt shown}}}", "shown"},
      {"{\\rtf1{\\header{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}}body}", "body"},
      {"{\\rtf1 a\\bin3 {}}b}", "ab"},
      {"{\\rtf1 in}out", "in"},
      // Damaged documents give what could be read.
      {"{\\rtf1 cut \\b short", "cut short"},
      {"{\\rtf1 a}}}}", "a"},
      {"{\\rtf1 a\\", "a"},
      {"{\\rtf1 \\'4", "4"},
      {"{\\rtf1 \\u", ""},
      {"{\\rtf1 x\\bin999999999", "x"},
      {"{\\rtf1 \\abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz x}", "x"},
      {"{\\rtf1 a\\'0d\\'0ab\\u8233?c}", "a\n\nb\nc"},
  };
  for (const auto& [rtf, text] : cases) {
    SCOPED_TRACE(rtf);
    // The same expectation for RtfToText and for the document's text keeps the two readings from
    // drifting apart.
    EXPECT_EQ(qt::RtfToText(rtf), text);
    QTextDocument document;
    qt::RtfToDocument(rtf, document);
    EXPECT_EQ(DocumentText(document), text);
  }
}

TEST(RichText, PicturesAreDrawnAtTheirSize) {
  // An 8 by 4 picture encoded as PNG and written as hex, the way \pngblip data appears in RTF.
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // \picwgoal300 and \pichgoal150 ask for 20 by 10 pixels at 15 twips each, unlike the 8 by 4 of
  // the picture itself; the \nonshppict group holds a second picture form for readers without
  // \shppict.
  const std::string rtf =
      "{\\rtf1 before{\\*\\shppict{\\pict{\\*\\picprop x}\\pngblip"
      "\\picwgoal300\\pichgoal150 " +
      png.toHex().toStdString() + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}after}";
  // A picture adds no text, so only the words on either side remain.
  EXPECT_EQ(qt::RtfToText(rtf), "beforeafter");
  QTextDocument document;
  qt::RtfToDocument(rtf, document);
  int pictures = 0;
  // Without \par everything lies in the first block, so walking its fragments finds every picture.
  for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
    const QTextCharFormat f = it.fragment().charFormat();
    if (!f.isImageFormat()) continue;
    ++pictures;
    const QTextImageFormat picture = f.toImageFormat();
    EXPECT_DOUBLE_EQ(picture.width(), 20);  // 300 twips
    EXPECT_DOUBLE_EQ(picture.height(), 10);
    // The resource under the format's name holds the decoded picture at its own pixel size, while
    // the format carries the size it is drawn at.
    const QImage drawn =
        document.resource(QTextDocument::ImageResource, QUrl(picture.name())).value<QImage>();
    EXPECT_EQ(drawn.size(), QSize(8, 4));
  }
  EXPECT_EQ(pictures, 1) << "the metafile stand-in is no second picture";
}

TEST(RichText, DeepOrDamagedInputNeverBreaksTheReader) {
  // Far deeper than any document nests: the depth costs the reader nothing.
  const std::string deep =
      "{\\rtf1 " + std::string(100000, '{') + "\\b deep" + std::string(100000, '}') + " end}";
  // 100000 groups opened and closed around "\b deep"; the text comes through as if they were one.
  EXPECT_EQ(qt::RtfToText(deep), "deep end");
  // Groups never closed still give the text read so far.
  EXPECT_EQ(qt::RtfToText("{\\rtf1 " + std::string(100000, '{') + "open"), "open");

  // Random pieces of RTF: whatever they make, the document and the plain text agree.
  const char* const kPieces[] = {
      "{",         "}",       "\\",        "\\par ",     "\\b ",
      "\\'e9",     "\\'",     "\\u8364?",  "\\uc2 ",     "\\*",
      "\\fonttbl", "\\f1 ",   ";",         "\\colortbl", "\\red9",
      "\\cf1 ",    "\\field", "\\fldinst", "\\fldrslt",  "HYPERLINK \"x\" ",
      "text ",     "\\line ", "\\tab ",    "\\pict",     "\\bin2 ",
      "\\v ",      "\\qc ",   "\\li-99 ",  "\\u-1?",     "\xc3\xa9"};
  // A fixed seed gives the same 300 documents on every run, so a failure repeats, and the ASSERT
  // stops at the first one and prints its RTF.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  // Sixty pieces per document mix lone braces and backslashes, half escapes, cut \bin lengths and
  // destinations without their groups.
  for (int round = 0; round < 300; ++round) {
    std::string rtf = "{\\rtf1 ";
    for (int i = 0; i < 60; ++i)
      rtf += kPieces[piece(random)];
    QTextDocument document;
    qt::RtfToDocument(rtf, document);
    ASSERT_EQ(DocumentText(document), qt::RtfToText(rtf)) << rtf;
  }
}

// ---------------------------------------------------------------------------------------------
// On a machine, in the Qt host.

void ClickLink(QTextEdit* view, const char* text) {
  ASSERT_NE(view, nullptr);
  const QTextCursor found = view->document()->find(QString::fromUtf8(text));
  ASSERT_FALSE(found.isNull()) << text;
  QTextCursor inside(view->document());
  // One past the match start, as in FormatOf, puts the cursor rectangle inside the link's first
  // character; its centre, in the viewport's coordinates, is where the click lands.
  inside.setPosition(found.selectionStart() + 1);
  Click(view->viewport(), view->cursorRect(inside).center());
}

// Each Show builds a new host and runtime over the files just written, so a test can rewrite a
// page and show the dialog again.
class RichHostTest : public ::testing::Test {
 public:
  // The folder exists before any Write puts a file into it.
  RichHostTest() { machine_.files().CreateDirectories(kFolder); }

  void Write(const std::string& name, const std::string& contents) {
    ASSERT_EQ(machine_.files().WriteFile(kFolder + name, contents), kErrorSuccess);
  }
  // Loads the dialog under key "0" and shows it without waiting, so that the test is its user.
  QWidget* Show(const std::string& name, const std::string& body, const std::string& rules = "") {
    // The body goes before the form's closing "end", so its objects become controls of the form.
    Write(name + ".dfm", "object " + name + ": TForm\n  Caption = '" + name +
                             "'\n  ClientWidth = 500\n  ClientHeight = 380\n" + body + "end\n");
    // The rules file is written even when empty, so each Show gets one next to its design.
    Write(name + ".dfm.kazf", rules);
    // The runtime was built with references to the host, so it is destroyed first and never
    // outlives it.
    runtime_.reset();
    host_.reset();
    QtHostOptions options;
    options.out = &out_;
    options.files = &machine_.files();
    host_ = std::make_unique<QtHost>(std::move(options));
    // The host is passed twice, in two of the runtime's roles, and is then attached to that
    // runtime, so each refers to the other.
    runtime_ = std::make_unique<DialogRuntime>(machine_.platform(), vars_, *host_, *host_);
    host_->Attach(runtime_.get());
    // Designs are set up for the folder before a design is loaded under key "0" and shown.
    runtime_->InitDesigns(kFolder);
    runtime_->LoadDesign("0", kFolder + name + ".dfm");
    runtime_->Show("0", name, false);
    return host_->Window(Form());
  }
  // Valid only after Show has created form "0"; the result is dereferenced without a check.
  HostForm& Form() { return *runtime_->FindForm("0"); }
  Control& Find(const char* name) { return *FindControl(*Form().root, name); }
  std::vector<std::string> Journal() {
    std::vector<std::string> rows;
    // Rows come in the order they were written, by id, each as "kind: text".
    sandbox::Statement q =
        machine_.platform().machine().db().Prepare("SELECT kind, text FROM journal ORDER BY id");
    while (q.Step())
      rows.push_back(q.Text(0) + ": " + q.Text(1));
    return rows;
  }

  // Members are destroyed in reverse order, so runtime_, then host_, go before out_, vars_ and the
  // machine whose files the host reads.
  test::TestMachine machine_;
  TVariableManager vars_;
  std::ostringstream out_;
  std::unique_ptr<QtHost> host_;
  std::unique_ptr<DialogRuntime> runtime_;
};

// AcceptButton starts disabled; only the rule below enables it.
constexpr const char* kAcceptButton =
    "  object AcceptButton: TButton\n    Left = 8\n    Top = 340\n    Width = 75\n"
    "    Height = 23\n    Enabled = False\n  end\n";
// The rule enables AcceptButton when LicenceText.MaxLength equals 2147483647, the largest int; the
// cases below show this holds once the whole licence has been in view.
constexpr const char* kReadRule =
    "IF (LicenceText.MaxLength = 2147483647)  THEN  AcceptButton.Enabled := True;\n";

TEST_F(RichHostTest, ARichEditShowsItsLicenceFormattedAndCountsItsReading) {
  // Two paragraphs fit in the 200-pixel control and count as read when shown; 120 do not, and need
  // scrolling to the end.
  const struct {
    int paragraphs;
    bool readWhenShown;
  } cases[] = {{2, true}, {120, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paragraphs);
    // Lines as a file has them: the model keeps them, the reader ignores them.
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b Licence\\b0\\par\\pard";
    // Paragraph 1 is the heading, so the loop adds paragraphs - 1 terms, each with two \'e9
    // escapes.
    for (int i = 1; i < c.paragraphs; ++i)
      rtf += "\r\nTerm " + std::to_string(i) + " \\'e9t\\'e9\\par";
    rtf += "}";
    Write("license.rtf", rtf);
    QWidget* window = Show("Licence",
                           "  object LicenceText: TRichEdit\n    Left = 8\n    Top = 8\n"
                           "    Width = 300\n    Height = 200\n    Tag = 2\n  end\n" +
                               std::string(kAcceptButton),
                           kReadRule);
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<QTextEdit*>("LicenceText");
    auto* accept = window->findChild<QWidget*>("AcceptButton");
    ASSERT_TRUE(view && accept);
    // The runtime's text stays the document; the widget draws it formatted.
    EXPECT_EQ(Find("LicenceText").Text(), rtf);
    // The runtime keeps the RTF source as the control's text, and the widget's plain text equals
    // RtfToText's reading of it.
    EXPECT_EQ(view->toPlainText().toStdString(), qt::RtfToText(rtf));
    const QTextCharFormat heading = FormatOf(*view->document(), "Licence");
    EXPECT_EQ(heading.fontWeight(), QFont::Bold);
    EXPECT_EQ(view->document()->find("Licence").block().blockFormat().alignment() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_FALSE(FormatOf(*view->document(), "Term 1").fontWeight() == QFont::Bold);
    // The licence is shown read-only.
    EXPECT_TRUE(view->isReadOnly());

    EXPECT_EQ(accept->isEnabled(), c.readWhenShown);
    if (!c.readWhenShown) {
      // The widget starts at the top, so a long licence is not yet read.
      QScrollBar* bar = view->verticalScrollBar();
      EXPECT_EQ(bar->value(), 0) << "a text is shown from its top";
      // One page of 120 paragraphs is still short of the end, and the button stays disabled.
      bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      EXPECT_FALSE(accept->isEnabled()) << "a page down is not the end yet";
      bar->triggerAction(QAbstractSlider::SliderToMaximum);
      EXPECT_TRUE(accept->isEnabled());
    }
  }
}

TEST_F(RichHostTest, TheHtmlViewerShowsItsPageFollowsLinksAndRefreshes) {
  const char* const kViewer =
      "  object Viewer: THTMLViewer\n    Left = 8\n    Top = 8\n    Width = 480\n"
      "    Height = 300\n    Tag = 1\n  end\n";
  // Without a page, the viewer says what it wants.
  QWidget* window = Show("Welcome", kViewer);
  // The first Show comes before index.htm exists, so the viewer shows its own text.
  ASSERT_NE(window, nullptr);
  auto* view = window->findChild<QTextBrowser*>("Viewer");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->toPlainText().startsWith("Add an index.htm file to your project"));

  // A 6 by 3 PNG written to images\logo.png on the machine, which the page names as
  // images/logo.png.
  QImage image(6, 3, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  ASSERT_EQ(machine_.files().CreateDirectories(std::string(kFolder) + "images"), kErrorSuccess);
  Write("images\\logo.png", png.toStdString());
  Write("setup.exe", "MZ");
  // The page is written in a single-byte code page (\xe9), not UTF-8; one link names a program
  // with an argument, one another page, and the image a path relative to the page.
  Write("index.htm",
        "<html><head><title>Start</title></head><body><h1>Caf\xe9</h1>"
        "<p><a href=\"setup.exe /quiet\">Run the tool</a></p>"
        "<p><a href=\"next.htm\">Next page</a></p><img src=\"images/logo.png\"></body></html>");
  // The refresh has no delay and names its target with %20, which must become the space in "last
  // page.htm".
  Write("next.htm",
        "<html><head><title>Next</title>"
        "<meta http-equiv=\"refresh\" content=\"0; url=last%20page.htm\"></head>"
        "<body><p>Second page</p></body></html>");
  Write("last page.htm", "<html><head><title>The end</title></head><body>Done</body></html>");

  // Shown again so that the viewer loads index.htm, now present.
  window = Show("Welcome", kViewer);
  ASSERT_NE(window, nullptr);
  view = window->findChild<QTextBrowser*>("Viewer");
  ASSERT_NE(view, nullptr);
  Control& viewer = Find("Viewer");
  // The page from the machine, in the code page it was written in, with its picture.
  EXPECT_TRUE(view->toPlainText().startsWith(QString::fromUtf8("Caf\xc3\xa9")))
      << view->toPlainText().toStdString();
  const QVariant logo =
      view->document()->resource(QTextDocument::ImageResource, QUrl("images/logo.png"));
  // The document keeps what it read, or the picture it made of it.
  const QImage drawn = logo.typeId() == QMetaType::QByteArray ? QImage::fromData(logo.toByteArray())
                                                              : logo.value<QImage>();
  EXPECT_EQ(drawn.size(), QSize(6, 3));
  // A picture that is not on the machine gives no resource at all.
  EXPECT_FALSE(view->document()
                   ->resource(QTextDocument::ImageResource, QUrl("images/missing.png"))
                   .isValid());

  // A program is the runtime's to start; the page stays.
  ClickLink(view, "Run the tool");
  // The journal records the program's full path in quotes, followed by the link's argument.
  EXPECT_EQ(Journal(), std::vector<std::string>{"program: \"C:\\Dialogs\\setup.exe\" /quiet"});
  EXPECT_EQ(viewer.loadedFile, "C:\\Dialogs\\index.htm");

  // A page is left to the viewer, which shows it; its meta refresh goes through the runtime,
  // which remembers the page for the next time and has the target shown.
  ClickLink(view, "Next page");
  // A page link is followed by the viewer itself, which updates the control's loadedFile.
  EXPECT_EQ(viewer.loadedFile, "C:\\Dialogs\\next.htm");
  EXPECT_TRUE(view->toPlainText().contains("Second page"));
  QCoreApplication::processEvents();  // the refresh is reported once the page is up
  // The runtime keeps the page whose refresh it was told about, and the control keeps the
  // refresh's target as a full machine path.
  EXPECT_EQ(Form().metaPage, "C:\\Dialogs\\next.htm");
  EXPECT_EQ(viewer.refreshTarget, "C:\\Dialogs\\last page.htm");
  QCoreApplication::processEvents();  // its delay is over
  EXPECT_EQ(viewer.loadedFile, "C:\\Dialogs\\last page.htm");
  EXPECT_TRUE(view->toPlainText().contains("Done"));
  // The window takes the shown page's title.
  EXPECT_EQ(window->windowTitle(), "The end");
}

TEST(HtmlView, LinksNameFilesOfTheMachine) {
  const struct {
    const char* link;
    const char* file;
  } cases[] = {
      {"next.htm", "C:\\Pages\\next.htm"},
      {"sub/page.htm#part", "C:\\Pages\\sub\\page.htm"},
      {"../up.htm?x=1", "C:\\up.htm"},
      {"my%20page.htm", "C:\\Pages\\my page.htm"},
      {"D:\\Other\\page.htm", "D:\\Other\\page.htm"},
      {"file:///E:/x/y.htm", "E:\\x\\y.htm"},
      {"file://C|/a%20b.htm", "C:\\a b.htm"},
      {"http://example.com/", ""},
      {"mailto:someone@example.com", ""},
      {"#top", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HtmlLinkFile("C:\\Pages", c.link), c.file) << c.link;
}

TEST(HtmlView, MetaRefreshesAreFoundInPages) {
  const struct {
    const char* html;
    int delay;  // -1: none
    const char* url;
  } cases[] = {
      {"<meta http-equiv=\"refresh\" content=\"5; url=next.htm\">", 5, "next.htm"},
      {"<HEAD><META HTTP-EQUIV=Refresh CONTENT=\"0;URL='a b.htm'\"></HEAD>", 0, "a b.htm"},
      {"<meta content='3' http-equiv='refresh'>", 3, ""},
      {"<meta name=\"refresh\" content=\"1; url=y.htm\">", -1, ""},
      {"<p>refresh</p>", -1, ""},
  };
  // Attribute order, case and quoting do not matter, a content without url gives an empty url, and
  // only http-equiv, not name, counts as a refresh.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    const std::optional<qt::MetaRefresh> refresh = qt::FindMetaRefresh(c.html);
    ASSERT_EQ(refresh.has_value(), c.delay >= 0);
    if (!refresh) continue;
    EXPECT_EQ(refresh->delay, c.delay);
    EXPECT_EQ(refresh->url, c.url);
  }
}

}  // namespace
}  // namespace tovrin::dialogs
