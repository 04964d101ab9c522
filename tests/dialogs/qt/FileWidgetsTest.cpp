// The file, folder, drive and shell controls of the Qt host over a machine's files, and its
// folder browser: what they list, a user's choice reaching the bound variable through the
// runtime, the runtime moving them, answers picking on them.
#include "dialogs/qt/FileWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <optional>
#include <sstream>

#include "dialogs/qt/QtHost.h"
#include "tests/dialogs/qt/UserInput.h"
#include "tests/support/TestMachine.h"

// Texts in failure messages as texts.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tovrin::dialogs {
namespace {

// Show writes the form here and InitDesigns is pointed here. It ends in a backslash because file
// names are appended to it directly.
constexpr const char* kFolder = "C:\\Dialogs\\";

// Where an item of a list or tree is drawn, scrolled into view first.
QPoint At(QListWidget* list, const QString& text) {
  const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
  // With no exact match, a point outside any item is returned, so a click there selects nothing
  // and the expected value check fails.
  if (found.isEmpty()) return {-1, -1};
  // The item is scrolled into view first so that its rectangle lies inside the viewport. The
  // center is in viewport coordinates, which is why callers send events to viewport().
  list->scrollToItem(found.front());
  return list->visualItemRect(found.front()).center();
}
QPoint At(QTreeWidget* tree, const QString& text) {
  const QList<QTreeWidgetItem*> found =
      tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  if (found.isEmpty()) return {-1, -1};
  tree->scrollToItem(found.front());
  return tree->visualItemRect(found.front()).center();
}

// What a control's widget shows: its items and its current one. A folder tree shows its roots
// and names its current folder by path; a combo box's indented folders count without their
// indentation.
struct Shown {
  QStringList items;
  QString current;
};
Shown ShownBy(QWidget* widget) {
  Shown shown;
  // Tried first: a tree of this kind is described by its top-level roots and the path of its
  // current folder, not by every item as the branch below describes it.
  if (auto* tree = dynamic_cast<qt::FolderTree*>(widget)) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      shown.items << tree->topLevelItem(i)->text(0);
    shown.current = QString::fromStdString(tree->CurrentFolder());
  } else if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
    // The iterator visits items at every depth, parents before their children. For the directory
    // list this gives the chain of folders and then the current folder's subfolders.
    for (QTreeWidgetItemIterator it(list); *it; ++it)
      shown.items << (*it)->text(0);
    if (list->currentItem()) shown.current = list->currentItem()->text(0);
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    for (int i = 0; i < list->count(); ++i)
      shown.items << list->item(i)->text();
    if (list->currentItem()) shown.current = list->currentItem()->text();
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    for (int i = 0; i < combo->count(); ++i)
      shown.items << combo->itemText(i).trimmed();
    shown.current = combo->currentText().trimmed();
  }
  return shown;
}

// Builds one child object with position and size. more is inserted before the object's end, so it
// must consist of whole lines indented by four spaces, each ending in a newline.
std::string Item(const std::string& name, const std::string& className, int left, int top,
                 int width, int height, const std::string& more) {
  return "  object " + name + ": " + className + "\n    Left = " + std::to_string(left) +
         "\n    Top = " + std::to_string(top) + "\n    Width = " + std::to_string(width) +
         "\n    Height = " + std::to_string(height) + "\n" + more + "  end\n";
}

// Every kind, each bound to its own variable.
const std::string kControls =
    Item("Drives", "TDriveComboBox", 8, 8, 160, 21, "    Hint = 'DRIVE'\n") +
    Item("Filters", "TFilterComboBox", 180, 8, 150, 21,
         "    Filter = 'Text files (*.txt)|*.txt|All files (*.*)|*.*'\n") +
    Item("Dirs", "TDirectoryListBox", 8, 40, 160, 120, "    Hint = 'DIR'\n") +
    Item("Files", "TFileListBox", 180, 40, 150, 120,
         "    Hint = 'FILE'\n    Mask = '*.txt;*.ini'\n") +
    Item("Tree", "TPTShellTree", 340, 8, 150, 150, "    Hint = 'TREE'\n") +
    Item("List", "TPTShellList", 8, 170, 240, 150, "    Hint = 'LIST'\n") +
    Item("Combo", "TPTShellCombo", 260, 170, 200, 21, "    Hint = 'COMBO'\n") +
    Item("OtherDir", "TButton", 260, 200, 75, 23, "    Caption = 'Other'\n    Tag = 6\n");

// What C:\Data holds in the fixture: its two folders and all three files. No mask applies to the
// shell list.
const QStringList kDataList = {"Apps", "Docs", "notes.log", "readme.txt", "setup.ini"};
// The drive roots that a folder tree lists on the test machine.
const QStringList kRoots = {"Local Disk (C:)", "Local Disk (Z:)"};

class FileWidgetsTest : public ::testing::Test {
 public:
  // The fixture builds C:\Data with two folders and five files. notes.log is there so that a mask
  // of *.txt;*.ini visibly leaves it out.
  FileWidgetsTest() {
    sandbox::SandboxFileSystem& files = machine_.files();
    files.CreateDirectories(kFolder);
    files.CreateDirectories("C:\\Data\\Apps");
    files.CreateDirectories("C:\\Data\\Docs");
    for (const char* file : {"C:\\Data\\readme.txt", "C:\\Data\\notes.log", "C:\\Data\\setup.ini",
                             "C:\\Data\\Apps\\tool.exe", "C:\\Data\\Docs\\guide.txt"}) {
      files.WriteFile(file, "text");
    }
    vars_.SetValue("TARGETDIR", "C:\\Program Files\\Acme\\");
    vars_.SetValue("KUVO_IsCancelled", "FALSE");
  }
  // The runtime is destroyed before the host because it was built with references to the host, and
  // both go before the variables and the machine they use.
  ~FileWidgetsTest() override {
    runtime_.reset();
    host_.reset();
  }

  // Loads the dialog and shows it without waiting, so that the test is its user; machine:
  // whether the host gets the machine's files.
  QWidget* Show(const std::string& body, const std::string& answers = "", bool machine = true) {
    const std::string form =
        "object Files: TForm\n  Caption = 'Files'\n  ClientWidth = 500\n"
        "  ClientHeight = 380\n" +
        body + "end\n";
    // The form and its companion file must both be written successfully before the runtime can
    // load the design.
    EXPECT_EQ(machine_.files().WriteFile(std::string(kFolder) + "Files.dfm", form), kErrorSuccess);
    EXPECT_EQ(machine_.files().WriteFile(std::string(kFolder) + "Files.dfm.kazf", ""),
              kErrorSuccess);
    // A second Show within one test first drops the earlier runtime and host, in the same order as
    // the destructor.
    runtime_.reset();
    host_.reset();
    QtHostOptions options;
    options.out = &out_;
    // With no file system, the host has nothing to list. The second half of the first test relies
    // on this.
    options.files = machine ? &machine_.files() : nullptr;
    // Answers are parsed only when given. "answers.txt" is the name that parse errors report.
    if (!answers.empty()) options.answers = ParseAnswers(answers, "answers.txt");
    host_ = std::make_unique<QtHost>(std::move(options));
    // The host is passed for two roles of the runtime, and the host is attached to the runtime
    // only after the runtime exists.
    runtime_ = std::make_unique<DialogRuntime>(machine_.platform(), vars_, *host_, *host_);
    host_->Attach(runtime_.get());
    runtime_->SetComponents(&components_);
    runtime_->InitDesigns(kFolder);
    runtime_->LoadDesign("0", std::string(kFolder) + "Files.dfm");
    runtime_->Show("0", "Files", false);
    // The window of the form loaded under "0", or null if the host has none for it.
    return host_->Window(*runtime_->FindForm("0"));
  }
  std::string Var(const std::string& name) { return vars_.GetValue(name); }
  // Must be called before Show so that each widget starts from these bound values.
  void BindDefaults() {
    vars_.SetValue("DRIVE", "C:\\");
    vars_.SetValue("DIR", "C:\\Data");
    vars_.SetValue("FILE", "C:\\Data\\readme.txt");
    vars_.SetValue("TREE", "C:\\Data\\Apps");
    vars_.SetValue("LIST", "C:\\Data\\readme.txt");  // a file: the list browses its folder
    vars_.SetValue("COMBO", "C:\\Data\\Docs");
  }

  test::TestMachine machine_;
  TVariableManager vars_;
  ComponentModel components_;
  std::ostringstream out_;
  std::unique_ptr<QtHost> host_;
  std::unique_ptr<DialogRuntime> runtime_;
};

struct Expected {
  const char* control;
  std::optional<QStringList> items;  // none: not looked at
  // An empty text means that no item is current.
  QString current;
};

// Each control is found by its component name. An ASSERT here ends only this helper, so the
// calling test continues with its next checks.
void ExpectShown(QWidget* window, const std::vector<Expected>& expected) {
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.control);
    QWidget* widget = window->findChild<QWidget*>(e.control);
    ASSERT_NE(widget, nullptr);
    const Shown shown = ShownBy(widget);
    if (e.items) {
      EXPECT_EQ(shown.items, *e.items);
    }
    EXPECT_EQ(shown.current, e.current);
  }
}

TEST_F(FileWidgetsTest, EachKindListsTheMachinesFoldersAndFiles) {
  BindDefaults();
  QWidget* window = Show(kControls);
  ASSERT_NE(window, nullptr);
  // Drives and Dirs show the drive of DIR, while Files shows only the matching files in the folder
  // of FILE. The shell list, given a file, lists that file's folder with nothing selected.
  ExpectShown(
      window,
      {
          {"Drives", QStringList{"c: [Local Disk]", "z: [Local Disk]"}, "c: [Local Disk]"},
          {"Filters", QStringList{"Text files (*.txt)", "All files (*.*)"}, "Text files (*.txt)"},
          // The folders down to the current one, then its own.
          {"Dirs", QStringList{"C:\\", "Data", "Apps", "Docs"}, "Data"},
          // Only what the mask lets through, in the bound file's folder.
          {"Files", QStringList{"readme.txt", "setup.ini"}, ""},
          {"Tree", kRoots, "C:\\Data\\Apps"},
          {"List", kDataList, ""},
          {"Combo", QStringList{"Local Disk (C:)", "Data", "Docs", "Local Disk (Z:)"}, "Docs"},
      });
  // The tree opened what leads to its folder and nothing else: the other drive was never read.
  auto* tree = window->findChild<QTreeWidget*>("Tree");
  // The Z: root has no child items because only the path to C:\Data\Apps was opened.
  EXPECT_EQ(tree->topLevelItem(1)->childCount(), 0);
  EXPECT_TRUE(
      tree->findItems("Data", Qt::MatchExactly | Qt::MatchRecursive).value(0)->isExpanded());

  // Drawn without a machine, nothing is listed but the form's own filters.
  window = Show(kControls, "", false);
  ASSERT_NE(window, nullptr);
  ExpectShown(window, {
                          {"Drives", QStringList{}, ""},
                          {"Filters", QStringList{"Text files (*.txt)", "All files (*.*)"},
                           "Text files (*.txt)"},
                          {"Dirs", QStringList{}, ""},
                          {"Files", QStringList{}, ""},
                          {"Tree", QStringList{}, ""},
                          {"List", QStringList{}, ""},
                          {"Combo", QStringList{}, ""},
                      });
}

TEST_F(FileWidgetsTest, AUsersChoiceWritesTheBoundVariable) {
  BindDefaults();
  QWidget* window = Show(kControls);
  ASSERT_NE(window, nullptr);
  auto* dirs = window->findChild<QTreeWidget*>("Dirs");
  auto* files = window->findChild<QListWidget*>("Files");
  auto* tree = window->findChild<QTreeWidget*>("Tree");
  auto* list = window->findChild<QListWidget*>("List");
  ASSERT_TRUE(dirs && files && tree && list);

  // Each step acts like a user, then checks the bound variable and what the control now draws.
  const struct {
    const char* what;
    std::function<void()> act;
    const char* variable;
    const char* value;
    Expected drawn;
  } steps[] = {
      {"the arrow key in the drive list",
       [&] { Key(window->findChild<QWidget*>("Drives"), Qt::Key_Down); },
       "DRIVE",
       "Z:\\",
       {"Drives", std::nullopt, "z: [Local Disk]"}},
      {"a double click on a folder of the directory list",
       [&] { DoubleClick(dirs->viewport(), At(dirs, "Apps")); },
       "DIR",
       "C:\\Data\\Apps",
       {"Dirs", QStringList{"C:\\", "Data", "Apps"}, "Apps"}},
      {"a click on a file",
       [&] { Click(files->viewport(), At(files, "setup.ini")); },
       "FILE",
       "C:\\Data\\setup.ini",
       {"Files", std::nullopt, "setup.ini"}},
      {"a click on a folder of the shell tree",
       [&] { Click(tree->viewport(), At(tree, "Docs")); },
       "TREE",
       "C:\\Data\\Docs",
       {"Tree", kRoots, "C:\\Data\\Docs"}},
      {"a click on a file of the shell list",
       [&] { Click(list->viewport(), At(list, "notes.log")); },
       "LIST",
       "C:\\Data\\notes.log",
       {"List", kDataList, "notes.log"}},
      {"a double click on a folder of the shell list",
       [&] { DoubleClick(list->viewport(), At(list, "Apps")); },
       "LIST",
       "C:\\Data\\Apps",
       {"List", QStringList{"tool.exe"}, ""}},
      {"Backspace in the shell list",
       [&] { Key(list, Qt::Key_Backspace); },
       "LIST",
       "C:\\Data",
       {"List", kDataList, ""}},
      {"the arrow key in the shell combo",
       [&] { Key(window->findChild<QWidget*>("Combo"), Qt::Key_Up); },
       "COMBO",
       "C:\\Data",
       {"Combo", QStringList{"Local Disk (C:)", "Data", "Local Disk (Z:)"}, "Data"}},
  };
  // The steps share one window and run in order, each starting from where the previous one left
  // off. For example, Backspace returns the shell list from Apps, opened by the step before, to
  // C:\Data.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(Var(step.variable), step.value);
    ExpectShown(window, {step.drawn});
  }
  // Choosing a folder in the shell list is no change of it: only opening one is.
  Click(list->viewport(), At(list, "Docs"));
  EXPECT_EQ(Var("LIST"), "C:\\Data");
}

// Most controls share WHERE, so typing into WhereEdit must move all of them at once, and PickEdit
// drives the file list through PICK.
TEST_F(FileWidgetsTest, AVariableChangedElsewhereMovesTheWidgets) {
  // Tag 100: shown again whenever another control writes a variable.
  const std::string body =
      Item("WhereEdit", "TEdit", 8, 330, 200, 21, "    Hint = 'WHERE'\n") +
      Item("PickEdit", "TEdit", 220, 330, 200, 21, "    Hint = 'PICK'\n") +
      Item("Drives", "TDriveComboBox", 8, 8, 160, 21, "    Hint = 'WHERE'\n    Tag = 100\n") +
      Item("Dirs", "TDirectoryListBox", 8, 40, 160, 120, "    Hint = 'WHERE'\n    Tag = 100\n") +
      Item("Files", "TFileListBox", 180, 40, 150, 120, "    Hint = 'PICK'\n    Tag = 100\n") +
      Item("Tree", "TPTShellTree", 340, 8, 150, 150, "    Hint = 'WHERE'\n    Tag = 100\n") +
      Item("List", "TPTShellList", 8, 170, 240, 150, "    Hint = 'WHERE'\n    Tag = 100\n") +
      Item("Combo", "TPTShellCombo", 260, 170, 200, 21, "    Hint = 'WHERE'\n    Tag = 100\n");
  QWidget* window = Show(body);
  ASSERT_NE(window, nullptr);
  auto* where = window->findChild<QLineEdit*>("WhereEdit");
  auto* pick = window->findChild<QLineEdit*>("PickEdit");
  ASSERT_TRUE(where && pick);

  const struct {
    QLineEdit* edit;
    const char* text;
    std::vector<Expected> drawn;
  } steps[] = {
      {where,
       "C:\\Data\\Docs",
       {{"Drives", std::nullopt, "c: [Local Disk]"},
        {"Dirs", QStringList{"C:\\", "Data", "Docs"}, "Docs"},
        {"Tree", kRoots, "C:\\Data\\Docs"},
        {"List", QStringList{"guide.txt"}, ""},
        {"Combo", std::nullopt, "Docs"}}},
      // Another drive: every folder control goes there.
      {where,
       "Z:\\",
       {{"Drives", std::nullopt, "z: [Local Disk]"},
        {"Dirs", std::nullopt, "Z:\\"},
        {"Tree", kRoots, "Z:\\"},
        {"Combo", std::nullopt, "Local Disk (Z:)"}}},
      // A file in a folder the list does not show takes the list there.
      {pick,
       "C:\\Data\\notes.log",
       {{"Files", QStringList{"notes.log", "readme.txt", "setup.ini"}, "notes.log"}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    // setText raises the edit's change, which the runtime turns into a write of the bound
    // variable. The listed controls are then expected to follow.
    step.edit->setText(step.text);
    ExpectShown(window, step.drawn);
  }
  // What does not exist moves nothing.
  where->setText("C:\\Data\\Missing");
  ExpectShown(window, {{"Dirs", std::nullopt, "Z:\\"}, {"Tree", kRoots, "Z:\\"}});
}

TEST_F(FileWidgetsTest, AnswersPickOnTheWidgetsAsOnTheHeadlessHost) {
  BindDefaults();
  // The "browse" answer is for the folder browser that the OtherDir click opens. Each "set" line
  // picks a value on its control as a user would.
  QWidget* window = Show(kControls,
                         "browse C:\\Data\\Apps\n"
                         "dialog Files\n  set Drives Z:\\\n  set Dirs C:\\Data\\Docs\n"
                         "  set Files C:\\Data\\setup.ini\n  set Tree C:\\Data\\Docs\n"
                         "  set List C:\\Data\\notes.log\n  set Combo C:\\Data\n"
                         "  click OtherDir\n");
  ASSERT_NE(window, nullptr);
  const struct {
    const char* variable;
    const char* value;
    Expected drawn;
  } picked[] = {
      {"DRIVE", "Z:\\", {"Drives", std::nullopt, "z: [Local Disk]"}},
      {"DIR", "C:\\Data\\Docs", {"Dirs", QStringList{"C:\\", "Data", "Docs"}, "Docs"}},
      {"FILE", "C:\\Data\\setup.ini", {"Files", std::nullopt, "setup.ini"}},
      {"TREE", "C:\\Data\\Docs", {"Tree", kRoots, "C:\\Data\\Docs"}},
      {"LIST", "C:\\Data\\notes.log", {"List", kDataList, "notes.log"}},
      {"COMBO", "C:\\Data", {"Combo", std::nullopt, "Data"}},
      // The folder browser's answer, for the button that browses into its own variable.
      {"OTHERDIR", "C:\\Data\\Apps\\", {"Filters", std::nullopt, "Text files (*.txt)"}},
  };
  for (const auto& p : picked) {
    SCOPED_TRACE(p.variable);
    EXPECT_EQ(Var(p.variable), p.value);
    ExpectShown(window, {p.drawn});
  }
}

TEST_F(FileWidgetsTest, TheFolderBrowserReturnsThePickedFolder) {
  const struct {
    const char* what;
    const char* start;
    QString shownFirst;  // the edit, when the browser opens
    std::function<void(qt::FolderBrowser&)> act;
    bool chosen;
    const char* folder;  // afterwards
  } cases[] = {
      {"a folder clicked in the tree", "C:\\Data\\Docs", "C:\\Data\\Docs",
       [](qt::FolderBrowser& b) {
         Click(b.tree()->viewport(), At(b.tree(), "Apps"));
         b.okButton()->click();
       },
       true, "C:\\Data\\Apps"},
      {"a folder typed; it opens at the nearest existing one", "C:\\Data\\Missing\\Deeper",
       "C:\\Data",
       [](qt::FolderBrowser& b) {
         b.edit()->setText("C:\\New Place");
         b.okButton()->click();
       },
       true, "C:\\New Place"},
      {"Cancel", "C:\\Data", "C:\\Data",
       [](qt::FolderBrowser& b) {
         Click(b.tree()->viewport(), At(b.tree(), "Apps"));
         b.cancelButton()->click();
       },
       false, "C:\\Data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = c.start;
    QStringList roots;
    QString shownFirst;
    // The browser runs its own loop: the user acts once it is up.
    QTimer::singleShot(0, [&] {
      qt::FolderBrowser* browser = nullptr;
      // The visible browser among the top-level windows is the one that BrowseFolder opened.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = dynamic_cast<qt::FolderBrowser*>(w); b && b->isVisible()) browser = b;
      }
      if (!browser) {
        ADD_FAILURE() << "no folder browser is open";
        // Closing whatever modal window is up lets BrowseFolder return, so a failure cannot hang
        // the test.
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        return;
      }
      roots = ShownBy(browser->tree()).items;
      shownFirst = browser->edit()->text();
      c.act(*browser);
      if (browser->isVisible()) {
        ADD_FAILURE() << "the browser is still open";
        // Rejecting ends the browser's loop if the action did not close it.
        browser->reject();
      }
    });
    // folder is both the starting folder and, when the user chooses, the result. The return value
    // says whether the user chose.
    const bool chosen = qt::BrowseFolder(nullptr, &machine_.files(), "Where to?", folder);
    EXPECT_EQ(roots, kRoots);
    EXPECT_EQ(shownFirst, c.shownFirst);
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(folder, c.folder);
  }
}

}  // namespace
}  // namespace tovrin::dialogs
