/*
 * Runs ValidateScript on small scripts built from (name, parameters) pairs and checks each
 * ValidationResult: the passed flag, the exact message, and the index of the statement blamed. One
 * table pairs each fault with its message and index, another lists scripts that must pass, and a
 * last test checks the per-statement deferredStates. Validate turns a leading "-" on a name into a
 * disabled statement, so the rule that disabled statements are ignored can be tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/Validation.h"
#include "tests/support/ScriptBuilder.h"

namespace tovrin {
namespace {

using Statements = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Statements as (name, parameters); a name that starts with "-" is a disabled statement.
ValidationResult Validate(const Statements& statements) {
  test::ScriptBuilder builder;
  for (const auto& [name, parameters] : statements) {
    // The empty check keeps name[0] in range. The "-" is stripped before Add, so "-End" becomes a
    // disabled End.
    if (!name.empty() && name[0] == '-') {
      builder.Add(name.substr(1), parameters).Disabled();
    } else {
      builder.Add(name, parameters);
    }
  }
  return ValidateScript(builder.Build());
}

// Builds a Set Variable assigning "1", which defines the variable for the statements after it.
const std::pair<std::string, std::vector<std::string>> Set(const std::string& name) {
  return {"Set Variable", {name, "1"}};
}
// Builds an If on the given variable with the fixed parameters "0", "1", "FALSE", used throughout
// these tables.
const std::pair<std::string, std::vector<std::string>> If(const std::string& name) {
  return {"If", {name, "0", "1", "FALSE"}};
}

// Statement indices count from 0 and include disabled statements. For a mismatched closer, the
// blamed statement is the closer itself: in Set, If, While, End, Wend, the End at index 3 closes
// the While.
TEST(Validation, EachFaultHasItsMessage) {
  struct Case {
    Statements script;
    std::string message;
    size_t statement;
  };
  // Messages are compared whole, so wording and punctuation must match exactly. Label names are
  // compared regardless of case and reported in upper case, so a and A clash and nowhere is
  // reported as NOWHERE. For a missing closer, the innermost open block is blamed: in Set, If, If,
  // End, Set, the End closes index 2, leaving the If at index 1 unclosed.
  const Case cases[] = {
      {{{"End", {}}}, "IF conditional closed outside of IF conditional scope", 0},
      {{Set("A"), If("A"), {"While", {"A", "0", "1", "FALSE"}}, {"End", {}}, {"Wend", {}}},
       "IF conditional closed outside of LOOP scope",
       3},
      {{{"Wend", {}}}, "WHILE loop closed outside of WHILE loop scope", 0},
      {{Set("A"), {"While", {"A", "0", "1", "FALSE"}}, If("A"), {"Wend", {}}, {"End", {}}},
       "WHILE loop closed outside of CONDITIONAL or REPEAT or FOR EACH loop scope",
       3},
      {{{"Until", {"X", "0", "1", "FALSE"}}}, "REPEAT loop closed outside of REPEAT loop scope", 0},
      {{Set("A"), {"Repeat", {}}, If("A"), {"Until", {"A", "0", "1", "FALSE"}}},
       "REPEAT loop closed outside of CONDITIONAL or WHILE or FOR EACH loop scope",
       3},
      {{{"Next", {}}}, "FOR EACH loop closed outside of FOR EACH loop scope", 0},
      {{Set("A"), {"For Each", {"I", ",", "a"}}, If("A"), {"Next", {}}},
       "FOR EACH loop closed outside of CONDITIONAL or REPEAT or WHILE loop scope",
       3},
      {{{"Break", {}}}, "Break not allowed outside of LOOP scope", 0},
      {{Set("A"), If("A"), {"Continue", {}}, {"End", {}}},
       "Continue not allowed outside of LOOP scope",
       2},
      {{{"For Each", {"I", ",", "a"}}, {"For Each", {"i", ",", "b"}}, {"Next", {}}, {"Next", {}}},
       "FOR EACH variable re-used inside nested FOR EACH loop",
       1},
      {{{"For Each", {"I", ",", "a"}}, {"For Each", {"$I$", ",", "b"}}, {"Next", {}}, {"Next", {}}},
       "FOR EACH variable previously defined outside FOR EACH loop",
       1},
      {{Set("A"), If("A"), {"Label", {"x"}}, {"End", {}}},
       "LABEL statements cannot be nested inside loops/conditionals",
       2},
      {{Set("A"), If("A"), If("A"), {"End", {}}, Set("B")}, "Insufficient END statements", 1},
      {{Set("A"), {"While", {"A", "0", "1", "FALSE"}}}, "Insufficient WEND statements", 1},
      {{{"Repeat", {}}}, "Insufficient UNTIL statements", 0},
      {{{"For Each", {"I", ",", "a"}}}, "Insufficient NEXT statements", 0},
      {{{"Label", {"a"}}, {"Label", {"A"}}}, "LABEL re-defined: A", 1},
      {{{"GoTo Label", {"nowhere"}}}, "LABEL undefined: NOWHERE", 0},
      {{{"Wizard Loop", {}}, Set("A"), {"End", {}}},
       "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP",
       1},
      {{{"Else", {}}}, "ELSE outside of IF conditional scope", 0},
      {{Set("A"), {"While", {"A", "0", "1", "FALSE"}}, {"Else If", {"A", "0", "1", "FALSE"}}},
       "ELSE outside of IF conditional scope",
       2},
      {{{"Wizard Loop", {}}, {"Else", {}}},
       "Statements other than DISPLAY DIALOG not allowed "
       "inside WIZARD LOOP",
       1},
      {{Set("A"), If("A"), {"Else", {}}, {"Else If", {"A", "0", "1", "FALSE"}}, {"End", {}}},
       "ELSE IF after ELSE",
       3},
      {{Set("A"), If("A"), {"Else", {}}, {"Else", {}}, {"End", {}}}, "ELSE after ELSE", 3},
      // Variables.
      {{If("")}, "Variable required", 0},
      {{If("NOPE"), {"End", {}}}, "Variable not defined: NOPE", 0},
      {{{"While", {"$NOPE$", "0", "1", "FALSE"}}, {"Wend", {}}}, "Variable not defined: $NOPE$", 0},
      {{Set("A"), {"If", {"A", "0", "$NOPE$", "FALSE"}}, {"End", {}}},
       "Variable not defined: $NOPE$",
       1},
      {{{"For Each", {"", ",", "a"}}, {"Next", {}}}, "Variable required", 0},
      {{Set("I"), {"For Each", {"I", ",", "a"}}, {"Next", {}}},
       "FOR EACH variable previously defined outside FOR EACH loop",
       1},
      {{{"For Each", {"I", ",", "a"}}, {"Next", {}}, If("I"), {"End", {}}},
       "Variable not defined: I",
       2},
      {{{"Display Dialog", {"", "R"}}}, "Dialog name not specified", 0},
      {{{"Display Dialog", {"Welcome", "R", "FALSE", "NOPE", "", "TRUE"}}},
       "Variable not defined: NOPE",
       0},
      {{{"Set Variable", {"", "1"}}}, "Variable required", 0},
      {{{"Set Variable", {"$KUVO$KUVO$TRUE", "1"}}}, "Variable required", 0},
      {{{"Evaluate Expression", {"\"a\" = \"a\"", ""}}}, "Variable required", 0},
      {{{"Evaluate Expression", {"\"a\" == \"a\"", "R"}}},
       "Syntax error in expression. Please review the help topic \"Evaluate Expression\" for "
       "the correct syntax.",
       0},
      {{{"Parse String", {"a.b", ".", "", "", "0"}}}, "Variable required", 0},
      {{{"Replace String", {"NOPE", "a", "b"}}}, "Variable not defined: NOPE", 0},
      {{{"Convert Case", {"$NOPE$", "TRUE"}}}, "Variable not defined: NOPE", 0},
      {{{"Extract Path", {"", "0"}}}, "Variable not defined: ", 0},
      {{{"Get Component State", {"Core", ""}}}, "Variable required", 0},
      {{{"Read Registry", {"", "HKLM", "x", "y"}}}, "Variable required", 0},
      {{{"Delete Files", {"C:\\x", "*.*", "FALSE", "FALSE"}}},
       "At least one delete mode must be selected",
       0},
      {{{"Install Files", {"", "", ""}}},
       "A target folder must be specified for files that are being installed.\rThe value "
       "$TARGETDIR$ represents the destination folder chosen by the user.",
       0},
  };
  // All three fields are checked, so a case with the right message but the wrong blamed statement
  // still fails.
  for (const Case& c : cases) {
    const ValidationResult r = Validate(c.script);
    EXPECT_FALSE(r.passed) << c.message;
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.statement, c.statement) << c.message;
  }
}

// Scripts that must pass. Each one covers a rule that sits next to a fault above:
// defined-before-use, loop-variable scope, disabled statements, forward labels, Else If chains and
// Wizard Loop contents.
TEST(Validation, WhatPasses) {
  const Statements cases[] = {
      // Predefined variables may be tested before anything assigns them.
      {If("KUVO_DISABLE_ROLLBACK"), {"End", {}}, If("$TARGETDIR$"), {"End", {}}},
      // Code 5 asks whether a variable exists: it need not.
      {{"If", {"NOPE", "5", "", "FALSE"}}, {"End", {}}},
      // A persistent variable counts as defined before its statement.
      {If("KEEP"), {"End", {}}, {"Set Variable", {"Keep$KUVO$KUVO$TRUE", "1"}}},
      // Results define their variables for the statements after them.
      {{"Parse String", {"a.b", ".", "", "RIGHT", "0"}}, If("RIGHT"), {"End", {}}},
      {{"Mathematics", {"1", "2", "0", "SUM"}}, If("SUM"), {"End", {}}},
      {{"Evaluate Expression", {"$TITLE$ = \"x\" and (\"1\" < \"2\")", "R"}}, If("R"), {"End", {}}},
      {{"Read from Text File", {"C:\\x.txt", "LINE", "EOF"}}, If("EOF"), {"End", {}}},
      {{"Display Dialog", {"Welcome", "R", "FALSE", "", "", ""}}, If("R"), {"End", {}}},
      // A loop variable lives inside its loop.
      {{"For Each", {"I", ",", "a"}},
       If("I"),
       {"End", {}},
       {"Next", {}},
       {"For Each", {"I", ",", "b"}},
       {"Next", {}}},
      // Disabled statements are not looked at.
      {{"-End", {}}, {"-If", {"NOPE", "0", "1", "FALSE"}}},
      // Labels defined later are found; Else If chains are whole.
      {{"GoTo Label", {"later"}}, {"Label", {"LATER"}}},
      {Set("A"), If("A"), {"Else If", {"A", "0", "2", "FALSE"}}, {"Else", {}}, {"End", {}}},
      {{"Wizard Loop", {}}, {"Display Dialog", {"One"}}, {"Comment", {"x"}}, {"End", {}}},
      {{"Delete Files", {"C:\\x", "*.*", "TRUE", "FALSE"}}},
  };
  for (const Statements& script : cases) {
    const ValidationResult r = Validate(script);
    // The failure output names the message, the blamed index and the script's first statement, to
    // tell which case broke.
    EXPECT_TRUE(r.passed) << r.message << " at " << r.statement << " (" << script[0].first << ")";
    // A passing result carries kValidationPassed as its message.
    EXPECT_EQ(r.message, kValidationPassed);
  }
}

// deferredStates has one entry per statement, disabled ones included. Here Set Variable and
// Comment get SKIP, while Write Registry and the disabled Create Folder get FALSE.
TEST(Validation, DeferredStatementsAreMarked) {
  const ValidationResult r = Validate({Set("A"),
                                       {"Write Registry", {"0", "4", "Software\\Acme", "v", "d"}},
                                       {"-Create Folder", {"C:\\x"}},
                                       {"Comment", {}}});
  ASSERT_TRUE(r.passed) << r.message;
  EXPECT_EQ(r.deferredStates, (std::vector<std::string>{"SKIP", "FALSE", "FALSE", "SKIP"}));
}

}  // namespace
}  // namespace tovrin
