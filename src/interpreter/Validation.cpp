/*
 * Runs the validation pass. Validator first records, for each statement, whether its command is
 * deferred. It then defines the variables that persistent Set Variable statements name. Next it
 * walks the enabled statements in order, asking the structure walker about nesting and checking,
 * in a private variable manager, what each statement reads and defines. Faults go into one
 * ValidationResult, and without allFaults the walk returns at the first. ValidateScript builds a
 * fresh Validator per call, so the variables, the walker and the loop stack start empty each time.
 */
#include "interpreter/Validation.h"

#include "formats/Text.h"
#include "interpreter/Conditions.h"
#include "script/CommandCatalogue.h"
#include "script/PredefinedVariables.h"
#include "script/ScriptStructure.h"
#include "script/VariableManager.h"

namespace tovrin {
namespace {

constexpr const char* kVariableRequired = "Variable required";
// Run recognises an undefined-variable fault by this prefix at position 0 and recovers the
// variable name as the text after it, so every such fault must be built as this prefix plus the
// name.
constexpr const char* kNotDefined = "Variable not defined: ";

// The variable a Set Variable statement names, without its persistence marker; persist tells
// whether the marker makes it persistent.
std::string SetVariableName(std::string_view parameter, bool* persist = nullptr) {
  std::string text(parameter);
  bool persistent = false;
  // Only the exact text "TRUE" after the marker makes the variable persistent. Either way, the
  // name is cut at the marker before VariableName sees it.
  if (const size_t marker = text.find(kPersistMarker); marker != std::string::npos) {
    persistent = text.substr(marker + kPersistMarker.size()) == "TRUE";
    text.resize(marker);
  }
  if (persist) *persist = persistent;
  return VariableName(text);
}

class Validator {
 public:
  Validator(const CompiledScript& script, bool allFaults)
      : script_(script), allFaults_(allFaults) {}

  ValidationResult Run() {
    ValidationResult result;
    const size_t count = script_.StatementCount();
    for (size_t i = 0; i < count; ++i) {
      const CommandInfo* info = FindCommand(script_.statementNames[i]);
      // There is one entry per statement, disabled ones included, so entry i always belongs to
      // statement i. A command missing from the catalogue gets "SKIP".
      result.deferredStates.push_back(info && info->deferred ? "FALSE" : "SKIP");
    }
    DefineValidationVariables(vars_);
    // A persistent variable comes back from an earlier run: it counts as defined throughout.
    for (size_t i = 0; i < count; ++i) {
      if (script_.IsDisabled(i) || script_.statementNames[i] != "Set Variable") continue;
      bool persist = false;
      const std::string name = SetVariableName(script_.Parameter(i, 1), &persist);
      if (persist && !name.empty()) Define(name);
    }
    // After the first nesting fault the walker is no longer called, since its state no longer
    // matches the script; only variables are checked from there on.
    bool nestingKnown = true;
    for (size_t i = 0; i < count; ++i) {
      if (script_.IsDisabled(i)) continue;
      std::string fault =
          nestingKnown ? walker_.Step(i, script_.statementNames[i], script_.Parameter(i, 1)) : "";
      if (!fault.empty()) {
        nestingKnown = false;
        // The faulting statement's variables are not checked, because the walker rejected the
        // statement itself.
        if (!Fault(result, i, std::move(fault))) return result;
        continue;
      }
      // One statement may read several variables that are not defined: each is a fault.
      for (int round = 0; round < 16; ++round) {
        fault = CheckVariables(i);
        if (fault.empty()) break;
        const bool undefined = fault.rfind(kNotDefined, 0) == 0;
        if (undefined) Define(fault.substr(std::string_view(kNotDefined).size()));
        if (!Fault(result, i, std::move(fault)) || !undefined) break;
      }
      if (!result.passed && !allFaults_) return result;
    }
    // Finish reports structures left open at the end of the script and sets at to the statement it
    // blames.
    size_t at = 0;
    if (nestingKnown) {
      if (std::string fault = walker_.Finish(at); !fault.empty()) Fault(result, at, fault);
    }
    if (result.passed) result.message = kValidationPassed;
    return result;
  }

 private:
  // Records a fault; true when the walk goes on.
  bool Fault(ValidationResult& result, size_t statement, std::string message) {
    // Only the first fault sets statement and message; every fault, the first included, is
    // appended to faults. The return value tells the caller whether to keep walking.
    if (result.passed) {
      result.passed = false;
      result.statement = statement;
      result.message = message;
    }
    result.faults.emplace_back(statement, std::move(message));
    return allFaults_;
  }

  // Empty names and names that already exist are ignored. A new name is stored case-folded with an
  // empty value.
  void Define(std::string_view name) {
    if (!name.empty() && !vars_.Exists(name))
      vars_.DefineVariable(FoldCase(name), "", "Compilation");
  }

  // Returns an empty string when the statement passes, otherwise the fault text. Along the way it
  // defines what the statement writes, so a later statement's reads depend on the walk going in
  // script order.
  std::string CheckVariables(size_t i) {
    const std::string& name = script_.statementNames[i];
    const auto p = [&](size_t k) { return script_.Parameter(i, k); };
    if (TakesCondition(BlockRoleOf(name))) {
      const std::string left = p(1);
      if (left.empty()) return kVariableRequired;
      // An operator of "5" skips both reference checks. The left operand is checked before the
      // right, so only the first undefined one is reported in a round.
      if (p(2) == "5") return {};
      if (!vars_.IsDefinedReference(left, false)) return kNotDefined + left;
      const std::string right = p(3);
      if (!vars_.IsDefinedReference(right, true)) return kNotDefined + right;
      return {};
    }
    if (name == "For Each") {
      const std::string variable = VariableName(p(1));
      if (variable.empty()) return kVariableRequired;
      // Loop variables may not shadow any defined variable. Two For Each i loops one after the
      // other pass, because Next deletes i, but one nested inside the other fails here.
      if (vars_.Exists(variable))
        return "FOR EACH variable previously defined outside FOR EACH loop";
      Define(variable);
      loopVariables_.push_back(variable);
      return {};
    }
    if (name == "Next") {
      // The structure check has matched it with the innermost For Each.
      if (!loopVariables_.empty()) {
        vars_.DeleteVariable(loopVariables_.back());
        loopVariables_.pop_back();
      }
      return {};
    }
    if (name == "Display Dialog") {
      if (p(1).empty()) return "Dialog name not specified";
      // The skip variable in parameter 4 is checked before parameter 2 is defined, so a dialog
      // cannot satisfy its own skip reference.
      const std::string skip = p(4);
      if (!skip.empty() && !vars_.IsDefinedReference(skip, false)) {
        return kNotDefined + VariableName(skip);
      }
      Define(VariableName(p(2)));
      return {};
    }
    if (name == "Set Variable") {
      const std::string variable = SetVariableName(p(1));
      if (variable.empty()) return kVariableRequired;
      Define(variable);
      return {};
    }
    if (name == "Evaluate Expression") {
      const std::string result = VariableName(p(2));
      if (result.empty()) return kVariableRequired;
      std::string expression = p(1);
      // The expression is tried with each '$' turned into '"'. Only an "ERROR" result fails it,
      // and the result variable is defined only when it passes.
      for (char& c : expression) {
        if (c == '$') c = '"';
      }
      if (EvaluateExpression(expression) == "ERROR") {
        return "Syntax error in expression. Please review the help topic \"Evaluate "
               "Expression\" for the correct syntax.";
      }
      Define(result);
      return {};
    }
    if (name == "Parse String") {
      const std::string left = VariableName(p(3));
      const std::string right = VariableName(p(4));
      // Either output variable alone is enough, since Define ignores the empty one.
      if (left.empty() && right.empty()) return kVariableRequired;
      Define(left);
      Define(right);
      return {};
    }
    if (name == "Delete Files" && !IsTrueText(p(3)) && !IsTrueText(p(4))) {
      return "At least one delete mode must be selected";
    }
    if (name == "Install Files" && p(3).empty()) {
      return "A target folder must be specified for files that are being installed.\r"
             "The value $TARGETDIR$ represents the destination folder chosen by the user.";
    }
    // Commands unknown to the catalogue pass without any check.
    const CommandInfo* info = FindCommand(name);
    if (!info) return {};
    // Reads first: a statement's own results do not define what it reads.
    for (size_t k = 0; k < info->parameters.size(); ++k) {
      const std::string written = p(k + 1);
      if (info->parameters[k].mustBeDefined && !vars_.IsDefinedReference(written, false)) {
        return kNotDefined + VariableName(written);
      }
    }
    // Result variables are defined only after every read has passed. A required result that is
    // empty ends the check, even if earlier results of the same statement were already defined.
    for (size_t k = 0; k < info->parameters.size(); ++k) {
      const ParameterInfo& parameter = info->parameters[k];
      if (!parameter.resultVariable) continue;
      const std::string variable = VariableName(p(k + 1));
      if (variable.empty() && parameter.resultRequired) return kVariableRequired;
      Define(variable);
    }
    return {};
  }

  const CompiledScript& script_;
  const bool allFaults_;
  // Holds every name defined so far in walk order; seeded by DefineValidationVariables before any
  // statement is checked.
  TVariableManager vars_;
  StructureWalker walker_;
  // Stack of open For Each variables; Next removes the innermost.
  std::vector<std::string> loopVariables_;
};

}  // namespace

ValidationResult ValidateScript(const CompiledScript& script, bool allFaults) {
  return Validator(script, allFaults).Run();
}

}  // namespace tovrin
