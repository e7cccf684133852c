#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::TempDir;
using test::TestSession;

TEST(Report, BannerIsTheFirstTextAndSkipLinesStartsAtZero) {
  ScriptedPlatform platform;
  platform.SetClock({2026, 12, 22, 3, 37, 21});
  Session s(platform);
  s.pattern.SkipLines = 5;
  s.Load();
  EXPECT_EQ(s.pad.Text(), "Xandor 1.0 loaded.\r\nversion 0.2.1998-09-10\r\n2026-12-22 3:37:21\r\n");
  EXPECT_EQ(s.pattern.SkipLines, 0);
  EXPECT_EQ(s.menu.ignoreCaption, "&Ignore first: none");
  EXPECT_FALSE(s.menu.withoutChecked);
  EXPECT_TRUE(s.menu.reportChecked);
}

TEST(Report, AppendsTextAndCrLfAnEmptyTextIsAnEmptyLine) {
  TestSession t;
  AddToReport(t.session, "one");
  AddToReport(t.session, "");
  AddToReport(t.session, "two");
  EXPECT_EQ(t.Pad(), "one\r\n\r\ntwo\r\n");
}

TEST(Report, FullPadIsSavedToTheFallbackFileAndRestarts) {
  TempDir dir;
  TestSession t;  // puts the starting folder back at its end
  std::filesystem::current_path(dir.path());
  t.session.pad.SetCapacity(20);
  AddToReport(t.session, "0123456789");  // 12 bytes: fits
  AddToReport(t.session, "abcdefghij");  // would make 24: refused
  EXPECT_EQ(test::ReadFile(dir.File("rpbavkup.dat")), "0123456789\r\n\r\n");
  EXPECT_EQ(t.Pad(), "2026-12-22 3:37:21\r\nAn error has occured. Report appended to rpbavkup.dat");
  // The next append goes directly behind the message, whose text is the
  // pad now; with room again it lands.
  t.session.pad.SetCapacity(1000);
  AddToReport(t.session, "next");
  EXPECT_EQ(t.Pad(), "2026-12-22 3:37:21\r\nAn error has occured. Report appended to rpbavkup.dat" "next\r\n");
  // A second overflow appends to the same file.
  t.session.pad.SetCapacity(10);
  AddToReport(t.session, "x");
  EXPECT_EQ(test::ReadFile(dir.File("rpbavkup.dat")),
            "0123456789\r\n\r\n2026-12-22 3:37:21\r\nAn error has occured. Report appended to rpbavkup.datnext\r\n\r\n");
}

TEST(Report, UserEditsAreFetchedWhenNeeded) {
  TestSession t;
  AddToReport(t.session, "a");
  t.session.pad.MarkEditedByUser([] { return std::string("typed\r\n"); });
  AddToReport(t.session, "b");
  EXPECT_EQ(t.Pad(), "typed\r\nb\r\n");
}

}  // namespace
}  // namespace xandor
