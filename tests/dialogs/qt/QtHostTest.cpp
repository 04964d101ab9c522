// The Qt host on a machine: a dialog drawn from its model, a user's typing and clicks reaching
// the bound variables through the widgets' own event handling, and message boxes answered.
#include "dialogs/qt/QtHost.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <functional>
#include <sstream>

#include "dialogs/qt/FormWidgets.h"
#include "dialogs/qt/LauncherProgress.h"
#include "script/EngineError.h"
#include "tests/dialogs/qt/UserInput.h"
#include "tests/support/TestMachine.h"

namespace tovrin::dialogs {
namespace {

// Folder in the test machine's files that holds every dialog; it ends in a backslash so that a
// name and extension can be appended directly, as in kFolder + name + ".dfm".
constexpr const char* kFolder = "C:\\Dialogs\\";

// A picture as the designer stores it in a form, in hex: the class name (none for a button's
// glyph), the size, a 24 x 16 bitmap of one colour.
std::string FormPicture(const std::string& className, QColor colour) {
  // The bitmap is drawn in memory and saved as BMP into a byte array through a QBuffer, so no file
  // is written.
  QImage image(24, 16, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bitmap;
  QBuffer buffer(&bitmap);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  // The layout is the class name's bytes, then the BMP's length as four bytes, then the BMP
  // itself.
  std::string data = className;
  const uint32_t size = static_cast<uint32_t>(bitmap.size());
  // The length goes lowest byte first: a length of 300 (0x12C) gives the bytes 2C 01 00 00.
  for (int i = 0; i < 4; ++i)
    data += static_cast<char>((size >> (8 * i)) & 0xFF);
  data += bitmap.toStdString();
  std::string hex;
  // Each byte becomes two upper-case hex digits, high half first, so the byte 0xE9 gives "E9" and
  // the text doubles in length.
  for (unsigned char ch : data) {
    static const char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[ch >> 4];
    hex += kDigits[ch & 15];
  }
  return hex;
}

// Each test gets a new machine, variable store and component model. The constructor creates the
// dialog folder and sets the variables that forms may use, such as TITLE for a $TITLE$ in a
// caption.
class QtHostTest : public ::testing::Test {
 public:
  QtHostTest() {
    machine_.files().CreateDirectories(kFolder);
    vars_.SetValue("TITLE", "Acme");
    vars_.SetValue("TARGETDIR", "C:\\Program Files\\Acme\\");
    vars_.SetValue("KUVO_IsCancelled", "FALSE");
  }

  // Wraps the body in a TForm whose caption is its name and whose client area is 500 x 380, and
  // writes it as name.dfm. The rules go beside it in name.dfm.kazf, and that file is written even
  // when the rules are empty.
  void Dialog(const std::string& name, const std::string& body, const std::string& rules = "") {
    const std::string form = "object " + name + ": TForm\n  Caption = '" + name +
                             "'\n  ClientWidth = 500\n  ClientHeight = 380\n" + body + "end\n";
    ASSERT_EQ(machine_.files().WriteFile(kFolder + name + ".dfm", form), kErrorSuccess);
    ASSERT_EQ(machine_.files().WriteFile(kFolder + name + ".dfm.kazf", rules), kErrorSuccess);
  }
  // Loads the dialog under key "0" and shows it without waiting, so that the test is its user.
  QWidget* Show(const std::string& name, const std::string& answers = "") {
    QtHostOptions options;
    options.out = &out_;
    options.files = &machine_.files();
    // Answers are parsed only when given; "answers.txt" is only the name handed to the parser with
    // the text.
    if (!answers.empty()) options.answers = ParseAnswers(answers, "answers.txt");
    // Each call builds a new host and runtime, so a test may call Show once per case. The runtime
    // takes the host in two roles and the host is attached back to it, so Attach can only follow
    // the runtime's construction.
    host_ = std::make_unique<QtHost>(std::move(options));
    runtime_ = std::make_unique<DialogRuntime>(machine_.platform(), vars_, *host_, *host_);
    host_->Attach(runtime_.get());
    runtime_->SetComponents(&components_);
    // Designs are set up from the folder before one is loaded, and the load must precede Show
    // under the same key "0".
    runtime_->InitDesigns(kFolder);
    runtime_->LoadDesign("0", kFolder + name + ".dfm");
    runtime_->Show("0", name, false);
    // FindForm is dereferenced without a check, so this relies on the load above having created
    // form "0".
    return host_->Window(*runtime_->FindForm("0"));
  }
  // Only valid after Show has created form "0".
  HostForm& Form() { return *runtime_->FindForm("0"); }
  std::string Var(const std::string& name) { return vars_.GetValue(name); }

  test::TestMachine machine_;
  TVariableManager vars_;
  ComponentModel components_;
  // Collects what the host writes, such as the message-box lines checked at the end of
  // MessageBoxesTakeTheirAnswers.
  std::ostringstream out_;
  // Declared before runtime_, so runtime_ is destroyed first, while the host it refers to still
  // exists.
  std::unique_ptr<QtHost> host_;
  std::unique_ptr<DialogRuntime> runtime_;
};

// Controls whose Hint names the variable they show and write. NameEdit and Echo share NAME, so
// typing in one must show in the other. Large starts checked, and NextButton carries Tag 1.
constexpr const char* kValues =
    "  object NameEdit: TEdit\n    Left = 8\n    Top = 8\n    Width = 200\n    Height = 21\n"
    "    Hint = 'NAME'\n  end\n"
    "  object Echo: TEdit\n    Left = 8\n    Top = 40\n    Width = 200\n    Height = 21\n"
    "    Hint = 'NAME'\n    Tag = 100\n  end\n"
    "  object Agree: TRzCheckBox\n    Left = 8\n    Top = 72\n    Width = 200\n    Height = 17\n"
    "    Caption = 'I &agree'\n    Hint = 'AGREE'\n  end\n"
    "  object Group: TGroupBox\n    Left = 8\n    Top = 100\n    Width = 200\n    Height = 70\n"
    "    object Small: TRzRadioButton\n      Left = 8\n      Top = 18\n      Width = 150\n"
    "      Height = 17\n      Caption = 'Small'\n      Hint = 'SMALL'\n    end\n"
    "    object Large: TRzRadioButton\n      Left = 8\n      Top = 42\n      Width = 150\n"
    "      Height = 17\n      Caption = 'Large'\n      Hint = 'LARGE'\n      Checked = True\n"
    "    end\n  end\n"
    "  object Colour: TComboBox\n    Left = 220\n    Top = 8\n    Width = 150\n    Height = 21\n"
    "    Hint = 'COLOUR'\n    Style = csDropDownList\n"
    "    Items.Strings = (\n      'Red'\n      'Green')\n  end\n"
    "  object Fruits: TListBox\n    Left = 220\n    Top = 40\n    Width = 150\n    Height = 80\n"
    "    Hint = 'FRUITS'\n    Items.Strings = (\n      'apple'\n      'pear')\n  end\n"
    "  object Level: TTrackBar\n    Left = 220\n    Top = 130\n    Width = 150\n    Height = 30\n"
    "    Hint = 'LEVEL'\n  end\n"
    "  object NextButton: TButton\n    Left = 400\n    Top = 340\n    Width = 75\n    Height = 23\n"
    "    Caption = '&Next >'\n    Tag = 1\n  end\n";
// Together the two rules make NextButton's enabled state follow Agree's check mark; Agree starts
// unchecked, so Next starts disabled.
constexpr const char* kValueRules =
    "IF (Agree.Checked = False)  THEN  NextButton.Enabled := False;\n"
    "IF (Agree.Checked = True)  THEN  NextButton.Enabled := True;\n";

TEST_F(QtHostTest, TypingAndClickingReachTheBoundVariables) {
  vars_.SetValue("NAME", "Ada");
  vars_.SetValue("COLOUR", "Red");
  Dialog("Values", kValues, kValueRules);
  QWidget* window = Show("Values");
  ASSERT_NE(window, nullptr);
  // Widgets are found by the designer's object names, which the host gives them.
  const auto widget = [&](const char* name) { return window->findChild<QWidget*>(name); };
  auto* edit = window->findChild<QLineEdit*>("NameEdit");
  auto* echo = window->findChild<QLineEdit*>("Echo");
  auto* next = window->findChild<QPushButton*>("NextButton");
  auto* fruits = window->findChild<QListWidget*>("Fruits");
  ASSERT_TRUE(edit && echo && next && fruits);
  // Drawn from the model: the variable's value, the rules' work, the designed check mark.
  EXPECT_EQ(edit->text(), "Ada");
  // The designed Left, Top, Width and Height become the geometry as they are.
  EXPECT_EQ(edit->geometry(), QRect(8, 8, 200, 21));
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(window->findChild<QRadioButton*>("Large")->isChecked());

  // Each step acts as a user would, then the bound variable must hold the given value and the
  // window must show the change. The steps run in order and later ones rely on earlier ones:
  // Agree's click enables the Next button that is clicked at the end.
  const struct {
    const char* what;
    std::function<void()> act;
    const char* variable;
    const char* value;
    std::function<bool()> drawn;  // what the window shows afterwards
  } steps[] = {
      {"typing over the name",
       [&] {
         edit->setFocus();
         // Selecting first makes the typed text replace "Ada" instead of joining it.
         edit->selectAll();
         Type(edit, "Grace");
       },
       "NAME", "Grace", [&] { return echo->text() == "Grace"; }},
      {"clicking the check box",
       [&] {
         // (6, 8) lies inside the 200 x 17 box near its left edge.
         Click(widget("Agree"), {6, 8});
       },
       "AGREE", "TRUE", [&] { return next->isEnabled(); }},
      {"clicking the other radio button",
       [&] {
         Click(widget("Small"), {6, 8});
       },
       "LARGE", "FALSE", [&] { return !window->findChild<QRadioButton*>("Large")->isChecked(); }},
      {"the arrow key in the drop-down list", [&] { Key(widget("Colour"), Qt::Key_Down); },
       "COLOUR", "Green",
       [&] { return qobject_cast<QComboBox*>(widget("Colour"))->currentIndex() == 1; }},
      {"clicking an item",
       [&] { Click(fruits->viewport(), fruits->visualItemRect(fruits->item(1)).center()); },
       "FRUITS", "pear", [&] { return fruits->item(1)->isSelected(); }},
      {"the arrow key on the track bar", [&] { Key(widget("Level"), Qt::Key_Right); }, "LEVEL", "1",
       [&] { return qobject_cast<QSlider*>(widget("Level"))->value() == 1; }},
  };
  // SCOPED_TRACE names the failing step in any failure inside the loop.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(Var(step.variable), step.value);
    EXPECT_TRUE(step.drawn());
  }
  // Checking Small was the act, and SMALL must follow it as LARGE was cleared.
  EXPECT_EQ(Var("SMALL"), "TRUE");
  // -1 means no closing button has been pressed yet.
  EXPECT_EQ(Form().resultCode, -1);
  // Next is enabled only because Agree was checked earlier in the loop.
  Click(next, next->rect().center());
  EXPECT_EQ(Form().resultCode, kDialogNext);
}

TEST_F(QtHostTest, AnswersActOnTheWidgets) {
  vars_.SetValue("NAME", "Ada");
  Dialog("Values", kValues, kValueRules);
  // Shown without waiting, a dialog plays its answers at once.
  QWidget* window = Show("Values",
                         "dialog Values\n  expect NextButton.Enabled = False\n"
                         "  set NameEdit Grace\n  check Agree\n  check Small\n"
                         "  select Colour Green\n  select Fruits apple\n  set Level 4\n"
                         "  expect NextButton.Enabled = True\n  click NextButton\n");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Var("NAME"), "Grace");
  EXPECT_EQ(window->findChild<QLineEdit*>("Echo")->text(), "Grace");
  EXPECT_EQ(Var("AGREE"), "TRUE");
  EXPECT_EQ(Var("SMALL"), "TRUE");
  EXPECT_EQ(Var("LARGE"), "FALSE");
  EXPECT_EQ(Var("COLOUR"), "Green");
  EXPECT_EQ(Var("FRUITS"), "apple");
  EXPECT_EQ(Var("LEVEL"), "4");
  // The answers' own click on NextButton closed the dialog with the Next result.
  EXPECT_EQ(Form().resultCode, kDialogNext);
}

TEST_F(QtHostTest, TheModelIsDrawn) {
  // A TImage's picture carries a class name before its bitmap, unlike a button's glyph further
  // below.
  const std::string hex = FormPicture("\x07TBitmap", Qt::red);
  // The bar is expected to show this value.
  vars_.SetValue("PROGRESS", "40");
  Dialog(
      "Drawn",
      "  object Heading: TLabel\n    Left = 10\n    Top = 12\n    Caption = 'Install $TITLE$ && "
      "&more'\n"
      "  end\n"
      "  object Hidden: TLabel\n    Caption = 'hidden'\n    Visible = False\n  end\n"
      "  object Locked: TEdit\n    Text = 'x'\n    Enabled = False\n  end\n"
      "  object Bar: TProgressBar\n    Left = 10\n    Top = 60\n    Width = 200\n    Height = 17\n"
      "    Tag = 1\n  end\n"
      "  object Logo: TImage\n    Left = 300\n    Top = 10\n    Width = 24\n    Height = 16\n"
      "    Picture.Data = {" +
          hex +
          "}\n  end\n"
          "  object Readme: TRichEdit\n    Left = 10\n    Top = 100\n    Width = 300\n"
          "    Height = 100\n    Lines.Strings = (\n"
          "      '{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Caf\\''e9\\par Second\\tab line}')\n"
          "  end\n");
  QWidget* window = Show("Drawn");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(500, 380));
  // The window title is the form's caption followed by a fixed suffix.
  EXPECT_EQ(window->windowTitle(), "Drawn - Tovrin Wizard");
  auto* heading = window->findChild<QLabel*>("Heading");
  ASSERT_NE(heading, nullptr);
  // $TITLE$ became "Acme", "&&" became one "&", and the single "&" before "more" was dropped.
  EXPECT_EQ(heading->text(), "Install Acme & more");
  EXPECT_EQ(heading->pos(), QPoint(10, 12));
  EXPECT_GT(heading->width(), 0) << "an auto-sized label takes its text's width";
  EXPECT_FALSE(window->findChild<QLabel*>("Hidden")->isVisible());
  EXPECT_FALSE(window->findChild<QLineEdit*>("Locked")->isEnabled());
  EXPECT_EQ(window->findChild<QProgressBar*>("Bar")->value(), 40);
  const QPixmap logo = window->findChild<QLabel*>("Logo")->pixmap();
  ASSERT_FALSE(logo.isNull());
  EXPECT_EQ(logo.size(), QSize(24, 16));
  // The pixel shows that the colour survived the BMP round trip through the hex data.
  EXPECT_EQ(logo.toImage().pixelColor(3, 3), QColor(Qt::red));
  // The RTF's \'e9 becomes é, \par a new line and \tab a tab, while the font table leaves no text.
  EXPECT_EQ(window->findChild<QWidget*>("Readme")->property("plainText").toString(),
            QString::fromUtf8("Caf\xc3\xa9\nSecond\tline"));
}

// Texts stay inside their boxes: what does not fit ends in an ellipsis with the whole text as
// its tooltip, an auto-sized label stops before the control beside it, a fixed static text
// breaks its lines, and a text view that shows all of its text has no scroll bar.
TEST_F(QtHostTest, TextsFitTheirPlaces) {
  // A title long enough that the captions holding it cannot fit their boxes.
  vars_.SetValue("TITLE", "Acme Writer Professional Enterprise Edition for Workgroups 2027");
  Dialog("Fitted",
         "  object Heading: TLabel\n    Left = 10\n    Top = 10\n    Width = 200\n"
         "    Height = 30\n    AutoSize = False\n    WordWrap = True\n"
         "    Caption = 'Welcome to the $TITLE$ Setup Wizard'\n  end\n"
         "  object Subtitle: TLabel\n    Left = 10\n    Top = 60\n    Width = 100\n"
         "    Height = 13\n    Caption = 'Setup is ready to install $TITLE$.'\n  end\n"
         "  object Logo: TImage\n    Left = 300\n    Top = 55\n    Width = 48\n    Height = 48\n"
         "  end\n"
         "  object Short: TLabel\n    Left = 10\n    Top = 120\n    Caption = 'Short'\n  end\n"
         "  object Description: TStaticText\n    Left = 10\n    Top = 140\n    Width = 120\n"
         "    Height = 60\n    AutoSize = False\n"
         "    Caption = 'Acme Writer, its service and its guide'\n  end\n"
         "  object Licence: TMemo\n    Left = 10\n    Top = 210\n    Width = 300\n"
         "    Height = 120\n    ScrollBars = ssVertical\n    ReadOnly = True\n"
         "    Lines.Strings = (\n      'Short terms.')\n  end\n");
  QWidget* window = Show("Fitted");
  ASSERT_NE(window, nullptr);
  // Pending layout requests are delivered first, so sizes and shortened texts are final before
  // they are measured.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QString ellipsis(QChar(0x2026));

  auto* heading = window->findChild<QLabel*>("Heading");
  EXPECT_TRUE(heading->text().endsWith(ellipsis))
      << heading->text().toStdString() << " " << heading->width() << "x" << heading->height();
  EXPECT_TRUE(heading->text().startsWith("Welcome to the Acme Writer"));
  EXPECT_EQ(heading->toolTip().toStdString(),
            "Welcome to the Acme Writer Professional Enterprise Edition for Workgroups 2027 "
            "Setup Wizard");
  // The shortened text, wrapped at the label's width, must need no more height than the label has.
  EXPECT_LE(
      heading->fontMetrics()
          .boundingRect(QRect(0, 0, heading->width(), 1000), Qt::TextWordWrap, heading->text())
          .height(),
      heading->height());

  auto* subtitle = window->findChild<QLabel*>("Subtitle");
  // Logo starts at x = 300, so the auto-sized subtitle may grow from its designed 100 only up to
  // there.
  EXPECT_LE(subtitle->geometry().right(), 300) << "it stops before the logo";
  EXPECT_GT(subtitle->width(), 100) << "it grows up to the logo";
  EXPECT_TRUE(subtitle->text().endsWith(ellipsis));
  auto* shortLabel = window->findChild<QLabel*>("Short");
  EXPECT_EQ(shortLabel->text(), "Short");
  // A text that fits is left as it is and gets no tooltip.
  EXPECT_TRUE(shortLabel->toolTip().isEmpty());

  auto* description = window->findChild<QLabel*>("Description");
  EXPECT_TRUE(description->wordWrap());
  EXPECT_EQ(description->text(), "Acme Writer, its service and its guide");

  auto* licence = window->findChild<QPlainTextEdit*>("Licence");
  EXPECT_FALSE(licence->verticalScrollBar()->isVisible()) << "all of it is in view";
}

// The kinds Qt has no widget for: glowing text, the round back arrow, buttons and images with
// their pictures, the up-down beside its edit, the flash frame's message and the glass band.
TEST_F(QtHostTest, PaintedKindsLookAndActAsTheirKind) {
  // The edit starts at 0, and the up-down's Max of 2 caps it.
  vars_.SetValue("COUNT", "0");
  // GlassFrame.Top = 40 gives a band across the top 40 pixels of the form.
  Dialog("Painted",
         "  GlassFrame.Enabled = True\n  GlassFrame.Top = 40\n"
         "  object Glow: TGlowLabel\n    Left = 60\n    Top = 8\n    Caption = 'Glowing'\n"
         "  end\n"
         "  object Back: TAeroBackButton\n    Left = 8\n    Top = 4\n    Width = 30\n"
         "    Height = 30\n    Tag = 2\n  end\n"
         "  object Go: TBitBtn\n    Left = 10\n    Top = 60\n    Width = 90\n    Height = 25\n"
         "    Caption = 'Go'\n    Glyph.Data = {" +
             FormPicture("", Qt::blue) +
             "}\n  end\n"
             "  object Logo: TAeroPngImage\n    Left = 120\n    Top = 60\n    Width = 24\n"
             "    Height = 16\n    PngImage.Data = {" +
             FormPicture("\x07TBitmap", Qt::green) +
             "}\n  end\n"
             "  object Count: TEdit\n    Left = 10\n    Top = 100\n    Width = 60\n"
             "    Height = 21\n    Hint = 'COUNT'\n  end\n"
             "  object Spin: TUpDown\n    Left = 70\n    Top = 100\n    Width = 17\n"
             "    Height = 21\n    Associate = Count\n    Max = 2\n  end\n"
             "  object Movie: TFlashFrame\n    Left = 10\n    Top = 140\n    Width = 200\n"
             "    Height = 80\n    Tag = 1\n  end\n");
  QWidget* window = Show("Painted");
  ASSERT_NE(window, nullptr);
  auto* glow = window->findChild<QLabel*>("Glow");
  ASSERT_NE(glow, nullptr);
  EXPECT_NE(glow->graphicsEffect(), nullptr) << "the glow behind the text";
  EXPECT_FALSE(glow->font().bold()) << "a glowing label glows instead of turning bold";
  auto* go = window->findChild<QPushButton*>("Go");
  ASSERT_NE(go, nullptr);
  // Glyph data carries no class name, so FormPicture is given an empty one; the blue pixel shows
  // the glyph reached the icon.
  EXPECT_EQ(go->icon().pixmap(24, 16).toImage().pixelColor(3, 3), QColor(Qt::blue));
  const QPixmap logo = window->findChild<QLabel*>("Logo")->pixmap();
  ASSERT_FALSE(logo.isNull());
  EXPECT_EQ(logo.toImage().pixelColor(3, 3), QColor(Qt::green));

  // The arrows step the number in the edit, as typed there, up to the maximum.
  QWidget* spin = window->findChild<QWidget*>("Spin");
  ASSERT_NE(spin, nullptr);
  const QList<QToolButton*> arrows = spin->findChildren<QToolButton*>();
  ASSERT_EQ(arrows.size(), 2);
  // The first arrow found is taken to step up: three clicks from 0 stop at the maximum, 2, not 3.
  for (int i = 0; i < 3; ++i)
    arrows[0]->click();
  EXPECT_EQ(Var("COUNT"), "2") << "the edit's binding wrote what the arrows put there";
  // The second arrow steps down, from 2 to 1.
  arrows[1]->click();
  EXPECT_EQ(window->findChild<QLineEdit*>("Count")->text(), "1");

  // The whole window is rendered to an image, so the glass band is checked by its pixels.
  const QImage picture = window->grab().toImage();
  // y = 20 lies inside the 40-pixel band and y = 300 below it, so their colours must differ.
  EXPECT_NE(picture.pixelColor(250, 20), picture.pixelColor(250, 300)) << "the glass band";
  // Two points in the band share one colour, so the band spans the width.
  EXPECT_EQ(picture.pixelColor(250, 20), picture.pixelColor(400, 20));

  // The back arrow acts by its Tag as any button does.
  auto* back = window->findChild<QPushButton*>("Back");
  ASSERT_NE(back, nullptr);
  back->click();
  // Tag 2 is expected to give result code 7.
  EXPECT_EQ(Form().resultCode, 7) << "back";
}

TEST_F(QtHostTest, AlignedControlsShareTheirParentsArea) {
  // Aligned panels take strips in the order they are listed. Top takes y 0 to 40 and Bottom the
  // last 30 (380 - 30 = 350). Left and Right get the height between them, 380 - 40 - 30 = 310,
  // from y = 40. Right starts at 500 - 60 = 440, and Middle fills the rest, 440 - 50 = 390 wide.
  const struct {
    const char* name;
    const char* properties;
    QRect where;  // in the 500 x 380 form; Inner in Middle; empty: not checked
  } panels[] = {
      {"Gone", "Height = 40\n    Align = alTop\n    Visible = False", {}},  // takes no strip
      {"Top", "Height = 40\n    Align = alTop", {0, 0, 500, 40}},
      {"Bottom", "Height = 30\n    Align = alBottom", {0, 350, 500, 30}},
      {"Left", "Width = 50\n    Align = alLeft", {0, 40, 50, 310}},
      {"Right", "Width = 60\n    Align = alRight", {440, 40, 60, 310}},
      {"Middle", "Align = alClient\n    Width = 390\n    Height = 310", {50, 40, 390, 310}},
      {"Free", "Left = 7\n    Top = 9\n    Width = 20\n    Height = 20", {7, 9, 20, 20}},
  };
  std::string body;
  for (const auto& p : panels) {
    body += std::string("  object ") + p.name + ": TPanel\n    " + p.properties + "\n";
    // Inner is nested inside Middle, so it is aligned within Middle's 390 x 310.
    if (std::string_view(p.name) == "Middle") {
      body += "    object Inner: TPanel\n      Height = 25\n      Align = alBottom\n    end\n";
    }
    body += "  end\n";
  }
  Dialog("Aligned", body);
  QWidget* window = Show("Aligned");
  ASSERT_NE(window, nullptr);
  for (const auto& p : panels) {
    SCOPED_TRACE(p.name);
    QWidget* panel = window->findChild<QWidget*>(p.name);
    ASSERT_NE(panel, nullptr);
    // Gone's rectangle is empty, so only its presence is checked; its effect shows in Top starting
    // at y = 0.
    if (!p.where.isEmpty()) {
      EXPECT_EQ(panel->geometry(), p.where);
    }
  }
  QWidget* inner = window->findChild<QWidget*>("Inner");
  ASSERT_NE(inner, nullptr);
  // 310 - 25 = 285 puts Inner's 25-pixel strip at the bottom of Middle, across its full 390 width.
  EXPECT_EQ(inner->geometry(), QRect(0, 285, 390, 25)) << "at the bottom of its parent";
}

TEST_F(QtHostTest, TheTaskbarProgressIsKeptAndGivenToTheLauncher) {
  // The fraction is the value over the maximum, capped at 1: 25 of 100 gives 0.25, and 300 of 200
  // gives 1.0. A maximum of 0 gives 0 with no visible bar, and only the Error state is urgent.
  const struct {
    TaskbarProgress progress;
    double fraction;
    bool visible;
    bool urgent;
  } cases[] = {
      {{1, TaskbarState::Normal, 25, 100}, 0.25, true, false},
      {{1, TaskbarState::Paused, 50, 100}, 0.5, true, false},
      {{1, TaskbarState::Error, 300, 200}, 1.0, true, true},  // never past its end
      {{1, TaskbarState::Indeterminate, 5, 0}, 0.0, false, false},
      {{1, TaskbarState::None, 0, 0}, 0.0, false, false},
  };
  Dialog("Plain", "");
  // A dialog must be shown before host_ exists for SetTaskbarProgress below.
  Show("Plain");
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.progress.state));
    const QVariantMap properties = qt::LauncherEntryProperties(c.progress);
    EXPECT_DOUBLE_EQ(properties["progress"].toDouble(), c.fraction);
    EXPECT_EQ(properties["progress-visible"].toBool(), c.visible);
    EXPECT_EQ(properties["urgent"].toBool(), c.urgent);
    host_->SetTaskbarProgress(c.progress);
    // The host keeps the last progress it was given.
    EXPECT_EQ(host_->taskbar().value, c.progress.value) << "kept for those who look";
    EXPECT_EQ(host_->taskbar().state, c.progress.state);
  }
}

TEST_F(QtHostTest, AWatchedTextIsReadWhenItsEndWasInView) {
  // Three lines fit in the 120-pixel memo, so its end is in view at once; eighty lines need
  // scrolling.
  const struct {
    int lines;
    bool readWhenShown;
  } cases[] = {{3, true}, {80, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string lines;
    for (int i = 0; i < c.lines; ++i)
      lines += "      'Line " + std::to_string(i) + "'\n";
    // Each case rewrites the dialog's files and shows it again with a new host and runtime.
    Dialog("Licence",
           "  object LicenceText: TMemo\n    Left = 8\n    Top = 8\n    Width = 300\n"
           "    Height = 120\n    ScrollBars = ssVertical\n    Lines.Strings = (\n" +
               lines +
               "    )\n  end\n"
               "  object AcceptButton: TButton\n    Left = 8\n    Top = 140\n    Width = 75\n"
               "    Height = 23\n    Enabled = False\n  end\n",
           "IF (LicenceText.MaxLength = 2147483647)  THEN  AcceptButton.Enabled := True;\n");
    QWidget* window = Show("Licence");
    ASSERT_NE(window, nullptr);
    auto* accept = window->findChild<QPushButton*>("AcceptButton");
    auto* memo = window->findChild<QPlainTextEdit*>("LicenceText");
    ASSERT_TRUE(accept && memo);
    EXPECT_EQ(accept->isEnabled(), c.readWhenShown);
    if (!c.readWhenShown) {
      // One page down leaves the end of the eighty lines out of view.
      memo->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
      EXPECT_FALSE(accept->isEnabled()) << "a page down is not the end yet";
      memo->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
      EXPECT_TRUE(accept->isEnabled());
    }
  }
}

TEST_F(QtHostTest, MessageBoxesTakeTheirAnswers) {
  Dialog("Values", kValues);
  // Each answer pairs a piece of a box's text with the button to press: "Sure" matches "Are you
  // Sure?".
  Show("Values", "box \"Sure\" No\nbox \"Gone\" Yes\nbox \"Again\" Retry\n");
  const struct {
    const char* text;
    MessageButtons buttons;
    MessageResult result;
    // For the error cases the result field is never compared.
    const char* error;  // a part of the error, when the answers cannot answer the box
  } boxes[] = {
      {"Are you Sure?", MessageButtons::YesNo, MessageResult::No, nullptr},
      {"Try Again?", MessageButtons::AbortRetryIgnore, MessageResult::Retry, nullptr},
      {"Just so you know", MessageButtons::Ok, MessageResult::Ok, nullptr},
      {"Gone?", MessageButtons::OkCancel, MessageResult::Ok, "has no Yes button"},
      {"Unasked?", MessageButtons::YesNoCancel, MessageResult::Ok, "no answer for the message box"},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.text);
    if (box.error) {
      try {
        // Reaching the next line means the expected exception never came.
        host_->MessageBox(box.text, "Acme", MessageIcon::Question, box.buttons);
        ADD_FAILURE() << "no error";
      } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find(box.error), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(host_->MessageBox(box.text, "Acme", MessageIcon::Question, box.buttons),
                box.result);
    }
  }
  // A box is written to the output as its caption in brackets, the kind of icon, then its text.
  EXPECT_NE(out_.str().find("[Acme] question: Are you Sure?"), std::string::npos) << out_.str();
}

TEST(RtfToText, KeepsTheTextOfTheDocument) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
       "\\f0\\fs20 First\\par Second}",
       "First\nSecond"},
      {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"{\\rtf1\\uc1 \\u8364?uro\\'e9}",
       "\xe2\x82\xac"
       "uro\xc3\xa9"},
      {"{\\rtf1{\\*\\generator Writer;}Text\\line more}", "Text\nmore"},
  };
  for (const auto& [rtf, text] : cases)
    EXPECT_EQ(qt::RtfToText(rtf), text) << rtf;
}

}  // namespace
}  // namespace tovrin::dialogs
