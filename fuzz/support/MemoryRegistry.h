// A registry held in memory, for targets that give a reader's output to a registry thousands of
// times a second: one tree per root, keys and value names compared ignoring case, subkeys listed
// in that order and values in the order they were made. Paths are judged as the sandbox judges
// them (no empty part, at most 512 levels, names of at most 255 characters). It has one view.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Registry.h"

namespace tovrin::fuzz {

class MemoryRegistry : public Registry {
 public:
  struct Node {
    std::string name;
    std::map<std::string, std::unique_ptr<Node>> children;  // by folded name
    std::vector<std::pair<std::string, RegValue>> values;
  };

  WinError OpenKey(RegRoot root, std::string_view path, RegView view,
                   std::unique_ptr<RegKey>& key) override;
  WinError CreateKey(RegRoot root, std::string_view path, RegView view,
                     std::unique_ptr<RegKey>& key, bool* created = nullptr) override;
  WinError DeleteKey(RegRoot root, std::string_view path, RegView view) override;
  WinError DeleteTree(RegRoot root, std::string_view path, RegView view) override;
  bool HasTwoViews() const override { return false; }

 private:
  Node* Find(RegRoot root, const std::vector<std::string>& parts);
  WinError Remove(RegRoot root, std::string_view path, bool tree);

  std::map<RegRoot, Node> roots_;
};

}  // namespace tovrin::fuzz
