// What the build tool finds wrong with a source: every fault and warning of one run, each at its
// file, line and column, as a compiler reports them.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::build {

struct Position {
  std::string file;  // host path of the source file
  int line = 0;      // 1-based
  int column = 0;    // 1-based; 0 when the fault is the whole line's
};

// "file:line:column" (or "file:line").
std::string Where(const Position& at);

// A fault that ends what reads one line or one statement; the reader records it and goes on
// with the next.
class SourceError : public std::runtime_error {
 public:
  SourceError(const Position& at, const std::string& message)
      : std::runtime_error(Where(at) + ": " + message), at(at), message(message) {}
  Position at;
  std::string message;
};

enum class Severity { Error, Warning };

struct Diagnostic {
  Severity severity = Severity::Error;
  Position at;
  std::string message;
  // "file:line:column: message", or "... warning: message".
  std::string Text() const;
};

class Diagnostics {
 public:
  void Error(const Position& at, std::string message);
  void Warning(const Position& at, std::string message);
  void Add(const SourceError& e) { Error(e.at, e.message); }
  // Files in the order they were read, so that a report follows the source.
  void Read(const std::string& file);

  size_t Errors() const { return errors_; }
  // Whether a fault stands at no line: a source that could not be read at all.
  bool Unreadable() const;
  size_t Warnings() const { return list_.size() - errors_; }
  // Every diagnostic, in source order (file read order, line, column); one per place and text.
  std::vector<Diagnostic> Sorted() const;
  // The report: one line each, then a count when there is more than one fault.
  std::string Report() const;
  // Throws a SourceError carrying the whole report when there is a fault.
  void ThrowIfErrors() const;

 private:
  std::vector<Diagnostic> list_;
  size_t errors_ = 0;
  std::map<std::string, size_t> fileOrder_;
};

// " (did you mean \"NAME\"?)" for the candidate nearest to word when it is near enough to be a
// slip of the keyboard, else empty. Case is ignored.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace tovrin::build
