// SPDX-License-Identifier: GPL-3.0-or-later
// Registration mistakes fail loudly: a command name taken twice, a
// workbench menu name that is not in its table; and every menu row of both
// windows has its command.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "app/all_commands.h"
#include "cell/model.h"
#include "workspace/scripted.h"
#include "ui/main_menu_rows.h"
#include "workspace/session.h"

namespace xandor::test {
namespace {

TEST(Registration, ACommandNameIsTakenOnce) {
  CommandTable t;
  t.Add("mnuThing", [](Session&) {});
  EXPECT_THROW(t.Add("mnuThing", [](Session&) {}), std::logic_error);
  EXPECT_THROW(t.Add("", [](Session&) {}), std::logic_error);
  EXPECT_THROW(t.Add("mnuOther", nullptr), std::logic_error);
  EXPECT_THROW(t.Replace("mnuOther", [](Session&) {}), std::logic_error);
  int ran = 0;
  t.Replace("mnuThing", [&](Session&) { ++ran; });
  ScriptedPlatform platform;
  Session s(platform);
  (*t.Find("mnuThing"))(s);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(t.Names(), std::vector<std::string>{"mnuThing"});
}

TEST(Registration, AMisspeltWorkbenchMenuNameMakesNoItem) {
  cell::Workbench w;
  const size_t items = w.menus.size();
  EXPECT_THROW(w.Menu("mnuCELLLSTSQQ"), ControlError);
  EXPECT_EQ(w.menus.size(), items);
  EXPECT_NO_THROW(w.Menu("mnuCELLLSTSQ"));
}

// Every item of the main window's menus and of the workbench's runs a
// command of the table; the menus of both are only menus.
TEST(Registration, EveryMenuRowHasItsCommand) {
  const CommandTable& commands = AllCommands();
  std::set<std::string> seen;
  for (const ui::MainMenuRow& row : ui::MainMenuRows()) {
    EXPECT_TRUE(seen.insert(row.name).second) << row.name << " is a row twice";
    if (row.kind == ui::MainMenuKind::Command || row.kind == ui::MainMenuKind::Checkable)
      EXPECT_TRUE(commands.Has(row.name)) << row.name << " has no command";
  }
  std::set<std::string> parents;
  for (const auto& e : cell::WorkbenchMenuLayout())
    if (*e.parent) parents.insert(e.parent);
  for (const auto& e : cell::WorkbenchMenuLayout())
    if (!parents.count(e.name))
      EXPECT_TRUE(commands.Has(std::string("frmRefine.") + e.name)) << e.name << " has no command";
}

}  // namespace
}  // namespace xandor::test
