/*
 * Checks the catalogue of script commands as a whole and a few entries in detail. Every name
 * occurs once, and FindCommand returns the catalogue's own entry. Each entry's id equals its
 * position. A non-negative parameter count matches its parameter list. Exactly the control-flow
 * commands carry a block role. A negative parameterCount, as Comment has, skips the list-length
 * check.
 */
#include "script/CommandCatalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace tovrin {
namespace {

TEST(CommandCatalogue, HoldsEveryCommandOnce) {
  const auto& all = CommandCatalogue();
  std::set<std::string> names;
  int deferred = 0;
  for (const CommandInfo& info : all) {
    EXPECT_TRUE(names.insert(info.name).second) << "twice: " << info.name;
    // Pointer equality, not name equality: FindCommand must hand back the very entry stored in the
    // catalogue.
    EXPECT_EQ(FindCommand(info.name), &info);
    deferred += info.deferred ? 1 : 0;
    if (info.parameterCount >= 0) {
      EXPECT_EQ(static_cast<size_t>(info.parameterCount), info.parameters.size()) << info.name;
    }
  }
  // The dispatch table's names, "Label" and "Code Folding Region".
  EXPECT_EQ(names.size(), 127u);
  EXPECT_EQ(deferred, 16);
  EXPECT_EQ(FindCommand("set variable"), nullptr) << "names are compared case-sensitively";
}

TEST(CommandCatalogue, DescribesParameters) {
  const CommandInfo* dialog = FindCommand("Display Dialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->parameterCount, 6);
  EXPECT_EQ(dialog->parameters[0].name, "dialog");
  EXPECT_TRUE(dialog->parameters[1].resultVariable);
  EXPECT_FALSE(dialog->parameters[1].resultRequired);
  EXPECT_TRUE(dialog->parameters[3].mustBeDefined);
  EXPECT_TRUE(dialog->parameters[4].unused);
  const CommandInfo* set = FindCommand("Set Variable");
  EXPECT_TRUE(set->parameters[0].resultRequired);
  EXPECT_TRUE(set->parameters[1].translated);
  EXPECT_EQ(FindCommand("Install Service")->parameterCount, 15);
  EXPECT_TRUE(FindCommand("Install Service")->deferred);
  EXPECT_EQ(FindCommand("Comment")->parameterCount, -1);
  EXPECT_EQ(FindCommand("Run Program")->mode, CommandMode::Worker);
}

TEST(CommandCatalogue, KnowsEachCommandsPlaceBlockRoleAndFiles) {
  const auto& all = CommandCatalogue();
  // Ids are checked to equal positions, so indexing the catalogue by id yields that command.
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(all[i].id, i) << all[i].name;
  const struct {
    const char* name;
    BlockRole role;
    bool condition;
  } control[] = {
      {"If", BlockRole::If, true},
      {"Else If", BlockRole::ElseIf, true},
      {"Else", BlockRole::Else, false},
      {"End", BlockRole::End, false},
      {"While", BlockRole::While, true},
      {"Wend", BlockRole::Wend, false},
      {"Repeat", BlockRole::Repeat, false},
      {"Until", BlockRole::Until, true},
      {"For Each", BlockRole::ForEach, false},
      {"Next", BlockRole::Next, false},
      {"Wizard Loop", BlockRole::WizardLoop, false},
  };
  size_t roles = 0;
  for (const CommandInfo& info : all)
    roles += info.block != BlockRole::None ? 1 : 0;
  // Counting over the whole catalogue first means a block role given to any command outside this
  // list fails the test.
  EXPECT_EQ(roles, std::size(control)) << "no other command plays a part in the block structure";
  for (const auto& c : control) {
    ASSERT_NE(FindCommand(c.name), nullptr) << c.name;
    EXPECT_EQ(FindCommand(c.name)->block, c.role) << c.name;
    // TakesCondition is decided by the role alone: If, Else If, While and Until take one, while
    // the closing and loop-start roles do not.
    EXPECT_EQ(TakesCondition(c.role), c.condition) << c.name;
  }
  const std::pair<const char*, FileList> files[] = {{"Install Files", FileList::Folders},
                                                    {"Install Service", FileList::Folders},
                                                    {"Install ODBC Driver", FileList::FileNames},
                                                    {"Install Assembly", FileList::Names}};
  for (const auto& [name, list] : files)
    EXPECT_EQ(FindCommand(name)->files, list) << name;
  // Write Registry has a fixed weight of 512. Install Files has 0 because its files weigh their
  // byte sizes.
  EXPECT_EQ(FindCommand("Write Registry")->weight, 512u);
  EXPECT_EQ(FindCommand("Install Files")->weight, 0u) << "files weigh their bytes";
}

}  // namespace
}  // namespace tovrin
