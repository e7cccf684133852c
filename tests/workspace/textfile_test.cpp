/*
 * Checks reading and writing of text files at two levels. The reader tests build InputFile
 * straight from bytes in memory and follow its position through line, number and text reads, which
 * share that one position. The FileTable tests work on real files in a temporary folder and cover
 * numbering, buffering, and errors when opening, writing or closing. Output is compared with the
 * disk after the file has been closed, since written text may still be buffered until then.
 */
#include "workspace/textfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::KindOf;

namespace fs = std::filesystem;


// Reads lines until Eof, then requires one more read to fail with PastEnd, so Eof and LineInput
// have to agree on where the data ends.
std::vector<std::string> AllLines(std::string bytes) {
  InputFile in(std::move(bytes));
  std::vector<std::string> lines;
  while (!in.Eof()) lines.push_back(in.LineInput());
  EXPECT_EQ(KindOf([&] { in.LineInput(); }), FailureKind::PastEnd);
  return lines;
}

TEST(LineInput, LineEnds) {
  using L = std::vector<std::string>;
  struct Case {
    std::string bytes;
    L lines;
  };
  // A line end closes a line and does not open another, so "a\r\nb\r\n" has two lines and empty
  // input has none. CR takes an LF directly behind it along, LF takes nothing, which makes LF CR
  // two ends. The row with zero bytes passes its length, because a plain literal would stop at the
  // first of them.
  const std::vector<Case> cases = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},              // last line without CR LF
      {"a\rb\r", {"a", "b"}},              // CR alone ends a line
      {"a\nb\nc", {"a", "b", "c"}},          // LF alone ends a line
      {"a\n\r\nb", {"a", "", "b"}},          // LF, then CR LF
      {"a\n\rb\n\n", {"a", "", "b", ""}},    // LF CR is two line ends
      {"\r\n\r\n", {"", ""}},
      {"\r\r\n", {"", ""}},
      {"\r\n", {""}},
      {std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string(1, '\0')}},
  };
  for (const auto& c : cases) EXPECT_EQ(AllLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

// Lines are searched eight bytes at a time: a line end at every place of a
// word and across words is found, and the bytes next to CR and LF in value
// (with or without the high bit) are line content.
TEST(LineInput, LineEndsAtEveryPlaceOfAWord) {
  // Direct neighbours of LF (0x0a) and CR (0x0d), then both with the high bit set (0x8a, 0x8d) and
  // with 0x10 added (0x1a, 0x1d). A word-wise search that masks or borrows wrongly would take one
  // of them for a line end.
  const std::string near = std::string("\x0b\x0c\x0e\x09\x8a\x8d\x1a\x1d", 8);
  for (const char* end : {"\r", "\n", "\r\n"}) {
    std::string bytes;
    std::vector<std::string> lines;
    // Lengths 0 to 20 reach past two words, and as the lines lie back to back their starts shift
    // against the word grid as well.
    for (size_t length = 0; length <= 20; ++length) {
      std::string line;
      // Adding the length changes which byte begins the line, so the bytes beside a line end vary
      // too.
      for (size_t k = 0; k < length; ++k) line += near[(k + length) % near.size()];
      lines.push_back(line);
      bytes += line + end;
    }
    EXPECT_EQ(AllLines(bytes), lines) << testing::PrintToString(end);
    bytes += "last line without an end";
    lines.push_back("last line without an end");
    EXPECT_EQ(AllLines(bytes), lines) << testing::PrintToString(end);
  }
}

TEST(InputFile, OnlyBlanksLeft) {
  // The number takes its trailing blanks and one line end with it, leaving "  \r\n". That is blank
  // but not the end of the data, so a loop that reads numbers has to stop on OnlyBlanksLeft: with
  // Eof it would read once more and fail with PastEnd.
  InputFile in("1 \t\r\n  \r\n");
  EXPECT_FALSE(in.OnlyBlanksLeft());
  EXPECT_EQ(in.InputNumber(), 1);
  EXPECT_TRUE(in.OnlyBlanksLeft());
  EXPECT_FALSE(in.Eof());
  EXPECT_EQ(KindOf([&] { in.InputNumber(); }), FailureKind::PastEnd);
  EXPECT_TRUE(InputFile("").OnlyBlanksLeft());
  // A zero byte is content, not a blank.
  EXPECT_FALSE(InputFile(std::string(1, '\0')).OnlyBlanksLeft());
}

// Blanks, a comma or a line end separate numbers, and each item is converted leniently, so text
// counts as 0.
TEST(InputNumber, ItemsAndSeparators) {
  struct Case {
    std::string bytes;
    std::vector<double> values;
  };
  // In the last row the leading zero byte is an item of its own and reads as 0. The trailing one
  // goes with the 7; left behind, it would make the OnlyBlanksLeft check fail.
  const std::vector<Case> cases = {
      {"1 2 3", {1, 2, 3}},
      {"1,2,3\r\n", {1, 2, 3}},
      {"  1.5\t-2e3\r\n\r\n  4", {1.5, -2000, 4}},
      {"1\n2\r3", {1, 2, 3}},
      {"1 , 2", {1, 2}},
      {"1,,2", {1, 0, 2}},  // an empty item between two commas is 0
      {"abc 7", {0, 7}},    // text read as a number is 0
      {"\"12\",5", {12, 5}},
      {"&HFF 1D2", {255, 100}},
      {std::string("\0 6 7\0", 6), {0, 6, 7}},
  };
  for (const auto& c : cases) {
    InputFile in(c.bytes);
    std::vector<double> got;
    for (size_t i = 0; i < c.values.size(); ++i) got.push_back(in.InputNumber());
    EXPECT_EQ(got, c.values) << testing::PrintToString(c.bytes);
    // The right values are not enough: the reads must also have used up everything but blanks.
    EXPECT_TRUE(in.OnlyBlanksLeft()) << testing::PrintToString(c.bytes);
  }
}

TEST(InputNumber, ConsumesOnlyOneLineEnd) {
  // Reading a number, then a whole line, must see the empty line behind it.
  InputFile in("5\r\n\r\nnext\r\n");
  EXPECT_EQ(in.InputNumber(), 5);
  EXPECT_EQ(in.LineInput(), "");
  EXPECT_EQ(in.LineInput(), "next");

  // Blanks and then the comma are taken as the one separator, so the line end behind them still
  // closes an empty rest of the line.
  InputFile in2("5  ,\r\nnext");
  EXPECT_EQ(in2.InputNumber(), 5);
  EXPECT_EQ(in2.LineInput(), "");  // the comma was the separator; the CR LF stays
  EXPECT_EQ(in2.LineInput(), "next");
}

TEST(InputNumber, PastEndAndOverflow) {
  InputFile empty("");
  EXPECT_EQ(KindOf([&] { empty.InputNumber(); }), FailureKind::PastEnd);
  // Blanks and line ends alone hold no item, so this fails just as the empty input does.
  InputFile blanks(" \r\n\t");
  EXPECT_EQ(KindOf([&] { blanks.InputNumber(); }), FailureKind::PastEnd);
  InputFile one("1");
  EXPECT_EQ(one.InputNumber(), 1);
  EXPECT_EQ(KindOf([&] { one.InputNumber(); }), FailureKind::PastEnd);
  InputFile huge("1e999");
  EXPECT_EQ(KindOf([&] { huge.InputNumber(); }), FailureKind::Overflow);
}

// Text items end at a comma or a line end but not at a blank: "1.5 2.5" is one item here and two
// for InputNumber. Quotes are removed and protect commas and outer blanks; without a closing quote
// the item runs to the end of the data.
TEST(InputText, QuotedAndPlainItems) {
  struct Case {
    std::string bytes;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"abc,def\r\nghi", {"abc", "def", "ghi"}},
      {"  a b  ,c", {"a b", "c"}},          // blanks inside kept, trailing blanks cut
      {"\"a, b\",c", {"a, b", "c"}},
      {"\"  x  \"  ,y", {"  x  ", "y"}},
      {"\"open to end", {"open to end"}},
      {"\"\",z", {"", "z"}},
      {"a\nb", {"a", "b"}},
      {"1.5 2.5\r\n", {"1.5 2.5"}},
  };
  for (const auto& c : cases) {
    InputFile in(c.bytes);
    std::vector<std::string> got;
    for (size_t i = 0; i < c.items.size(); ++i) got.push_back(in.InputText());
    EXPECT_EQ(got, c.items) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(in.OnlyBlanksLeft()) << testing::PrintToString(c.bytes);
  }
  InputFile in("x");
  in.InputText();
  EXPECT_EQ(KindOf([&] { in.InputText(); }), FailureKind::PastEnd);
}

TEST(InputFile, ArbitraryBytesNeverCrash) {
  std::mt19937 rng(12345);
  // Mostly characters that mean something to the readers, so that random strings often come close
  // to real numbers, quotes and line ends. A quarter of the bytes below are drawn from all 256
  // values instead.
  const std::string alphabet = std::string("0123456789.eEdD+-&HhOo,\" \t\r\nx", 30) + std::string(1, '\0');
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i)
      bytes += rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    // The same bytes go through the number, text and line reader in turn, each from a new
    // InputFile.
    for (int mode = 0; mode < 3; ++mode) {
      InputFile in(bytes);
      for (int step = 0; step < 100 && !in.Eof(); ++step) {
        const size_t before = in.Position();
        try {
          if (mode == 0) in.InputNumber();
          else if (mode == 1) in.InputText();
          else in.LineInput();
        } catch (const Failure& f) {
          // Only these two kinds may come from reading odd bytes. The loop stops at a failure, so
          // nothing is claimed about the position after one.
          EXPECT_TRUE(f.kind() == FailureKind::PastEnd || f.kind() == FailureKind::Overflow);
          break;
        }
        // Every successful read has to move forward, or a caller looping until Eof would never
        // finish. With fewer than 40 bytes, progress also means the 100 steps are never used up.
        ASSERT_GT(in.Position(), before) << testing::PrintToString(bytes);
        ASSERT_LE(in.Position(), in.Size());
      }
    }
  }
}

TEST(InputFile, ReadsAMegabyteOfNumbers) {
  // Each line is 25 bytes, so 41944 lines are needed to reach a megabyte, which makes 125832
  // numbers.
  std::string bytes;
  while (bytes.size() < (1u << 20)) bytes += "  12.345  6789.5 -0.001\r\n";
  InputFile in(bytes);
  double sum = 0;
  size_t count = 0;
  while (!in.OnlyBlanksLeft()) sum += in.InputNumber(), ++count;
  EXPECT_EQ(count % 3, 0u);
  // The tolerance leaves room for rounding that builds up over the many additions.
  EXPECT_NEAR(sum, (12.345 + 6789.5 - 0.001) * (count / 3), 1e-3);
}

// Gives each test an empty folder of its own. The process id and the test name in its path keep
// runs in parallel apart.
class FileTableTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xandor-textfile-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything an earlier run with the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // Reads in binary mode so that CR LF is compared as written. A file that cannot be opened yields
  // an empty string.
  static std::string Contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  fs::path dir_;
};

TEST_F(FileTableTest, WriteAppendAndReadBack) {
  FileTable files;
  OutputFile& out = files.OpenOutput(Path("a.txt"), 1);
  out.Print("ab");
  // The column is where the next character would go, so two characters lead from 1 to 3. A line
  // end puts it back to 1, even an LF inside printed text, which is written unchanged.
  EXPECT_EQ(out.Column(), 3);
  out.PrintLn(" 1 ");
  EXPECT_EQ(out.Column(), 1);
  out.Print("x\ny");
  EXPECT_EQ(out.Column(), 2);
  files.Close(1);
  EXPECT_EQ(Contents(Path("a.txt")), "ab 1 \r\nx\ny");

  // The file ended in "y" without a line end, so the appended z joins the same line. Appending to
  // a missing file creates it.
  files.OpenAppend(Path("a.txt"), 1).PrintLn("z");
  files.OpenAppend(Path("new.txt"), 2).Print("n");
  files.CloseAll();
  EXPECT_FALSE(files.AnyOpen());
  EXPECT_EQ(Contents(Path("a.txt")), "ab 1 \r\nx\nyz\r\n");
  EXPECT_EQ(Contents(Path("new.txt")), "n");

  files.OpenOutput(Path("a.txt"));  // emptied
  files.CloseAll();
  EXPECT_EQ(Contents(Path("a.txt")), "");

  // The temporary stream is destroyed at the end of this statement, which writes the data out
  // before OpenInput reads it.
  std::ofstream(Path("in.txt"), std::ios::binary) << "1,2\r\nline\r\n";
  InputFile& in = files.OpenInput(Path("in.txt"));
  EXPECT_EQ(in.InputNumber(), 1);
  EXPECT_EQ(in.InputNumber(), 2);
  EXPECT_EQ(in.LineInput(), "line");
  EXPECT_TRUE(in.Eof());
  EXPECT_EQ(ReadWholeFile(Path("in.txt")), "1,2\r\nline\r\n");
}

// FreeFile gives the lowest unused number, and an open without a number takes that one. Numbers 1,
// 2 and 5 in use make 3 the next; closing 1 makes it 1 again.
TEST_F(FileTableTest, FileNumbers) {
  std::ofstream(Path("in.txt")) << "x";
  FileTable files;
  EXPECT_EQ(files.FreeFile(), 1);
  files.OpenInput(Path("in.txt"));
  files.OpenOutput(Path("o2.txt"));
  files.OpenOutput(Path("o5.txt"), 5);
  EXPECT_EQ(files.FreeFile(), 3);
  files.Close(1);
  EXPECT_EQ(files.FreeFile(), 1);
  EXPECT_EQ(files.OpenAppend(Path("o1.txt")).Column(), 1);
  EXPECT_EQ(files.FreeFile(), 3);

  // A number in use refuses a second file and leaves the first untouched.
  files.Output(5).Print("keep");
  // The clash is a FileOpen failure even when the second file is the same one. Asking for a number
  // that is closed, negative or open in the other direction gives Other instead.
  EXPECT_EQ(KindOf([&] { files.OpenOutput(Path("o5.txt"), 5); }), FailureKind::FileOpen);
  EXPECT_EQ(KindOf([&] { files.OpenInput(Path("in.txt"), 2); }), FailureKind::FileOpen);
  EXPECT_EQ(KindOf([&] { files.Input(5); }), FailureKind::Other);
  EXPECT_EQ(KindOf([&] { files.Output(9); }), FailureKind::Other);
  EXPECT_EQ(KindOf([&] { files.Input(9); }), FailureKind::Other);
  EXPECT_EQ(KindOf([&] { files.OpenOutput(Path("neg.txt"), -1); }), FailureKind::Other);
  files.Close(9);  // closing a number not open does nothing
  files.CloseAll();
  // Had the refused second open emptied or replaced the file, this text would be missing.
  EXPECT_EQ(Contents(Path("o5.txt")), "keep");
  EXPECT_EQ(files.FreeFile(), 1);
}

TEST_F(FileTableTest, OpenFailures) {
  FileTable files;
  // A missing file, a folder, and a path whose parent does not exist. On Linux fopen can open a
  // folder for reading and fail only at the first read, so the folder row demands a refusal at the
  // open itself.
  for (const std::string& p : {Path("missing.txt"), dir_.string(), Path("no/such/dir.txt")}) {
    EXPECT_EQ(KindOf([&] { files.OpenInput(p); }), FailureKind::FileOpen) << p;
    EXPECT_EQ(KindOf([&] { ReadWholeFile(p); }), FailureKind::FileOpen) << p;
  }
  EXPECT_EQ(KindOf([&] { files.OpenOutput(dir_.string()); }), FailureKind::FileOpen);
  EXPECT_EQ(KindOf([&] { files.OpenAppend(Path("no/such/dir.txt")); }), FailureKind::FileOpen);
  EXPECT_FALSE(files.AnyOpen());
  // A failed open must not use up a number.
  EXPECT_EQ(files.FreeFile(), 1);

  // The superuser is not held back by file permissions, so this check makes sense for other users
  // only.
  if (::geteuid() != 0) {
    std::ofstream(Path("locked.txt")) << "x";
    fs::permissions(Path("locked.txt"), fs::perms::none);
    EXPECT_EQ(KindOf([&] { files.OpenInput(Path("locked.txt")); }), FailureKind::FileOpen);
  }
}

TEST_F(FileTableTest, WriteErrorsSurfaceOnClose) {
  // On Linux this device accepts an open but fails writes as if the disk were full.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  {
    FileTable files;
    // The short line still fits the buffer, so the error appears when Close writes it out. The
    // number must be released all the same.
    files.OpenOutput("/dev/full", 1).PrintLn("data");
    EXPECT_EQ(KindOf([&] { files.Close(1); }), FailureKind::FileIO);
    EXPECT_FALSE(files.AnyOpen());
  }
  {
    // CloseAll closes the good file too before it reports the failure.
    FileTable files;
    files.OpenOutput("/dev/full", 1).PrintLn("data");
    files.OpenOutput(Path("good.txt"), 2).PrintLn("ok");
    EXPECT_EQ(KindOf([&] { files.CloseAll(); }), FailureKind::FileIO);
    EXPECT_FALSE(files.AnyOpen());
    EXPECT_EQ(Contents(Path("good.txt")), "ok\r\n");
  }
  {
    // A write too large for the buffer fails at once.
    FileTable files;
    OutputFile& out = files.OpenOutput("/dev/full");
    // One megabyte does not stay in the buffer, so Print itself meets the error.
    EXPECT_EQ(KindOf([&] { out.Print(std::string(1 << 20, 'x')); }), FailureKind::FileIO);
    files.CloseAllQuietly();
    EXPECT_FALSE(files.AnyOpen());
  }
  {
    FileTable files;
    // Destructors are noexcept by default, so a failure thrown out of this one would end the
    // program.
    files.OpenOutput("/dev/full").PrintLn("data");
  }  // the destructor closes quietly
}

TEST(OutputFile, UseAfterCloseFails) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The stream is closed through OutputFile, so the test does not call fclose itself. The second
  // Close must not reach the C stream again, as closing it twice is undefined, and a later Print
  // has to fail before touching it.
  OutputFile out(f, "tmp");
  out.Print("x");
  out.Close();
  out.Close();  // closing twice is harmless
  EXPECT_EQ(KindOf([&] { out.Print("y"); }), FailureKind::FileIO);
}

}  // namespace
}  // namespace xandor
