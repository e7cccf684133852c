// SPDX-License-Identifier: GPL-3.0-or-later
// The list of reader commands the tests and the fuzz targets share: every
// name is a command of the table, and the fuzz build lists the readers that
// are no format's (the formats' come from the registry).
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/all_commands.h"
#include "support/reader_commands.h"
#include "support/test_support.h"

namespace xandor::test {
namespace {

// The words of the first "HEAD ... )" in text, HEAD excluded.
std::vector<std::string> CMakeList(const std::string& text, const std::string& head) {
  const size_t at = text.find(head);
  if (at == std::string::npos) return {};
  const size_t end = text.find(')', at);
  std::istringstream words(text.substr(at + head.size(), end - at - head.size()));
  std::vector<std::string> list;
  for (std::string w; words >> w;) list.push_back(w);
  return list;
}

TEST(ReaderCommands, EveryNameIsACommandOnce) {
  const CommandTable& commands = AllCommands();
  std::set<std::string> seen;
  for (const ReaderCommand& r : ReaderCommands()) {
    EXPECT_TRUE(commands.Has(r.name)) << r.name << " is in no command table";
    EXPECT_TRUE(seen.insert(r.name).second) << r.name << " is listed twice";
  }
}

TEST(ReaderCommands, TheFuzzBuildListsTheSameReaders) {
  const std::string cmake = ReadFile(std::string(XANDOR_SOURCE_DIR) + "/fuzz/CMakeLists.txt");
  std::vector<std::string> all;
  for (const ReaderCommand& r : OtherReaderCommands()) all.push_back(r.name);
  EXPECT_EQ(CMakeList(cmake, "set(XANDOR_FUZZ_COMMANDS"), all);
  // The decimations with the output chosen as the input, named without
  // their "frmRefine." prefix.
  std::vector<std::string> decimations;
  for (const std::string& name : ReaderNames({ReaderKind::Decimation}))
    decimations.push_back(name.substr(name.find('.') + 1));
  EXPECT_EQ(CMakeList(cmake, "# The decimations with the output chosen as the input.\nforeach(cmd"), decimations);
}

}  // namespace
}  // namespace xandor::test
