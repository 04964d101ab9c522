// The dialog runtime: the feature tree and list of the component model.
#include "dialogs/DialogRuntime.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <set>

#include "dialogs/FormStream.h"
#include "dialogs/RuntimeHelpers.h"
#include "formats/Text.h"
#include "formats/WinPath.h"
#include "script/EngineError.h"

namespace tovrin::dialogs {

// Maps a 1-based component index (a tree node's data) to its name in a fresh snapshot. Index 1 is
// names[0]. No model, an index below 1 or an index past the end gives an empty name.
std::string DialogRuntime::ComponentName(int64_t index) const {
  if (!components_ || index < 1) return {};
  const ComponentModel::Lists lists = components_->Snapshot();
  return static_cast<size_t>(index) <= lists.names.size()
             ? lists.names[static_cast<size_t>(index) - 1]
             : std::string();
}

// True only for an index that names a component the model marks fixed. ComponentName returns empty
// when components_ is null, so a non-empty name means the pointer is set.
bool DialogRuntime::ChoiceDisabled(int64_t componentIndex) const {
  const std::string name = ComponentName(componentIndex);
  return !name.empty() && components_->IsFixed(name);
}

// Rebuilds the tree from the snapshot. Each backslash-separated name becomes a path, so
// "Tools\Docs" yields a Tools root with a Docs child. A part whose text matches an existing
// sibling, ignoring case, reuses that node.
void DialogRuntime::BuildFeatureTree(Control& tree) {
  tree.nodes.clear();
  tree.selectedNode = nullptr;
  if (!components_) return;
  const ComponentModel::Lists lists = components_->Snapshot();
  for (size_t i = 0; i < lists.names.size(); ++i) {
    const std::string& name = lists.names[i];
    // The predefined component, deleted components and hidden ones get no node of their own.
    if (EqualsIgnoreCase(name, kPredefinedComponent)) continue;
    if (std::any_of(lists.deleted.begin(), lists.deleted.end(),
                    [&](const std::string& d) { return EqualsIgnoreCase(d, name); }) ||
        components_->IsHidden(name)) {
      continue;
    }
    // A part created only as a step of a longer path keeps data 0 and image 0. Its own component,
    // if listed before or after, sets them when its turn comes.
    std::vector<std::unique_ptr<TreeNode>>* level = &tree.nodes;
    TreeNode* parent = nullptr;
    TreeNode* node = nullptr;
    for (std::string_view part : SplitView(name, '\\')) {
      node = nullptr;
      for (auto& candidate : *level) {
        if (EqualsIgnoreCase(candidate->text, part)) node = candidate.get();
      }
      if (!node) {
        auto created = std::make_unique<TreeNode>();
        created->text = std::string(part);
        created->parent = parent;
        level->push_back(std::move(created));
        node = level->back().get();
      }
      parent = node;
      level = &node->children;
    }
    // The image is 1 when the component's state reads TRUE. Data stores the index plus one, so 0
    // is left for path-only nodes and ComponentName gets a 1-based index.
    node->image = i < lists.states.size() && AsciiEqualsIgnoreCase(lists.states[i], "TRUE") ? 1 : 0;
    node->data = static_cast<int64_t>(i) + 1;
  }
  // Node texts are expanded, as the designed texts of any tree view are.
  std::vector<TreeNode*> stack;
  // Matching above used the raw names, and expansion comes only afterwards. Two raw names that
  // expand to the same text therefore still give separate nodes.
  for (auto& n : tree.nodes)
    stack.push_back(n.get());
  while (!stack.empty()) {
    TreeNode* n = stack.back();
    stack.pop_back();
    n->text = vars_.Expand(n->text);
    for (auto& child : n->children)
      stack.push_back(child.get());
  }
  // The first root, if any, starts selected.
  if (!tree.nodes.empty()) tree.selectedNode = tree.nodes.front().get();
}

// Lists only top-level components, which are names without a backslash, skipping the same
// predefined, deleted and hidden ones as the tree. The checked and selected vectors run parallel
// to the items, with no item selected.
void DialogRuntime::BuildFeatureList(Control& list) {
  if (!components_) return;
  const ComponentModel::Lists lists = components_->Snapshot();
  std::vector<std::string> items;
  std::vector<bool> checked;
  for (size_t i = 0; i < lists.names.size(); ++i) {
    const std::string& name = lists.names[i];
    if (name.find('\\') != std::string::npos || EqualsIgnoreCase(name, kPredefinedComponent)) {
      continue;
    }
    if (std::any_of(lists.deleted.begin(), lists.deleted.end(),
                    [&](const std::string& d) { return EqualsIgnoreCase(d, name); }) ||
        components_->IsHidden(name)) {
      continue;
    }
    items.push_back(name);
    checked.push_back(i < lists.states.size() && AsciiEqualsIgnoreCase(lists.states[i], "TRUE"));
  }
  list.SetLines("Items.Strings", items);
  list.checked = checked;
  list.selected.assign(items.size(), false);
}

// Only nodes with a component (data above 0) write their state to the model and image. Path-only
// nodes change nothing themselves but still pass a recursive call on to their children.
void DialogRuntime::SetFeatureNodeState(TreeNode& node, bool recursive, bool selected) {
  if (node.data > 0 && components_) {
    components_->SetComponentState(ComponentName(node.data), selected);
    node.image = selected ? 1 : 0;
  }
  if (!recursive) return;
  for (auto& child : node.children) {
    // A fixed feature, or one below a fixed one, keeps its state.
    const std::string name = ComponentName(child->data);
    if (!name.empty() && components_ && components_->IsFixed(name)) continue;
    SetFeatureNodeState(*child, true, selected);
  }
}

// Does nothing on a fixed feature. Installing also selects each ancestor that has its own
// component, one level at a time without recursing into the ancestors' other children.
void DialogRuntime::FeatureMenu(HostForm& form, Control& tree, TreeNode& node,
                                FeatureMenuItem item) {
  const std::string name = ComponentName(node.data);
  if (!name.empty() && components_ && components_->IsFixed(name)) return;
  const auto selectAncestors = [&] {
    for (TreeNode* p = node.parent; p; p = p->parent)
      SetFeatureNodeState(*p, false, true);
  };
  switch (item) {
    case FeatureMenuItem::InstallComponentOnly:
      SetFeatureNodeState(node, false, true);
      selectAncestors();
      break;
    case FeatureMenuItem::InstallWithSubComponents:
      SetFeatureNodeState(node, true, true);
      selectAncestors();
      break;
    // Both items have the same effect: the node and its subtree go off, except fixed children and
    // everything below them.
    case FeatureMenuItem::EntireFeatureUnavailable:
    case FeatureMenuItem::DoNotInstallWithSubComponents:
      SetFeatureNodeState(node, true, false);
      break;
    case FeatureMenuItem::DoNotInstallComponentOnly:
      SetFeatureNodeState(node, false, false);
      break;
  }
  (void)tree;
  // After any state change, the info texts are refreshed first and the dialog rules are applied
  // last.
  RefreshInfoTexts(form);
  ApplyDesignRules(form);
}

}  // namespace tovrin::dialogs
