/*
 * Checks a script's block structure one statement at a time. Step is given each enabled statement
 * in order and returns the first fault it finds there. Finish is then called once to report
 * constructs left open or closed too often, and GoTo targets that were never defined. Each kind
 * (If, While, Repeat, For Each) has its own stack of Opener records, and nesting_ keeps all open
 * kinds in one order so Else can tell whether an If is innermost. Each Opener records how many
 * constructs of each kind were open when it began. A closer compares that record with the counts
 * now to catch crossed blocks.
 */
#include "script/ScriptStructure.h"

#include "formats/Text.h"
#include "script/CommandCatalogue.h"

namespace tovrin {
namespace {

// One row of messages per Kind, indexed by the enum value, so kTexts[kWhile] holds the WEND texts;
// the rows must stay in enum order.
struct KindText {
  const char* outside;  // closed with none of its kind open
  const char* inner;    // closed while a construct opened inside it is still open
  const char* insufficient;
  const char* tooMany;
};

constexpr KindText kTexts[] = {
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

}  // namespace

std::array<size_t, StructureWalker::kKinds> StructureWalker::OpenCounts() const {
  std::array<size_t, kKinds> counts{};
  for (int k = 0; k < kKinds; ++k)
    counts[k] = open_[k].size();
  return counts;
}

std::string StructureWalker::Step(size_t statement, std::string_view name,
                                  std::string_view firstParameter) {
  last_ = statement;
  // A Wizard Loop sits on the If stack and admits no If inside it, so when one is open it is the
  // top of that stack; End is let through so that it can close it.
  const bool inWizardLoop = !open_[kIf].empty() && open_[kIf].back().wizardLoop;
  if (inWizardLoop && name != "Display Dialog" && name != "Comment" && name != "Ignore" &&
      name != "End") {
    return "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP";
  }
  const BlockRole role = BlockRoleOf(name);
  int openKind = -1;
  int closeKind = -1;
  switch (role) {
    case BlockRole::If:
    case BlockRole::WizardLoop:
      openKind = kIf;
      break;
    case BlockRole::While:
      openKind = kWhile;
      break;
    case BlockRole::Repeat:
      openKind = kRepeat;
      break;
    case BlockRole::ForEach:
      openKind = kForEach;
      break;
    case BlockRole::End:
      closeKind = kIf;
      break;
    case BlockRole::Wend:
      closeKind = kWhile;
      break;
    case BlockRole::Until:
      closeKind = kRepeat;
      break;
    case BlockRole::Next:
      closeKind = kForEach;
      break;
    default:
      break;
  }

  if (openKind >= 0) {
    // The counts are taken before this opener is pushed, so they cover only the constructs around
    // it.
    Opener opener{OpenCounts(), role == BlockRole::WizardLoop, false, {}, statement};
    if (openKind == kForEach) {
      opener.loopVariable = FoldCase(firstParameter);
      for (const Opener& outer : open_[kForEach]) {
        if (outer.loopVariable == opener.loopVariable) {
          return "FOR EACH variable re-used inside nested FOR EACH loop";
        }
      }
    }
    ++openers_[openKind];
    open_[openKind].push_back(opener);
    nesting_.push_back(static_cast<Kind>(openKind));
    return {};
  }
  if (closeKind >= 0) {
    // Counted before any check, so a closer with nothing to close still makes closers_ exceed
    // openers_, and Finish then reports too many.
    ++closers_[closeKind];
    if (open_[closeKind].empty()) return kTexts[closeKind].outside;
    const Opener& opener = open_[closeKind].back();
    // Example: While, then Repeat, then Wend. The While recorded 0 Repeats open and 1 is open now,
    // so the Wend gets the inner message. The End of a Wizard Loop skips this test.
    if (!(closeKind == kIf && opener.wizardLoop)) {
      const std::array<size_t, kKinds> now = OpenCounts();
      for (int k = 0; k < kKinds; ++k) {
        if (k != closeKind && now[k] > opener.openAtStart[k]) return kTexts[closeKind].inner;
      }
    }
    open_[closeKind].pop_back();
    // The closer matched the innermost construct of its kind and nothing opened inside it is
    // open: it is the innermost of all (a Wizard Loop's End aside, which is not compared).
    for (auto it = nesting_.rbegin(); it != nesting_.rend(); ++it) {
      if (*it == closeKind) {
        nesting_.erase(std::next(it).base());
        break;
      }
    }
    return {};
  }
  if (role == BlockRole::Else || role == BlockRole::ElseIf) {
    // An Else outside an If chain would make the loop skip into an End of something else.
    if (nesting_.empty() || nesting_.back() != kIf || open_[kIf].back().wizardLoop) {
      return "ELSE outside of IF conditional scope";
    }
    Opener& chain = open_[kIf].back();
    if (chain.elseSeen) return role == BlockRole::Else ? "ELSE after ELSE" : "ELSE IF after ELSE";
    // Else If may repeat any number of times before Else; only Else sets the flag that ends the
    // chain.
    if (role == BlockRole::Else) chain.elseSeen = true;
    return {};
  }
  if (name == "Break" || name == "Continue") {
    // Any enclosing loop of the three loop kinds, at any depth, is enough; an If alone does not
    // count.
    if (open_[kWhile].empty() && open_[kRepeat].empty() && open_[kForEach].empty()) {
      return std::string(name) + " not allowed outside of LOOP scope";
    }
    return {};
  }
  if (name == "Label") {
    if (!nesting_.empty()) return "LABEL statements cannot be nested inside loops/conditionals";
    const std::string label = FoldCase(firstParameter);
    // insert returns false in second for a name already present, so a label defined twice in
    // different case is still caught.
    if (!labels_.insert(label).second) return "LABEL re-defined: " + label;
    return {};
  }
  // Targets may lie ahead, so they are only recorded here and checked in Finish once every label
  // is known.
  if (name == "GoTo Label") gotos_.push_back({FoldCase(firstParameter), statement});
  return {};
}

std::string StructureWalker::Finish(size_t& statement) const {
  statement = last_;
  for (int k = 0; k < kKinds; ++k) {
    // Kinds are checked in enum order and the first imbalance is returned, so an unclosed If is
    // reported before extra WENDs; for a missing closer the statement points at the innermost
    // opener of that kind still open.
    if (openers_[k] > closers_[k]) {
      if (!open_[k].empty()) statement = open_[k].back().statement;
      return kTexts[k].insufficient;
    }
    if (openers_[k] < closers_[k]) return kTexts[k].tooMany;
  }
  for (const auto& [label, at] : gotos_) {
    if (!labels_.count(label)) {
      statement = at;
      return "LABEL undefined: " + label;
    }
  }
  return {};
}

}  // namespace tovrin
