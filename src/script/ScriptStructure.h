// The structure a script must have before it may run: its control structures nested and
// closed, If chains whole, labels unique and defined, Wizard Loops holding only dialogs. The
// validation pass walks the statements through it before a run, and the build tool before it
// writes a setup.
#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin {

class StructureWalker {
 public:
  // Takes the next statement that is not disabled (its name and raw parameter 1); returns the
  // fault it shows, or "".
  std::string Step(size_t statement, std::string_view name, std::string_view firstParameter);
  // After the last statement: a construct left open (statement: the innermost one) or closed
  // too often, or a GoTo to a label that no statement defines (statement: the GoTo).
  std::string Finish(size_t& statement) const;

 private:
  enum Kind { kIf = 0, kWhile = 1, kRepeat = 2, kForEach = 3, kKinds = 4 };
  struct Opener {
    std::array<size_t, kKinds> openAtStart{};  // constructs of each kind open when it was met
    bool wizardLoop = false;
    bool elseSeen = false;
    std::string loopVariable;  // For Each
    size_t statement = 0;
  };
  std::array<size_t, kKinds> OpenCounts() const;

  std::array<std::vector<Opener>, kKinds> open_;
  std::vector<Kind> nesting_;  // the open constructs, innermost last
  std::array<size_t, kKinds> openers_{};
  std::array<size_t, kKinds> closers_{};
  std::set<std::string> labels_;
  std::vector<std::pair<std::string, size_t>> gotos_;
  size_t last_ = 0;
};

}  // namespace tovrin
