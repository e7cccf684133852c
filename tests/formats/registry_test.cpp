// SPDX-License-Identifier: GPL-3.0-or-later
// The format registry: every format carries what the menus, the dialogs,
// xandor-convert, the fuzz targets and the tests make from it, and its
// commands are in the command table under its control names.
#include <gtest/gtest.h>

#include <set>

#include "app/all_commands.h"
#include "formats/registry.h"

namespace xandor::test {
namespace {

TEST(Registry, EveryFormatLacksNothing) {
  // Readers chosen by the user only: the line readers take the free
  // readers' files, the xylib reader is the fallback of the others.
  const std::set<std::string> noContentCheck = {"line-y", "line-xy", "line-xyz", "xylib"};
  const CommandTable& commands = AllCommands();
  std::set<std::string> names;
  std::set<int> ranks;
  for (const FormatDescriptor* f : Formats()) {
    SCOPED_TRACE(f->name);
    EXPECT_TRUE(names.insert(f->name).second);
    EXPECT_TRUE(ranks.insert(f->rank).second) << "rank " << f->rank << " twice";
    EXPECT_FALSE(f->description.empty());
    EXPECT_FALSE(f->open.name.empty() && f->save.name.empty()) << "neither read nor written";
    if (f->name != "xylib") {
      EXPECT_FALSE(f->extensions.empty());
    }
    for (const std::string& e : f->extensions) EXPECT_EQ(e.find('.'), std::string::npos) << e;
    if (!f->open.name.empty()) {
      EXPECT_TRUE(commands.Has(f->open.name)) << f->open.name;
      EXPECT_FALSE(f->open.caption.empty());
      EXPECT_EQ(f->looksLike == nullptr, noContentCheck.count(f->name) == 1) << "content check";
      // The desktop offers the program for the files of a format it knows
      // by their content; the free columns are any text file's.
      if (f->looksLike && f->name != "xy" && f->name != "xyz" && f->name != "y") {
        EXPECT_FALSE(f->mimeTypes.empty()) << "MIME type";
      }
      if (f->name != "xylib") {
        // The filter names its patterns.
        EXPECT_FALSE(f->filter.empty());
        std::string patterns = f->filterPatterns + ";";
        for (size_t at = 0, semi; (semi = patterns.find(';', at)) != std::string::npos; at = semi + 1)
          EXPECT_NE(f->filter.find(patterns.substr(at, semi - at)), std::string::npos) << patterns.substr(at, semi - at);
      }
    }
    if (!f->save.name.empty()) {
      EXPECT_TRUE(commands.Has(f->save.name)) << f->save.name;
      EXPECT_FALSE(f->save.caption.empty());
      if (!f->readBack.empty()) {
        const FormatDescriptor* back = FormatOfCommand(f->readBack);
        ASSERT_NE(back, nullptr) << f->readBack;
        EXPECT_EQ(back->open.name, f->readBack) << "the read-back reader is no reader";
      }
    }
    if (f->readData) {
      EXPECT_TRUE(f->read) << "a pure reader without its menu command";
    }
    // xandor-convert and the fuzz targets read and write through the pure
    // forms: a menu command wraps one.
    if (!f->open.name.empty()) {
      EXPECT_NE(f->readData, nullptr) << f->open.name << " has no pure reader";
    }
    if (!f->save.name.empty()) {
      EXPECT_NE(f->writeData, nullptr) << f->save.name << " has no pure writer";
    }
  }
  EXPECT_EQ(FindFormat("xylib")->rank, Formats().back()->rank) << "the xylib reader is tried last";
}

// One format's item names are looked up by either of its commands.
TEST(Registry, CommandsFindTheirFormat) {
  EXPECT_EQ(FormatOfCommand("mnuSaveWppf2")->name, "wppf2");
  EXPECT_EQ(FormatOfCommand("mnuGsasSTD")->name, "gsas-std");
  EXPECT_EQ(FormatOfCommand("mnuQuit"), nullptr);
  EXPECT_EQ(FindFormat("fxye")->open.name, "mnuFxye");
}

}  // namespace
}  // namespace xandor::test
