// SPDX-License-Identifier: GPL-3.0-or-later
// A tool whose output is its input refuses before anything is opened for
// writing, however the one file is named.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::ReadFile;
using test::TempDir;
using test::TestSession;

// This command takes its output name from a fixed _hstdmp.dat in the listing's folder, so no save
// answer is queued. Giving the listing that very name makes input and output one file. Its 30 rows
// hold data, and the comparison with the table shows that none of it was touched.
TEST(SameFile, HstdmpRefusesAListingNamedLikeItsOutput) {
  TempDir dir;
  std::string table = " Program HSTDMP\r\n";
  for (int i = 1; i <= 30; ++i) table += "    " + std::to_string(i) + " FX  10.000   1.0   2.0\r\n";
  const std::string path = dir.Write("_hstdmp.dat", table);
  TestSession t;
  t.platform.Open(path);
  t.Run("mnuHstdmpold");
  EXPECT_EQ(ReadFile(path), table);
  EXPECT_EQ(t.PadLines().back(),
            "The listing is _hstdmp.dat itself, the file this command writes: nothing is written.");
  EXPECT_EQ(t.platform.BusyDepth(), 0);
}

TEST(SameFile, ReflistAndDecimationRefuseTheirInputAsOutput) {
  const std::string list = " 1 0 0 0 0 0 0 100 10 0 0\r\n 0 0 0\r\n";
  enum Spelling { Same, DotDot, HardLink };
  // Three spellings times two commands give six runs, each with its own folder and session, so a
  // damaged input cannot carry over into the next run.
  for (Spelling spelling : {Same, DotDot, HardLink}) {
    for (const char* command : {"mnu_reflist", "frmRefine.mnuOverlapGsas"}) {
      TempDir dir;
      const std::string in = dir.Write("in.rfl", list);
      std::filesystem::create_directory(dir.path() / "sub");
      std::string out = in;
      // The folder sub has to exist for this path to resolve. Its text differs from the input's,
      // so comparing the two strings would not find the match.
      if (spelling == DotDot) out = (dir.path() / "sub" / ".." / "in.rfl").string();
      if (spelling == HardLink) {
        out = dir.File("link.rfl");
        // A hard link shares no file name with the input and has no target to follow; only the
        // identity of the file on disk gives it away. Writing through it would change in.rfl,
        // which the content check below would catch.
        std::filesystem::create_hard_link(in, out);
      }
      TestSession t;
      // The second command belongs to the frmRefine window, which mnuRefine has to open first.
      if (std::string(command) != "mnu_reflist") t.Run("mnuRefine");
      t.platform.Open(in);
      t.platform.Save(out);
      t.Run(command);
      EXPECT_EQ(ReadFile(in), list) << command << " " << spelling;
      EXPECT_EQ(t.PadLines().back(), "The output file is the input file: nothing is written.")
          << command << " " << spelling;
      EXPECT_EQ(t.platform.BusyDepth(), 0);
    }
  }
}

}  // namespace
}  // namespace xandor
