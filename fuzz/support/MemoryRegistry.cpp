/*
 * Implements the in-memory registry. roots_ maps each root to a Node tree whose children are keyed
 * by folded name. OpenKey and CreateKey hand out MemoryKey handles that walk the path again
 * through Find on every call. Deleting a key erases its whole subtree, so any handle to it or
 * below it then gets kErrorKeyDeleted. The view argument is ignored everywhere.
 */
#include "fuzz/support/MemoryRegistry.h"

#include <functional>

#include "formats/Text.h"

namespace tovrin::fuzz {
namespace {

// A handle finds its key again at every call, so that one whose key was deleted since answers
// as Windows does (1018) rather than reaching freed memory.
class MemoryKey : public RegKey {
 public:
  using Finder = std::function<MemoryRegistry::Node*()>;
  explicit MemoryKey(Finder find) : find_(std::move(find)) {}

  WinError QueryValue(std::string_view name, RegValue& value) override {
    MemoryRegistry::Node* node = find_();
    if (!node) return kErrorKeyDeleted;
    // Linear scan by case-insensitive name; SetValue replaces a matching name rather than adding
    // one, so each name is stored once.
    for (const auto& [n, v] : node->values) {
      if (EqualsIgnoreCase(n, name)) {
        value = v;
        return kErrorSuccess;
      }
    }
    return kErrorFileNotFound;
  }
  WinError SetValue(std::string_view name, const RegValue& value) override {
    MemoryRegistry::Node* node = find_();
    if (!node) return kErrorKeyDeleted;
    for (auto& [n, v] : node->values) {
      if (EqualsIgnoreCase(n, name)) {
        // Overwrites in place, keeping the name's first spelling and its position in the order.
        v = value;
        return kErrorSuccess;
      }
    }
    // A new name goes at the end, which gives EnumValues the order in which the values were made.
    node->values.emplace_back(std::string(name), value);
    return kErrorSuccess;
  }
  WinError DeleteValue(std::string_view name) override {
    MemoryRegistry::Node* node = find_();
    if (!node) return kErrorKeyDeleted;
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
      if (EqualsIgnoreCase(it->first, name)) {
        node->values.erase(it);
        return kErrorSuccess;
      }
    }
    return kErrorFileNotFound;
  }
  WinError EnumKeys(std::vector<std::string>& names) override {
    // Cleared before the lookup, so a deleted key returns an empty list along with the error.
    names.clear();
    MemoryRegistry::Node* node = find_();
    if (!node) return kErrorKeyDeleted;
    // The map is ordered by folded name, so subkeys come out in case-insensitive order under their
    // stored spelling.
    for (const auto& [fold, child] : node->children)
      names.push_back(child->name);
    return kErrorSuccess;
  }
  WinError EnumValues(std::vector<std::pair<std::string, RegValue>>& values) override {
    MemoryRegistry::Node* node = find_();
    if (!node) return kErrorKeyDeleted;
    values = node->values;
    return kErrorSuccess;
  }
  WinError QueryInfo(RegKeyInfo& info) override {
    MemoryRegistry::Node* node = find_();
    if (!node) return kErrorKeyDeleted;
    info.subKeyCount = static_cast<uint32_t>(node->children.size());
    info.valueCount = static_cast<uint32_t>(node->values.size());
    // No write times are kept; always 0.
    info.lastWriteTime = 0;
    return kErrorSuccess;
  }

 private:
  Finder find_;
};

}  // namespace

MemoryRegistry::Node* MemoryRegistry::Find(RegRoot root, const std::vector<std::string>& parts) {
  // operator[] makes an empty root on first use, so a lookup under any root starts from a node.
  Node* node = &roots_[root];
  for (const std::string& part : parts) {
    const auto it = node->children.find(FoldCase(part));
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

WinError MemoryRegistry::OpenKey(RegRoot root, std::string_view path, RegView,
                                 std::unique_ptr<RegKey>& key) {
  // Cleared first, so a failed open leaves no handle.
  key.reset();
  std::vector<std::string> parts;
  if (const WinError err = SplitRegKeyPath(path, parts); err != kErrorSuccess) return err;
  if (!Find(root, parts)) return kErrorFileNotFound;
  // The lambda copies root and parts but holds this, so the registry must outlive every handle it
  // gives out.
  key = std::make_unique<MemoryKey>([this, root, parts] { return Find(root, parts); });
  return kErrorSuccess;
}

WinError MemoryRegistry::CreateKey(RegRoot root, std::string_view path, RegView,
                                   std::unique_ptr<RegKey>& key, bool* created) {
  key.reset();
  std::vector<std::string> parts;
  if (const WinError err = SplitRegKeyPath(path, parts); err != kErrorSuccess) return err;
  bool made = false;
  Node* node = &roots_[root];
  // Creates each missing level, so made ends true if any level was new. Example: creating A\B when
  // A exists makes B and reports it as created.
  for (const std::string& part : parts) {
    std::unique_ptr<Node>& child = node->children[FoldCase(part)];
    if (!child) {
      child = std::make_unique<Node>();
      child->name = part;
      made = true;
    }
    node = child.get();
  }
  if (created) *created = made;
  key = std::make_unique<MemoryKey>([this, root, parts] { return Find(root, parts); });
  return kErrorSuccess;
}

WinError MemoryRegistry::Remove(RegRoot root, std::string_view path, bool tree) {
  std::vector<std::string> parts;
  if (const WinError err = SplitRegKeyPath(path, parts); err != kErrorSuccess) return err;
  // An empty path names the root itself.
  if (parts.empty()) return kErrorAccessDenied;  // a root is not deleted
  const std::string last = FoldCase(parts.back());
  parts.pop_back();
  Node* parent = Find(root, parts);
  if (!parent) return kErrorFileNotFound;
  const auto it = parent->children.find(last);
  if (it == parent->children.end()) return kErrorFileNotFound;
  // Without tree, a key with subkeys is refused; its values do not block the deletion.
  if (!tree && !it->second->children.empty()) return kErrorAccessDenied;
  // Erasing the unique_ptr frees the whole subtree.
  parent->children.erase(it);
  return kErrorSuccess;
}

WinError MemoryRegistry::DeleteKey(RegRoot root, std::string_view path, RegView) {
  return Remove(root, path, false);
}

WinError MemoryRegistry::DeleteTree(RegRoot root, std::string_view path, RegView) {
  return Remove(root, path, true);
}

}  // namespace tovrin::fuzz
