#include "script/ScriptStructure.h"

#include <array>
#include <set>

#include "platform/Text.h"

namespace tovrin {
namespace {

enum Kind { kIf = 0, kWhile = 1, kRepeat = 2, kForEach = 3, kKinds = 4 };

struct KindText {
  const char* outside;  // closed with none of its kind open
  const char* inner;    // closed while a construct opened inside it is still open
  const char* insufficient;
  const char* tooMany;
};

constexpr KindText kTexts[kKinds] = {
    {"IF conditional closed outside of IF conditional scope",
     "IF conditional closed outside of LOOP scope", "Insufficient END statements",
     "Too many END statements"},
    {"WHILE loop closed outside of WHILE loop scope",
     "WHILE loop closed outside of CONDITIONAL or REPEAT or FOR EACH loop scope",
     "Insufficient WEND statements", "Too many WEND statements"},
    {"REPEAT loop closed outside of REPEAT loop scope",
     "REPEAT loop closed outside of CONDITIONAL or WHILE or FOR EACH loop scope",
     "Insufficient UNTIL statements", "Too many UNTIL statements"},
    {"FOR EACH loop closed outside of FOR EACH loop scope",
     "FOR EACH loop closed outside of CONDITIONAL or REPEAT or WHILE loop scope",
     "Insufficient NEXT statements", "Too many NEXT statements"},
};

struct Opener {
  std::array<size_t, kKinds> openAtStart;  // constructs of each kind open when it was met
  bool wizardLoop = false;
  std::string loopVariable;  // For Each
};

}  // namespace

StructureError CheckStructure(const std::vector<std::string>& names,
                              const std::vector<bool>& disabled,
                              const std::vector<std::string>& firstParameters) {
  std::array<std::vector<Opener>, kKinds> open;
  std::array<size_t, kKinds> openers{};
  std::array<size_t, kKinds> closers{};
  std::set<std::string> labels;
  std::vector<std::pair<std::string, size_t>> gotos;
  size_t last = 0;
  const auto openCounts = [&] {
    std::array<size_t, kKinds> counts{};
    for (int k = 0; k < kKinds; ++k)
      counts[k] = open[k].size();
    return counts;
  };
  const auto inWizardLoop = [&] { return !open[kIf].empty() && open[kIf].back().wizardLoop; };

  for (size_t i = 0; i < names.size(); ++i) {
    if (disabled[i]) continue;
    last = i;
    const std::string& name = names[i];
    if (inWizardLoop() && name != "Display Dialog" && name != "Comment" && name != "Ignore" &&
        name != "End") {
      return {i, "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"};
    }
    int openKind = -1;
    int closeKind = -1;
    if (name == "If" || name == "Wizard Loop") openKind = kIf;
    if (name == "While") openKind = kWhile;
    if (name == "Repeat") openKind = kRepeat;
    if (name == "For Each") openKind = kForEach;
    if (name == "End") closeKind = kIf;
    if (name == "Wend") closeKind = kWhile;
    if (name == "Until") closeKind = kRepeat;
    if (name == "Next") closeKind = kForEach;

    if (openKind >= 0) {
      Opener opener{openCounts(), name == "Wizard Loop", {}};
      if (openKind == kForEach) {
        opener.loopVariable = FoldCase(firstParameters[i]);
        for (const Opener& outer : open[kForEach]) {
          if (outer.loopVariable == opener.loopVariable) {
            return {i, "FOR EACH variable re-used inside nested FOR EACH loop"};
          }
        }
      }
      ++openers[openKind];
      open[openKind].push_back(opener);
    } else if (closeKind >= 0) {
      ++closers[closeKind];
      if (open[closeKind].empty()) return {i, kTexts[closeKind].outside};
      const Opener& opener = open[closeKind].back();
      if (!(closeKind == kIf && opener.wizardLoop)) {
        const std::array<size_t, kKinds> now = openCounts();
        for (int k = 0; k < kKinds; ++k) {
          if (k != closeKind && now[k] > opener.openAtStart[k]) {
            return {i, kTexts[closeKind].inner};
          }
        }
      }
      open[closeKind].pop_back();
    } else if (name == "Break" || name == "Continue") {
      if (open[kWhile].empty() && open[kRepeat].empty() && open[kForEach].empty()) {
        return {i, name + " not allowed outside of LOOP scope"};
      }
    } else if (name == "Label") {
      for (int k = 0; k < kKinds; ++k) {
        if (!open[k].empty())
          return {i, "LABEL statements cannot be nested inside loops/conditionals"};
      }
      const std::string label = FoldCase(firstParameters[i]);
      if (!labels.insert(label).second) return {i, "LABEL re-defined: " + label};
    } else if (name == "GoTo Label") {
      gotos.push_back({FoldCase(firstParameters[i]), i});
    }
  }
  for (int k = 0; k < kKinds; ++k) {
    if (openers[k] > closers[k]) return {last, kTexts[k].insufficient};
    if (openers[k] < closers[k]) return {last, kTexts[k].tooMany};
  }
  for (const auto& [label, statement] : gotos) {
    if (!labels.count(label)) return {statement, "LABEL undefined: " + label};
  }
  return {};
}

}  // namespace tovrin
