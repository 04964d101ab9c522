#include "tools/build/Diagnostics.h"

#include <algorithm>
#include <tuple>

namespace tovrin::build {

std::string Where(const Position& at) {
  if (at.line <= 0) return at.file;
  std::string text = at.file + ":" + std::to_string(at.line);
  if (at.column > 0) text += ":" + std::to_string(at.column);
  return text;
}

std::string Diagnostic::Text() const {
  // A fault of no line (the source itself cannot be read) is the tool's.
  const std::string where = at.line > 0 ? Where(at) : "tovrin-build";
  return where + (severity == Severity::Warning ? ": warning: " : ": ") + message;
}

void Diagnostics::Error(const Position& at, std::string message) {
  list_.push_back({Severity::Error, at, std::move(message)});
  ++errors_;
}

void Diagnostics::Warning(const Position& at, std::string message) {
  list_.push_back({Severity::Warning, at, std::move(message)});
}

bool Diagnostics::Unreadable() const {
  for (const Diagnostic& d : list_) {
    if (d.severity == Severity::Error && d.at.line <= 0) return true;
  }
  return false;
}

void Diagnostics::Read(const std::string& file) {
  fileOrder_.emplace(file, fileOrder_.size());
}

std::vector<Diagnostic> Diagnostics::Sorted() const {
  std::vector<Diagnostic> sorted = list_;
  const auto order = [&](const std::string& file) {
    const auto it = fileOrder_.find(file);
    return it == fileOrder_.end() ? fileOrder_.size() : it->second;
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const Diagnostic& a, const Diagnostic& b) {
    return std::tuple(order(a.at.file), a.at.file, a.at.line, a.at.column) <
           std::tuple(order(b.at.file), b.at.file, b.at.line, b.at.column);
  });
  // The same fault found twice (a statement checked by two passes) is reported once.
  sorted.erase(
      std::unique(sorted.begin(), sorted.end(),
                  [](const Diagnostic& a, const Diagnostic& b) { return a.Text() == b.Text(); }),
      sorted.end());
  return sorted;
}

std::string Diagnostics::Report() const {
  std::string text;
  size_t errors = 0;
  size_t warnings = 0;
  for (const Diagnostic& d : Sorted()) {
    text += d.Text() + "\n";
    (d.severity == Severity::Error ? errors : warnings)++;
  }
  if (errors + warnings > 1) {
    const auto count = [](size_t n, const char* what) {
      return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    text += errors && warnings ? count(errors, "error") + " and " + count(warnings, "warning")
            : errors           ? count(errors, "error")
                               : count(warnings, "warning");
    text += "\n";
  }
  return text;
}

void Diagnostics::ThrowIfErrors() const {
  if (!errors_) return;
  // The first fault is the exception's place; its text carries every fault, one a line.
  const std::vector<Diagnostic> sorted = Sorted();
  const Diagnostic* first = nullptr;
  std::string rest;
  for (const Diagnostic& d : sorted) {
    if (d.severity != Severity::Error) continue;
    if (!first) {
      first = &d;
    } else {
      rest += "\n" + d.Text();
    }
  }
  throw SourceError(first->at, first->message + rest);
}

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The edit distance of two words, ignoring case: insertions, deletions, substitutions and
// swaps of neighbours.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates) {
  // No name is this long: nothing near it is worth the comparisons.
  if (word.size() > 64) return {};
  const std::string* best = nullptr;
  size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    if (c.size() > 64) continue;
    const size_t distance = Distance(word, c);
    if (!best || distance < bestDistance) {
      best = &c;
      bestDistance = distance;
    }
  }
  // A third of the word may be wrong, and at least one letter.
  if (!best || bestDistance > std::max<size_t>(1, best->size() / 3)) return {};
  return " (did you mean \"" + *best + "\"?)";
}

}  // namespace tovrin::build
