// Qt cannot carry an exception through its event dispatch or its signals: the first one thrown
// by a handler is held here until the code that ran the events can throw it on.
#pragma once

#include <exception>
#include <utility>

namespace tovrin::dialogs::qt {

class HeldException {
 public:
  // Runs f; an exception it throws is held (only the first one of a round).
  template <typename F>
  void Run(F&& f) {
    try {
      std::forward<F>(f)();
    } catch (...) {
      if (!held_) held_ = std::current_exception();
    }
  }
  // Throws the held exception, if any, and forgets it.
  void Rethrow() {
    if (!held_) return;
    std::exception_ptr e = std::exchange(held_, nullptr);
    std::rethrow_exception(e);
  }

 private:
  std::exception_ptr held_;
};

}  // namespace tovrin::dialogs::qt
