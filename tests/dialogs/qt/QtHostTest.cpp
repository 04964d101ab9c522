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
#include <functional>
#include <sstream>

#include "dialogs/qt/FormWidgets.h"
#include "script/EngineError.h"
#include "tests/support/TestMachine.h"

namespace tovrin::dialogs {
namespace {

constexpr const char* kFolder = "C:\\Dialogs\\";

void Click(QWidget* widget, QPoint at) {
  ASSERT_NE(widget, nullptr);
  const QPointF global = widget->mapToGlobal(QPointF(at));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

void Key(QWidget* widget, int key, const QString& text = {}) {
  ASSERT_NE(widget, nullptr);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &release);
}

void Type(QWidget* widget, const QString& text) {
  for (QChar ch : text)
    Key(widget, ch.toUpper().unicode(), QString(ch));
}

class QtHostTest : public ::testing::Test {
 public:
  QtHostTest() {
    machine_.files().CreateDirectories(kFolder);
    vars_.SetValue("TITLE", "Acme");
    vars_.SetValue("TARGETDIR", "C:\\Program Files\\Acme\\");
    vars_.SetValue("KUVO_IsCancelled", "FALSE");
  }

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
    if (!answers.empty()) options.answers = ParseAnswers(answers, "answers.txt");
    host_ = std::make_unique<QtHost>(std::move(options));
    runtime_ = std::make_unique<DialogRuntime>(machine_.platform(), vars_, *host_, *host_);
    host_->Attach(runtime_.get());
    runtime_->SetComponents(&components_);
    runtime_->InitDesigns(kFolder);
    runtime_->LoadDesign("0", kFolder + name + ".dfm");
    runtime_->Show("0", name, false);
    return host_->Window(*runtime_->FindForm("0"));
  }
  HostForm& Form() { return *runtime_->FindForm("0"); }
  std::string Var(const std::string& name) { return vars_.GetValue(name); }

  test::TestMachine machine_;
  TVariableManager vars_;
  ComponentModel components_;
  std::ostringstream out_;
  std::unique_ptr<QtHost> host_;
  std::unique_ptr<DialogRuntime> runtime_;
};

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
constexpr const char* kValueRules =
    "IF (Agree.Checked = False)  THEN  NextButton.Enabled := False;\n"
    "IF (Agree.Checked = True)  THEN  NextButton.Enabled := True;\n";

TEST_F(QtHostTest, TypingAndClickingReachTheBoundVariables) {
  vars_.SetValue("NAME", "Ada");
  vars_.SetValue("COLOUR", "Red");
  Dialog("Values", kValues, kValueRules);
  QWidget* window = Show("Values");
  ASSERT_NE(window, nullptr);
  const auto widget = [&](const char* name) { return window->findChild<QWidget*>(name); };
  auto* edit = window->findChild<QLineEdit*>("NameEdit");
  auto* echo = window->findChild<QLineEdit*>("Echo");
  auto* next = window->findChild<QPushButton*>("NextButton");
  auto* fruits = window->findChild<QListWidget*>("Fruits");
  ASSERT_TRUE(edit && echo && next && fruits);
  // Drawn from the model: the variable's value, the rules' work, the designed check mark.
  EXPECT_EQ(edit->text(), "Ada");
  EXPECT_EQ(edit->geometry(), QRect(8, 8, 200, 21));
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(window->findChild<QRadioButton*>("Large")->isChecked());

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
         edit->selectAll();
         Type(edit, "Grace");
       },
       "NAME", "Grace", [&] { return echo->text() == "Grace"; }},
      {"clicking the check box",
       [&] {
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
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(Var(step.variable), step.value);
    EXPECT_TRUE(step.drawn());
  }
  EXPECT_EQ(Var("SMALL"), "TRUE");
  EXPECT_EQ(Form().resultCode, -1);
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
  EXPECT_EQ(Form().resultCode, kDialogNext);
}

TEST_F(QtHostTest, TheModelIsDrawn) {
  // A picture stored in the form, as the designer writes it: class name, size, bitmap.
  QImage image(24, 16, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bitmap;
  QBuffer buffer(&bitmap);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  std::string data = "\x07TBitmap";
  const uint32_t size = static_cast<uint32_t>(bitmap.size());
  for (int i = 0; i < 4; ++i)
    data += static_cast<char>((size >> (8 * i)) & 0xFF);
  data += bitmap.toStdString();
  std::string hex;
  for (unsigned char ch : data) {
    static const char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[ch >> 4];
    hex += kDigits[ch & 15];
  }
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
  EXPECT_EQ(window->windowTitle(), "Drawn - Tovrin Wizard");
  auto* heading = window->findChild<QLabel*>("Heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text(), "Install Acme & more");
  EXPECT_EQ(heading->pos(), QPoint(10, 12));
  EXPECT_GT(heading->width(), 0) << "an auto-sized label takes its text's width";
  EXPECT_FALSE(window->findChild<QLabel*>("Hidden")->isVisible());
  EXPECT_FALSE(window->findChild<QLineEdit*>("Locked")->isEnabled());
  EXPECT_EQ(window->findChild<QProgressBar*>("Bar")->value(), 40);
  const QPixmap logo = window->findChild<QLabel*>("Logo")->pixmap();
  ASSERT_FALSE(logo.isNull());
  EXPECT_EQ(logo.size(), QSize(24, 16));
  EXPECT_EQ(logo.toImage().pixelColor(3, 3), QColor(Qt::red));
  EXPECT_EQ(window->findChild<QWidget*>("Readme")->property("plainText").toString(),
            QString::fromUtf8("Caf\xc3\xa9\nSecond\tline"));
}

TEST_F(QtHostTest, AWatchedTextIsReadWhenItsEndWasInView) {
  const struct {
    int lines;
    bool readWhenShown;
  } cases[] = {{3, true}, {80, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string lines;
    for (int i = 0; i < c.lines; ++i)
      lines += "      'Line " + std::to_string(i) + "'\n";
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
      memo->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
      EXPECT_FALSE(accept->isEnabled()) << "a page down is not the end yet";
      memo->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
      EXPECT_TRUE(accept->isEnabled());
    }
  }
}

TEST_F(QtHostTest, MessageBoxesTakeTheirAnswers) {
  Dialog("Values", kValues);
  Show("Values", "box \"Sure\" No\nbox \"Gone\" Yes\nbox \"Again\" Retry\n");
  const struct {
    const char* text;
    MessageButtons buttons;
    MessageResult result;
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
