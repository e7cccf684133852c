// SPDX-License-Identifier: GPL-3.0-or-later
// "_hstdmp.dat" has a fixed name in the listing's folder: a symbolic link
// planted under that name is refused, and the file it points to is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::ReadFile;
using test::TempDir;
using test::TestSession;

TEST(Hstdmp, PlantedLinkIsRefusedAndItsTargetKept) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "other");
  const std::string victim = dir.Write("other/precious.txt", "precious\r\n");
  std::filesystem::create_symlink(victim, dir.path() / "_hstdmp.dat");
  std::string listing = "Program HSTDMP\r\n";
  for (int i = 0; i < 10; ++i) listing += "heading\r\n";
  listing += "    1 FX 10.000   123.4   120.1\r\n";
  const std::string path = dir.Write("run.lst", listing);
  TestSession t;
  t.platform.Open(path);
  t.Run("mnuHstdmpold");
  EXPECT_EQ(ReadFile(victim), "precious\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "_hstdmp.dat"));
  const auto lines = t.PadLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "_hstdmp.dat is a symbolic link; it was not written");
  EXPECT_EQ(lines.back(), "Can not find HSTDMP data, this is an error trapping routine. Check the file");
  EXPECT_FALSE(t.session.files.AnyOpen());
}

}  // namespace
}  // namespace xandor
