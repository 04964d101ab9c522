/*
 * Runs one dialog for a fuzz target. It writes a fixed form and the target's rules into a folder
 * on the shared fuzz machine, and fills the variables and a component tree that the form's
 * controls bind to. It then shows the dialog twice through a headless host that plays the answers.
 * An EngineError from showing, hiding or releasing counts as a refusal; any other exception
 * propagates out of ShowFuzzDialog.
 */
#include "fuzz/support/DialogSession.h"

#include <sstream>

#include "dialogs/DialogRuntime.h"
#include "dialogs/HeadlessHost.h"
#include "fuzz/support/FuzzSupport.h"
#include "script/ComponentModel.h"
#include "script/EngineError.h"
#include "script/VariableManager.h"

namespace tovrin::fuzz {
namespace {

// Folder on the fuzz machine's drive C: that holds the form and its rules file; InitDesigns is
// pointed at it.
constexpr const char* kFolder = "C:\\FuzzDialogs\\";

// Every kind of control that rules assign and answers act on, bound to variables.
constexpr const char* kForm = R"(object Fuzz: TForm
  Caption = '$TITLE$ Setup'
  Width = 500
  Height = 380
  object Heading: TLabel
    Caption = 'Install $TITLE$ into $TARGETDIR$'
  end
  object NameEdit: TEdit
    Hint = 'NAME'
    Text = 'designed'
  end
  object FolderEdit: TEdit
    Hint = 'TARGETDIR'
    Tag = 2
  end
  object SerialEdit: TMaskEdit
    Hint = 'SERIAL'
    EditMask = '>AAAA-AAAA;1;_'
  end
  object Notes: TMemo
    Hint = 'NOTES'
    Lines.Strings = (
      'first'
      'second')
  end
  object Licence: TRichEdit
    Hint = 'LICENCE'
    ReadOnly = True
    ScrollBars = ssVertical
  end
  object Agree: TCheckBox
    Hint = 'AGREE'
  end
  object Choice: TGroupBox
    object Small: TRadioButton
      Hint = 'SMALL'
      Checked = True
    end
    object Large: TRadioButton
      Hint = 'LARGE'
    end
  end
  object Fruits: TListBox
    Hint = 'FRUITS'
    MultiSelect = True
    Items.Strings = (
      'apple'
      'pear'
      'plum')
  end
  object Options: TCheckListBox
    Hint = 'OPTIONS'
    Items.Strings = (
      'one'
      'two')
  end
  object Colour: TComboBox
    Hint = 'COLOUR'
    Style = csDropDownList
    Items.Strings = (
      'Red'
      'Green')
  end
  object Level: TTrackBar
    Hint = 'LEVEL'
    Max = 10
  end
  object Features: TTreeView
    Tag = 1
  end
  object Files: TFileListBox
    Hint = 'TARGETDIR'
  end
  object Folders: TDirectoryListBox
    Hint = 'TARGETDIR'
  end
  object Shape: TShape
    Tag = 1
  end
  object BrowseButton: TButton
    Tag = 4
  end
  object BackButton: TButton
    Caption = '< &Back'
    Tag = 2
  end
  object NextButton: TButton
    Caption = '&Next >'
    Tag = 1
  end
  object CancelButton: TButton
    Caption = 'Cancel'
    Tag = 3
  end
end
)";

}  // namespace

void ShowFuzzDialog(const std::string& rules, std::optional<dialogs::Answers> answers) {
  sandbox::SandboxPlatform& machine = FuzzMachine();
  FileSystem& files = machine.Files();
  const std::string form = std::string(kFolder) + kFuzzDialogName + ".dfm";
  // The rules go beside the form as C:\FuzzDialogs\Fuzz.dfm.kazf. A failed write is a fault of the
  // harness, not of the input, so it aborts through Fail.
  if (files.CreateDirectories(kFolder) != kErrorSuccess ||
      files.WriteFile(form, kForm) != kErrorSuccess ||
      files.WriteFile(form + ".kazf", rules) != kErrorSuccess) {
    Fail(__FILE__, __LINE__, "cannot write the fuzz dialog");
  }

  // A fresh store on each call, so no value set while playing one input is seen by the next; each
  // control the form binds by Hint starts from a known value.
  TVariableManager vars;
  vars.SetValue("TITLE", "Acme");
  vars.SetValue("TARGETDIR", "C:\\Program Files\\Acme\\");
  vars.SetValue("KUVO_IsCancelled", "FALSE");
  vars.SetValue("NAME", "Ada");
  vars.SetValue("SERIAL", "ABCD-EFGH");
  vars.SetValue("NOTES", "one$NEWLINE$two");
  vars.SetValue("LICENCE", "terms");
  vars.SetValue("AGREE", "FALSE");
  vars.SetValue("FRUITS", "pear");
  vars.SetValue("COLOUR", "GREEN");
  vars.SetValue("LEVEL", "3");
  // Three components, one nested under Program, give the form's tree view and any feature answers
  // something to act on.
  ComponentModel components;
  components.DefineComponent("Program", "The program", true);
  components.DefineComponent("Program\\Help", "Its help", false);
  components.DefineComponent("Samples", "Samples", true);

  std::ostringstream out;
  // The host writes what it shows to out and plays the answers; it fills both host arguments of
  // the runtime, and Attach links it back, so both must live until the function returns.
  dialogs::HeadlessHost host(out, std::move(answers));
  dialogs::DialogRuntime runtime(machine, vars, host, host);
  host.Attach(&runtime);
  runtime.SetComponents(&components);
  runtime.InitDesigns(kFolder);
  // Loaded under id "0", the same id that Show and Release use.
  runtime.LoadDesign("0", form);
  try {
    runtime.Show("0", kFuzzDialogName, true);
    runtime.Show("0", kFuzzDialogName, true);  // shown again: Back from the next dialog
  } catch (const EngineError& e) {
    Refused(e);
    // The answers ran out, or one of them could not be done: an unattended run ends so.
  }
  // Leaving it runs the rules once more, on what the answers left: a value a rule cannot set
  // ends the run there, as a runtime error of the script.
  try {
    runtime.Hide();
    runtime.Release("0");
  } catch (const EngineError& e) {
    Refused(e);
  }
}

}  // namespace tovrin::fuzz
