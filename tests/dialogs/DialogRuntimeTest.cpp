// The dialog runtime on a machine, driven through the headless host and its answers.
#include "dialogs/DialogRuntime.h"

#include <gtest/gtest.h>

#include <sstream>

#include "dialogs/HeadlessHost.h"
#include "dialogs/ProgressBridge.h"
#include "script/EngineError.h"
#include "tests/support/TestMachine.h"

namespace tovrin::dialogs {
namespace {

// Folder the dialog files and their support files are written to and loaded from; it ends in a
// backslash because names are appended to it directly, as in kFolder + name + ".dfm".
constexpr const char* kFolder = "C:\\Dialogs\\";

// Each test writes dialog files onto the test machine, builds a headless host and a dialog runtime
// over the shared variables and components, and shows dialogs by key; the host plays the scripted
// answers, and the test then checks variables and controls.
class DialogRuntimeTest : public ::testing::Test {
 public:
  // Variables every test relies on: TITLE feeds captions and browse results, TARGETDIR fills the
  // Tag 2 edits, and KUVO_IsCancelled starts FALSE so that a cancel can be seen turning it TRUE.
  DialogRuntimeTest() {
    machine_.files().CreateDirectories(kFolder);
    vars_.SetValue("TITLE", "Acme");
    vars_.SetValue("TARGETDIR", "C:\\Program Files\\Acme\\");
    vars_.SetValue("KUVO_IsCancelled", "FALSE");
  }

  // A dialog file in text form with its rules.
  void Dialog(const std::string& name, const std::string& body, const std::string& rules = "") {
    // Every form gets its name as caption and a fixed size; body holds the nested objects, already
    // indented for the form text.
    const std::string form = "object " + name + ": TForm\n  Caption = '" + name +
                             "'\n  Width = 500\n  Height = 380\n" + body + "end\n";
    ASSERT_EQ(machine_.files().WriteFile(kFolder + name + ".dfm", form), kErrorSuccess);
    // The rules file is always written beside the form, under the same name plus .kazf, and is
    // empty when no rules are given.
    ASSERT_EQ(machine_.files().WriteFile(kFolder + name + ".dfm.kazf", rules), kErrorSuccess);
  }
  // Loads the dialogs under keys "0", "1", ... and plays the answers.
  void Start(const std::vector<std::string>& dialogs, const std::string& answers = "") {
    // Each Start replaces the host and the runtime, so one test can start several times with new
    // answers; an empty answers text means no answers at all, not an empty answer list.
    host_ = std::make_unique<HeadlessHost>(
        out_, answers.empty() ? std::nullopt
                              : std::optional<Answers>(ParseAnswers(answers, "answers.txt")));
    // The headless host fills two constructor parameters of the runtime, and Attach then points
    // the host back at the runtime, so the runtime has to exist before Attach.
    runtime_ = std::make_unique<DialogRuntime>(machine_.platform(), vars_, *host_, *host_);
    host_->Attach(runtime_.get());
    // The component model is a fixture member shared by pointer, so a test can define components
    // before Start and read their selection after Show.
    runtime_->SetComponents(&components_);
    runtime_->InitDesigns(kFolder);
    // Designs are loaded under the keys "0", "1", ... in the order given; the same dialog name can
    // be loaded under two keys and then gives two separate forms.
    for (size_t i = 0; i < dialogs.size(); ++i)
      runtime_->LoadDesign(std::to_string(i), kFolder + dialogs[i] + ".dfm");
  }
  DialogResult Show(size_t key, const std::string& name, bool modal = true) {
    // With modal false, Show returns at once with kDialogNotModal and a window handle instead of
    // waiting for a button, as the progress tests use.
    return runtime_->Show(std::to_string(key), name, modal);
  }
  Control& Find(size_t key, const std::string& control) {
    // A missing control fails the expectation with its name, so callers pass only names the dialog
    // defines.
    Control* c = FindControl(*runtime_->FindForm(std::to_string(key))->root, control);
    EXPECT_NE(c, nullptr) << control;
    return *c;
  }
  std::string Var(const std::string& name) { return vars_.GetValue(name); }

  // A TButton whose Tag picks what it does: 1 closes with Next, 2 with Back, 3 asks to cancel, 4
  // browses for the target, 5 closes with a custom result naming the button; the caption defaults
  // to the name.
  static std::string Button(const std::string& name, int tag, const std::string& caption = "") {
    return "  object " + name + ": TButton\n    Caption = '" + (caption.empty() ? name : caption) +
           "'\n    Tag = " + std::to_string(tag) + "\n  end\n";
  }
  // A TEdit whose Hint names the variable it shows and writes back; a Tag 2 edit with an empty
  // hint shows TARGETDIR, and the designed Text stays when the hint names no existing variable.
  static std::string Edit(const std::string& name, const std::string& hint, int tag = 0,
                          const std::string& text = "") {
    return "  object " + name + ": TEdit\n    Hint = '" + hint +
           "'\n    Tag = " + std::to_string(tag) + "\n    Text = '" + text + "'\n  end\n";
  }

  test::TestMachine machine_;
  TVariableManager vars_;
  ComponentModel components_;
  // Collects what the headless host prints, such as the questions of message boxes; it is declared
  // before host_, so it outlives the host.
  std::ostringstream out_;
  std::unique_ptr<HeadlessHost> host_;
  // Declared after host_, so the runtime is destroyed before the host it was given.
  std::unique_ptr<DialogRuntime> runtime_;
};

TEST_F(DialogRuntimeTest, ControlsShowTheirVariablesAndWriteThemBack) {
  vars_.SetValue("NAME", "Ada");
  // The value holds doubled backslashes and $TITLE$; the edit shows C:\Data\Acme, so showing both
  // expands the variable and turns each doubled backslash into one.
  vars_.SetValue("FOLDER", "C:\\\\Data\\\\$TITLE$");
  // AGREE as -1 shows the box checked; after uncheck it is written back as FALSE, not as 0.
  vars_.SetValue("AGREE", "-1");
  // A list value is its selected items joined by $NEWLINE$, so pear and plum start selected and
  // select adds apple to them, giving apple$NEWLINE$pear$NEWLINE$plum.
  vars_.SetValue("FRUITS", "pear$NEWLINE$plum");
  // COLOUR GREEN selects the item Green, which the combo then shows in the item's own spelling.
  vars_.SetValue("COLOUR", "GREEN");
  vars_.SetValue("NOTES", "one$NEWLINE$two");
  vars_.SetValue("LEVEL", "3");
  Dialog("Values",
         Edit("NameEdit", "NAME") + Edit("FolderEdit", "$FOLDER$") + Edit("TargetEdit", "", 2) +
             Edit("Unknown", "NOPE", 0, "as designed") +
             "  object Agree: TRzCheckBox\n    Hint = 'AGREE'\n  end\n"
             "  object Group: TGroupBox\n"
             "    object Small: TRzRadioButton\n      Hint = 'SMALL'\n    end\n"
             "    object Large: TRzRadioButton\n      Hint = 'LARGE'\n      Checked = True\n"
             "    end\n  end\n"
             "  object Fruits: TListBox\n    Hint = 'FRUITS'\n    MultiSelect = True\n"
             "    Items.Strings = (\n      'apple'\n      ''\n      'pear'\n      'plum')\n  end\n"
             "  object Colour: TComboBox\n    Hint = 'COLOUR'\n    Style = csDropDownList\n"
             "    Items.Strings = (\n      'Red'\n      'Green')\n  end\n"
             "  object Notes: TMemo\n    Hint = 'NOTES'\n    Width = 200\n    Height = 100\n"
             "  end\n"
             "  object Level: TTrackBar\n    Hint = 'LEVEL'\n  end\n"
             "  object Heading: TLabel\n    Caption = 'Install $TITLE$'\n  end\n" +
             Button("NextButton", 1));
  // Each dialog block first checks the values shown, then changes controls, and ends with a click
  // that closes the dialog.
  Start({"Values"},
        "dialog Values\n"
        "  expect NameEdit.Text = Ada\n"
        "  expect FolderEdit.Text = C:\\Data\\Acme\n"
        "  expect TargetEdit.Text = \"C:\\Program Files\\Acme\\\"\n"
        "  expect Unknown.Text = \"as designed\"\n"
        "  expect Agree.Checked = True\n"
        "  expect Colour.Text = Green\n"
        "  expect Level.Position = 3\n"
        "  expect Heading.Caption = \"Install Acme\"\n"
        "  expect Notes.ReadOnly = False\n"
        "  set NameEdit Grace\n"
        "  uncheck Agree\n"
        "  check Small\n"
        "  select Fruits apple\n"
        "  select Colour Red\n"
        "  set Notes \"new notes\"\n"
        "  click NextButton\n");
  const DialogResult r = Show(0, "Values");
  EXPECT_EQ(r.code, kDialogNext);
  EXPECT_EQ(Var("NAME"), "Grace");
  EXPECT_EQ(Var("AGREE"), "FALSE");
  EXPECT_EQ(Var("SMALL"), "TRUE");
  EXPECT_EQ(Var("LARGE"), "FALSE") << "the other radio button of the group is written too";
  EXPECT_EQ(Var("FRUITS"), "apple$NEWLINE$pear$NEWLINE$plum");
  EXPECT_EQ(Var("COLOUR"), "Red");
  EXPECT_EQ(Var("NOTES"), "new notes");
  EXPECT_EQ(Find(0, "Notes").GetLines("Lines.Strings"), (std::vector<std::string>{"new notes"}));
  // A hint naming an unknown variable leaves it unset even after Next; that edit only kept its
  // designed text.
  EXPECT_FALSE(vars_.Exists("NOPE"));
  // The Hint as written names the variable written: "$FOLDER$" reads FOLDER, writes $FOLDER$.
  EXPECT_EQ(Find(0, "Fruits").GetLines("Items.Strings"),
            (std::vector<std::string>{"apple", "pear", "plum"}));
}

TEST_F(DialogRuntimeTest, AHintInDollarsReadsTheNameAndWritesTheHint) {
  vars_.SetValue("X", "read");
  Dialog("Hint", Edit("E", "$X$") + Button("NextButton", 1));
  Start({"Hint"}, "dialog Hint\n  expect E.Text = read\n  set E written\n  click NextButton\n");
  Show(0, "Hint");
  EXPECT_EQ(Var("X"), "read");
  // The variable written keeps the dollar signs of the hint, so X itself still holds what was
  // read.
  EXPECT_EQ(Var("$X$"), "written");
}

TEST_F(DialogRuntimeTest, ButtonsActByTheirTag) {
  Dialog("Buttons", Button("Next", 1) + Button("Back", 2) + Button("Cancel", 3) +
                        Button("Browse", 4) + Button("Details", 5) + Button("OTHERDIR", 6) +
                        Edit("Target", "TARGETDIR", 2));
  // Tags 1, 2 and 5 close the dialog at once; the custom result also names the button in r.button.
  const std::pair<std::string, int> cases[] = {
      {"click Next\n", kDialogNext},
      {"click Back\n", kDialogBack},
      {"click Details\n", kDialogCustomButton},
  };
  for (const auto& [answer, code] : cases) {
    Start({"Buttons"}, "dialog Buttons\n  " + answer);
    const DialogResult r = Show(0, "Buttons");
    EXPECT_EQ(r.code, code) << answer;
    if (code == kDialogCustomButton) {
      EXPECT_EQ(r.button, "Details");
    }
  }
  // Cancel asks first; No keeps the dialog open.
  Start({"Buttons"},
        "box cancel No\nbox cancel Yes\n"
        "dialog Buttons\n  click Cancel\n  expect Cancel.Enabled = True\n  click Cancel\n");
  // Both box answers are used: No keeps the dialog open, so the expect runs on the open dialog,
  // and the second click answers Yes, closing with kDialogCancel and setting KUVO_IsCancelled.
  EXPECT_EQ(Show(0, "Buttons").code, kDialogCancel);
  EXPECT_EQ(Var("KUVO_IsCancelled"), "TRUE");
  // The question box's caption joins TITLE with the wizard's name.
  EXPECT_NE(out_.str().find("[Acme - Tovrin Wizard] question: Are you sure you want to cancel?"),
            std::string::npos);
  // Browsing: the chosen folder with the part of the target still to be made.
  machine_.files().CreateDirectories("C:\\Apps");
  // Browse answers are taken in order: C:\Apps for the first Browse, a cancel that leaves the
  // target as it was, and C:\Other for the OTHERDIR button, which writes its own variable with a
  // trailing backslash.
  Start({"Buttons"},
        "browse C:\\Apps\nbrowse cancel\nbrowse C:\\Other\n"
        "dialog Buttons\n  click Browse\n  expect Target.Text = C:\\Apps\\Acme\\\n"
        "  click Browse\n  click OTHERDIR\n  click Next\n");
  Show(0, "Buttons");
  EXPECT_EQ(Var("TARGETDIR"), "C:\\Apps\\Acme\\");
  EXPECT_EQ(Var("OTHERDIR"), "C:\\Other\\");
}

TEST_F(DialogRuntimeTest, BrowsingKeepsATargetOnlyUnderAWholeFolder) {
  machine_.files().CreateDirectories("C:\\Program Files");
  Dialog("Dest", Button("Browse", 4) + Edit("Target", "TARGETDIR", 2) + Button("Next", 1));
  Start({"Dest"},
        "browse \"C:\\Program Files\"\nbrowse C:\\Prog\n"
        "dialog Dest\n  click Browse\n  expect Target.Text = \"C:\\Program Files\\Acme\\\"\n"
        "  click Browse\n  expect Target.Text = C:\\Prog\\Acme\\\n  click Next\n");
  Show(0, "Dest");
  EXPECT_EQ(Var("TARGETDIR"), "C:\\Prog\\Acme\\");
}

TEST_F(DialogRuntimeTest, RulesReadAndAssignProperties) {
  vars_.SetValue("MODE", "a");
  // Rules hold when the dialog is shown (Mode a disables Next) and again after a change: set Mode
  // b enables Next and copies Mode.Text into Mirror.
  Dialog("Rules",
         Edit("Mode", "MODE") + Edit("Mirror", "MIRROR") + Edit("Loop", "LOOP") +
             Button("Next", 1) + "  object Info: TLabel\n    Caption = '1.5'\n  end\n",
         "IF (Mode.Text = a)  THEN  Next.Enabled := False;\n"
         "IF (Mode.Text <> a)  THEN  Next.Enabled := True;\n"
         "IF (Mode.Text = b)  THEN  Mirror.Text := Mode.Text;\n"
         "IF (Ghost.Text = )  THEN  Info.Caption := seen;\n"
         "IF (Info.Caption = seen)  THEN  Ghost.Caption := never;\n"
         "IF (Info.Caption = 1.5)  THEN  Info.Tag := 7;\n"
         "IF (Loop.Text = ping)  THEN  Loop.Text := pong;\n"
         "IF (Loop.Text = pong)  THEN  Loop.Text := ping;\n");
  // Ghost names no control: its Text compares as empty, so Info.Caption becomes seen, and the rule
  // assigning Ghost.Caption is passed over without stopping the show.
  Start({"Rules"},
        "dialog Rules\n  expect Next.Enabled = False\n  expect Info.Caption = seen\n"
        "  set Mode b\n  expect Next.Enabled = True\n  expect Mirror.Text = b\n"
        "  set Loop ping\n  click Next\n");
  EXPECT_EQ(Show(0, "Rules").code, kDialogNext);
  // A rule loop ends: the first assignment fires the edit's change, the second may not.
  EXPECT_EQ(Var("LOOP"), "pong");
  // The edit and its variable end apart: LOOP holds pong while the edit shows ping from the second
  // rule.
  EXPECT_EQ(Find(0, "Loop").Get("Text"), "ping");
  // A value that names no control is compared as written.
  EXPECT_EQ(Find(0, "Info").Get("Tag"), "0") << "Info.Caption was no longer 1.5";
}

TEST_F(DialogRuntimeTest, ARuleThatAssignsWhatAPropertyCannotTakeIsAnError) {
  // Maybe is no value Enabled can take, so Show throws EngineError.
  Dialog("Bad", Button("Next", 1), "IF (Next.Tag = 1)  THEN  Next.Enabled := Maybe;\n");
  Start({"Bad"});
  EXPECT_THROW(Show(0, "Bad"), EngineError);
}

TEST_F(DialogRuntimeTest, LicencesCountAsReadAtTheirEnd) {
  std::string text;
  // Two hundred CRLF lines, more than the 150-high memo shows, so the licence only counts as read
  // once it is scrolled.
  for (int i = 0; i < 200; ++i)
    text += "Line " + std::to_string(i) + " of the licence.\r\n";
  // The Tag 2 memo loads license.txt from beside the dialogs; its first 25 characters are checked
  // after the run.
  ASSERT_EQ(machine_.files().WriteFile(std::string(kFolder) + "license.txt", text), kErrorSuccess);
  const std::string accept = "  object Accept: TRzRadioButton\n    Hint = 'LICENSE'\n  end\n";
  // MaxLength marks reading: an unread memo has 1048576, as the first expect checks, and one read
  // to its end has 2147483647, which enables Accept; Next follows Accept.Checked.
  const std::string rules =
      "IF (Licence.MaxLength <> 2147483647)  THEN  Accept.Enabled := False;\n"
      "IF (Licence.MaxLength = 2147483647)  THEN  Accept.Enabled := True;\n"
      "IF (Accept.Checked = False)  THEN  Next.Enabled := False;\n"
      "IF (Accept.Checked = True)  THEN  Next.Enabled := True;\n";
  Dialog("License",
         "  object Licence: TMemo\n    Tag = 2\n    Width = 400\n    Height = 150\n"
         "    ScrollBars = ssVertical\n  end\n" +
             accept + Button("Next", 1),
         rules);
  // A short text without a vertical scroll bar is read as soon as it is shown.
  Dialog("Short",
         "  object Licence: TMemo\n    Width = 400\n    Height = 150\n"
         "    Lines.Strings = (\n      'Short terms.')\n  end\n" +
             accept + Button("Next", 1),
         rules);
  Start({"License", "Short"},
        "dialog License\n  expect Licence.MaxLength = 1048576\n  expect Accept.Enabled = False\n"
        "  scroll Licence\n  expect Accept.Enabled = True\n  expect Next.Enabled = False\n"
        "  check Accept\n  click Next\n"
        "dialog Short\n  expect Accept.Enabled = True\n  click Next\n");
  EXPECT_EQ(Show(0, "License").code, kDialogNext);
  EXPECT_EQ(Find(0, "Licence").Text().substr(0, 25), "Line 0 of the licence.\r\nL");
  EXPECT_EQ(Var("LICENSE"), "TRUE");
  // With LICENSE FALSE the short dialog's Accept starts unchecked, so Next stays disabled and
  // clicking it makes Show throw EngineError.
  vars_.SetValue("LICENSE", "FALSE");
  Start({"License", "Short"}, "dialog Short\n  click Next\n");
  EXPECT_THROW(Show(1, "Short"), EngineError) << "Next is disabled until Accept is checked";
}

TEST_F(DialogRuntimeTest, FileAndShellListsOpenTheFolderPartOfTheirPath) {
  ASSERT_EQ(machine_.files().CreateDirectories("C:\\Data\\Inner"), kErrorSuccess);
  const struct {
    const char* path;
    const char* folder;  // where the lists open; empty: where they were
  } cases[] = {
      {"C:\\Data\\notes.txt", "C:\\Data"}, {"C:\\Data\\", "C:\\Data"},
      {"C:\\Data\\Inner", "C:\\Data"},     {"C:\\", "C:\\"},
      {"C:\\Missing\\notes.txt", ""},
  };
  Dialog("Lists",
         "  object Files: TFileListBox\n    Hint = 'PICK'\n  end\n"
         "  object Shell: TPTShellList\n    Hint = 'PICK'\n  end\n" +
             Button("Next", 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    vars_.SetValue("PICK", c.path);
    Start({"Lists"}, "dialog Lists\n  click Next\n");
    Show(0, "Lists");
    EXPECT_EQ(Find(0, "Files").Get("Directory"), c.folder);
    EXPECT_EQ(Find(0, "Shell").Get("Path"), c.folder);
  }
}

TEST_F(DialogRuntimeTest, SupportFilesFollowTheLanguageOrSayWhatIsMissing) {
  struct Case {
    const char* language;
    std::vector<const char*> files;  // support files beside the dialogs
    const char* text;                // what the readme shows
  };
  // The readme is looked up as readme.LANGUAGE.txt first, then readme.txt; without either the memo
  // says which names to add, and an empty LANGUAGE never reads readme..txt.
  const std::vector<Case> cases = {
      {"",
       {},
       "Add a readme.txt file to your project as a support file/creative to display it here."},
      {"German",
       {},
       "Add a readme.German.txt or readme.txt file to your project as a support file/creative "
       "to display it here."},
      {"German", {"readme.txt", "readme.German.txt"}, "readme.German.txt"},
      {"French", {"readme.txt", "readme.German.txt"}, "readme.txt"},
      {"", {"readme.txt", "readme..txt"}, "readme.txt"},
  };
  Dialog("Readme", "  object Text: TMemo\n    Tag = 1\n  end\n" + Button("Next", 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.text);
    // Files of the previous case are removed first; deleting one that is not there is not checked.
    for (const char* file : {"readme.txt", "readme.German.txt", "readme..txt"})
      machine_.files().DeleteFile(kFolder + std::string(file));
    for (const char* file : c.files)
      ASSERT_EQ(machine_.files().WriteFile(kFolder + std::string(file), file), kErrorSuccess);
    vars_.SetValue("LANGUAGE", c.language);
    Start({"Readme"}, "dialog Readme\n  click Next\n");
    Show(0, "Readme");
    EXPECT_EQ(Find(0, "Text").Text(), c.text);
  }
}

TEST_F(DialogRuntimeTest, TheFeatureTreeAndItsMenu) {
  // The predefined, hidden and deleted components stay out of the tree; Docs\Fixed has its choice
  // turned off and keeps its selection when Docs changes.
  components_.DefineComponent(kPredefinedComponent, "", true);
  components_.DefineComponent("Program", "The program", true);
  components_.DefineComponent("Docs", "Manuals", true);
  components_.DefineComponent("Docs\\Samples", "Examples", true);
  components_.DefineComponent("Docs\\Fixed", "Always", true);
  components_.DefineComponent("Hidden", "", true);
  components_.DefineComponent("Gone", "", true);
  components_.SetVisibility("Hidden", false);
  components_.DeleteComponent("Gone");
  components_.SetChoice("Docs\\Fixed", false);
  // Program's 3 MiB is shown as 3,072 KB; with Docs set to none, Needed shows only that, and
  // installing Docs\Samples selects Docs again.
  components_.SetComponentSpace("Program", 3 * 1048576);
  components_.SetComponentSpace("Docs\\Samples", 2048);
  Dialog("Features",
         "  object Tree: TTreeView\n    Tag = 1\n    Hint = 'FEATURE'\n  end\n"
         "  object Description: TStaticText\n    Tag = 2\n  end\n"
         "  object Size: TStaticText\n    Tag = 3\n  end\n"
         "  object Needed: TStaticText\n    Tag = 4\n  end\n" +
             Button("Next", 1));
  Start({"Features"},
        "dialog Features\n"
        "  expect Description.Caption = \"The program\"\n"
        "  expect Size.Caption = \"3,072 KB\"\n"
        "  feature Tree Docs none\n"
        "  expect Needed.Caption = \"3,072 KB\"\n"
        "  feature Tree Docs\\Samples install\n"
        "  expect Description.Caption = Examples\n"
        "  click Next\n");
  Show(0, "Features");
  Control& tree = Find(0, "Tree");
  ASSERT_EQ(tree.nodes.size(), 2u) << "Program and Docs; hidden, deleted and predefined are not";
  EXPECT_EQ(tree.nodes[1]->children.size(), 2u);
  EXPECT_TRUE(components_.IsSelected("Docs")) << "installing a child selects its parents";
  EXPECT_TRUE(components_.IsSelected("Docs\\Samples"));
  EXPECT_TRUE(components_.IsSelected("Docs\\Fixed")) << "a fixed feature keeps its state";
  // FEATURE holds the plain name of the feature acted on last, Samples, without its parent path.
  EXPECT_EQ(Var("FEATURE"), "Samples");
}

TEST_F(DialogRuntimeTest, TheFeatureListMatchesWholeNames) {
  components_.DefineComponent("Doc", "", true);
  components_.DefineComponent("Docs", "", true);
  components_.DefineComponent("Docs\\Deep", "", true);
  Dialog("List", "  object Features: TCheckListBox\n    Tag = 1\n  end\n" + Button("Next", 1));
  // Unchecking Doc touches only Doc, because names match whole and not by prefix.
  Start({"List"}, "dialog List\n  uncheck Features Doc\n  click Next\n");
  Show(0, "List");
  EXPECT_FALSE(components_.IsSelected("Doc"));
  EXPECT_TRUE(components_.IsSelected("Docs")) << "\"Doc\" is no part of \"Docs\"";
  EXPECT_TRUE(components_.IsSelected("Docs\\Deep"));
}

TEST_F(DialogRuntimeTest, AMultiSelectListKeepsItsSelectionAcrossBackAndNext) {
  Dialog("Pick",
         "  object Items: TListBox\n    Hint = 'PICKED'\n    MultiSelect = True\n"
         "    Items.Strings = (\n      'a'\n      'b'\n      'c')\n  end\n" +
             Button("Next", 1) + Button("Back", 2));
  Start({"Pick"},
        "dialog Pick\n  select Items a\n  select Items c\n  click Back\n"
        "dialog Pick\n  click Next\n");
  // Back closes the first show; the second show starts from the selection a and c, and Next writes
  // it as a$NEWLINE$c.
  EXPECT_EQ(Show(0, "Pick").code, kDialogBack);
  EXPECT_EQ(Show(0, "Pick").code, kDialogNext);
  const Control& items = Find(0, "Items");
  EXPECT_EQ(items.selected, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(Var("PICKED"), "a$NEWLINE$c");
}

TEST_F(DialogRuntimeTest, SilentRunsAnswerNextWithoutADialog) {
  Dialog("Quiet", Button("Next", 1));
  Start({"Quiet"});
  // Silent is set after Start and before Show; there are no answers, yet Show returns Next and no
  // window is made.
  vars_.SetSilent(true);
  EXPECT_EQ(Show(0, "Quiet").code, kDialogNext);
  EXPECT_EQ(runtime_->ActiveDialogWindow(), 0u);
}

TEST_F(DialogRuntimeTest, CaptionsKeepOneSuffixAndTwoStatementsOwnTwoForms) {
  Dialog("Twice", Edit("E", "WHO") + Button("Next", 1));
  // Keys 0 and 1 load Twice as separate forms sharing WHO, so the second sees what the first
  // wrote; showing key 0 again keeps a single wizard suffix in its caption.
  Start({"Twice", "Twice"},
        "dialog Twice\n  set E first\n  click Next\n"
        "dialog Twice\n  expect E.Text = first\n  click Next\n"
        "dialog Twice\n  click Next\n");
  Show(0, "Twice");
  Show(1, "Twice");
  Show(0, "Twice");
  EXPECT_EQ(runtime_->FindForm("0")->root->Get("Caption"), "Twice - Tovrin Wizard");
  EXPECT_NE(runtime_->FindForm("0"), runtime_->FindForm("1"));
  // With KUVOLOGO TRUE a fresh start leaves the caption bare.
  vars_.SetValue("KUVOLOGO", "TRUE");
  Start({"Twice"}, "dialog Twice\n  click Next\n");
  Show(0, "Twice");
  EXPECT_EQ(runtime_->FindForm("0")->root->Get("Caption"), "Twice");
}

TEST_F(DialogRuntimeTest, TheShownDialogFollowsProgress) {
  // The Tag 100 bar shows the variable its hint names as its position, here 40.
  vars_.SetValue("PART", "40");
  Dialog("Progress",
         "  object Bar: TProgressBar\n    Tag = 1\n  end\n"
         "  object Part: TProgressBar\n    Tag = 100\n    Hint = 'PART'\n  end\n"
         "  object Step: TStaticText\n    Tag = 1\n  end\n" +
             Button("Cancel", 3));
  Start({"Progress"});
  const DialogResult r = Show(0, "Progress", false);
  EXPECT_EQ(r.code, kDialogNotModal);
  EXPECT_NE(r.windowHandle, 0u);
  EXPECT_EQ(runtime_->ActiveDialogWindow(), r.windowHandle);
  Control& bar = Find(0, "Bar");
  // The last two numbers become Max and Position; the call returns false while KUVO_IsCancelled is
  // FALSE.
  EXPECT_FALSE(runtime_->UpdateProgressDisplay("Copying", true, 0, 200, 50));
  EXPECT_EQ(bar.Get("Position") + "/" + bar.Get("Max"), "50/200");
  EXPECT_EQ(Find(0, "Step").Get("Caption"), "Copying");
  EXPECT_EQ(Find(0, "Part").Get("Position"), "40");
  // Past 32 bits all three numbers are shown in KiB.
  runtime_->UpdateProgressDisplay("$IGNORE$", false, 0, 8589934592, 4294967296);
  // Maximum 8589934592 and position 4294967296 do not fit 32 bits, so both are divided by 1024,
  // giving 8388608 and 4194304.
  EXPECT_EQ(bar.Get("Position") + "/" + bar.Get("Max"), "4194304/8388608");
  EXPECT_EQ(Find(0, "Step").Get("Caption"), "Copying") << "$IGNORE$ keeps the text";
  runtime_->UpdateProgressDisplay("Done", false, 0, 10, -1);
  EXPECT_EQ(bar.Get("Position"), "4194304") << "-1 keeps the numbers";
  vars_.SetValue("KUVO_IsCancelled", "TRUE");
  // With the cancel set, $KUVO$ makes the call return true and sets KUVO_thCancelled TRUE.
  EXPECT_TRUE(runtime_->UpdateProgressDisplay("$KUVO$", true, 0, 0, 0));
  EXPECT_EQ(Var("KUVO_thCancelled"), "TRUE");
  runtime_->Hide();
  EXPECT_EQ(runtime_->ActiveDialogWindow(), 0u);
  EXPECT_EQ(runtime_->CurrentForm(), nullptr);
}

// What other programs see of the wizard: the shown dialog as a top-level window of the host
// form's class, with its caption; a request to close it brings it back rather than closing it.
TEST_F(DialogRuntimeTest, OtherProgramsSeeTheShownDialogAndCannotCloseIt) {
  Dialog("Welcome", Button("Next", 1));
  Dialog("Progress", Button("Cancel", 3));
  Start({"Welcome", "Progress"}, "dialog Welcome\n  click Next\n");
  Desktop& desktop = machine_.platform().Screen();
  const uint32_t self = machine_.platform().RunningProcesses().SelfId();
  // This process's top-level windows as class|title, what another program would find on the
  // desktop.
  const auto ours = [&] {
    std::vector<std::string> out;
    for (const DesktopWindow& w : desktop.TopLevelWindows()) {
      if (w.pid == self) out.push_back(w.className + "|" + w.title);
    }
    return out;
  };
  EXPECT_TRUE(ours().empty()) << "a loaded dialog is no window yet";
  Show(0, "Welcome");
  EXPECT_EQ(ours(), std::vector<std::string>{"TPoolTemplate|Welcome - Tovrin Wizard"});
  Show(1, "Progress", false);
  EXPECT_EQ(ours(), std::vector<std::string>{"TPoolTemplate|Progress - Tovrin Wizard"})
      << "the next dialog takes the place of the last";
  HostForm& progress = *runtime_->FindForm("1");

  // Asked to close, in the notification area or on the screen, it stays and comes forward.
  runtime_->HideToTray(true);
  ASSERT_FALSE(progress.visible);
  ASSERT_TRUE(desktop.PostClose(progress.desktopWindow));
  const std::vector<uint64_t> requests = desktop.TakeCloseRequests();
  ASSERT_EQ(requests, std::vector<uint64_t>{progress.desktopWindow});
  // A close request is answered by showing the form again and returns true, without setting a
  // result code.
  EXPECT_TRUE(runtime_->WindowCloseRequested(requests[0]));
  EXPECT_TRUE(progress.visible);
  EXPECT_EQ(progress.resultCode, -1) << "no button was pressed";
  // A direct request for the same window behaves the same; any other handle returns false.
  EXPECT_TRUE(runtime_->WindowCloseRequested(progress.desktopWindow));
  EXPECT_TRUE(progress.visible);
  EXPECT_FALSE(runtime_->WindowCloseRequested(progress.desktopWindow + 2)) << "not its window";
  EXPECT_EQ(ours().size(), 1u);

  runtime_->Hide();
  EXPECT_TRUE(ours().empty());
  Show(1, "Progress", false);
  // FreeDesigns takes away the window even of a dialog still shown.
  runtime_->FreeDesigns();
  EXPECT_TRUE(ours().empty()) << "the run's end takes its windows away";
}

TEST_F(DialogRuntimeTest, TheTaskbarFollowsTheProgressModeAndPausesForBoxes) {
  Dialog("Progress", "  object Bar: TProgressBar\n    Tag = 1\n  end\n" + Button("Cancel", 3));
  Start({"Progress"});
  const DialogResult r = Show(0, "Progress", false);
  // PROGRESSMODE chooses the state; with CUSTOM_TASKBAR_PROGRESS_ENABLED TRUE the taskbar shows
  // the CUSTOM_ value and maximum, 7 of 9, instead of the call's 30 of 120.
  const struct {
    const char* mode;
    const char* custom;  // CUSTOM_TASKBAR_PROGRESS_ENABLED
    TaskbarState state;
    uint64_t value, maximum;
  } cases[] = {
      {"", "FALSE", TaskbarState::Normal, 30, 120},
      {"MARQUEE", "FALSE", TaskbarState::Indeterminate, 30, 120},
      {"ERROR", "FALSE", TaskbarState::Error, 30, 120},
      {"PAUSE", "TRUE", TaskbarState::Paused, 7, 9},
  };
  vars_.SetValue("CUSTOM_TASKBAR_PROGRESS_PERCENT", "7");
  vars_.SetValue("CUSTOM_TASKBAR_PROGRESS_MAX", "9");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    vars_.SetValue("PROGRESSMODE", c.mode);
    vars_.SetValue("CUSTOM_TASKBAR_PROGRESS_ENABLED", c.custom);
    runtime_->UpdateProgressDisplay("Copying", false, 0, 120, 30);
    const TaskbarProgress& bar = host_->taskbar();
    EXPECT_EQ(bar.window, r.windowHandle);
    EXPECT_EQ(bar.state, c.state);
    EXPECT_EQ(bar.value, c.value);
    EXPECT_EQ(bar.maximum, c.maximum);
  }
  // A box pauses the taskbar (an error box shows the error state); leaving restores the mode,
  // also after nested boxes.
  vars_.SetValue("PROGRESSMODE", "MARQUEE");
  // A first box pauses the taskbar, and a nested error box switches it to Error; leaving restores
  // the state from PROGRESSMODE.
  runtime_->SetTaskbarPause(true, false, false);
  EXPECT_EQ(host_->taskbar().state, TaskbarState::Paused);
  runtime_->SetTaskbarPause(true, true, false);
  EXPECT_EQ(host_->taskbar().state, TaskbarState::Error);
  runtime_->SetTaskbarPause(false, false, false);
  EXPECT_EQ(Var("PROGRESSMODE"), "MARQUEE");
  EXPECT_EQ(host_->taskbar().state, TaskbarState::Indeterminate);
  runtime_->SetTaskbarPause(true, true, false);
  runtime_->SetTaskbarPause(false, false, true);  // reapply: as the last call, entering again
  // Reapplying repeated the last entering call, the error box, so PROGRESSMODE itself now reads
  // ERROR.
  EXPECT_EQ(Var("PROGRESSMODE"), "ERROR");
}

TEST_F(DialogRuntimeTest, AnswersThatDoNotFitEndTheRunClearly) {
  Dialog("One", Button("Next", 1) + Button("Off", 1));
  Dialog("Two", Button("Next", 1));
  // Each case pairs answers that do not fit the dialogs, such as answers for another dialog, a
  // block ending before a click, a failed expect, an unknown control or no answers, with text the
  // EngineError message must contain.
  const std::pair<std::string, std::string> cases[] = {
      {"dialog Two\n  click Next\n", "answers.txt:1: the answers expect the dialog Two next"},
      {"dialog One\n", "the answers for the dialog One end before it is closed"},
      {"dialog One\n  expect Next.Caption = Go\n", "expected Next.Caption = \"Go\""},
      {"dialog One\n  click Nothing\n", "has no control \"Nothing\""},
      {"", "run the setup silently (/s), or give it answers (TOVRIN_ANSWERS=FILE)"},
  };
  for (const auto& [answers, message] : cases) {
    Start({"One", "Two"}, answers);
    try {
      Show(0, "One");
      ADD_FAILURE() << "no error for: " << answers;
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  // ParseAnswers itself rejects a step outside any dialog block, an unknown step, and a box answer
  // it does not know.
  EXPECT_THROW(ParseAnswers("click Next\n", "a.txt"), std::runtime_error);
  EXPECT_THROW(ParseAnswers("dialog X\n  jump Y\n", "a.txt"), std::runtime_error);
  EXPECT_THROW(ParseAnswers("box \"x\" Maybe\n", "a.txt"), std::runtime_error);
}

TEST(ProgressBridge, PublishWritesWhatItIsGiven) {
  TVariableManager vars;
  // The first number becomes KUVO_LastDelegateTick; the last two become KUVO_thMax and
  // KUVO_thProgress.
  PublishThreadProgress(vars, 42, "Copying", 0, 200, 50);
  EXPECT_EQ(vars.GetValue("KUVO_thProgressText") + " " + vars.GetValue("KUVO_thProgress") + "/" +
                vars.GetValue("KUVO_thMax") + " @" + vars.GetValue("KUVO_LastDelegateTick"),
            "Copying 50/200 @42");
  PublishThreadProgress(vars, 43, std::string(kProgressKeepText), 0, 10, 5);
  EXPECT_EQ(vars.GetValue("KUVO_thProgressText"), "Copying") << "the text stays";
  EXPECT_EQ(vars.GetValue("KUVO_thProgress"), "5");
  PublishThreadProgress(vars, 44, "Next step", 0, 0, -1);
  EXPECT_EQ(vars.GetValue("KUVO_thProgress"), "5") << "the numbers stay";
  EXPECT_EQ(vars.GetValue("KUVO_thProgressText"), "Next step");
  // kProgressFromVariables leaves the numbers as they were but still records the new tick.
  PublishThreadProgress(vars, 45, std::string(kProgressFromVariables), 0, 0, 0);
  EXPECT_EQ(vars.GetValue("KUVO_thProgress"), "5");
  EXPECT_EQ(vars.GetValue("KUVO_LastDelegateTick"), "45");
}

TEST(DialogSizes, SizeTexts) {
  // Sizes below 1 MiB stay in bytes, below 1 GiB are truncated to KB, and above that to MB, with
  // thousands separators: 1073741823 gives 1,048,575 KB, and 5000000000000 gives 4,768,371 MB.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 bytes"},           {1048575, "1,048,575 bytes"},
      {1048576, "1,024 KB"},    {1073741823, "1,048,575 KB"},
      {1073741824, "1,024 MB"}, {5000000000000, "4,768,371 MB"},
      {-2048, "-2,048 bytes"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(SizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace tovrin::dialogs
