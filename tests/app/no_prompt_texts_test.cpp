// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points drive the formats through their data: no program of
// src/app recognises a prompt by its text or a failure by a report line. The
// texts are taken from the commands themselves: the prompts and boxes of the
// formats and the workspace, the error lines their failure endings write,
// and the report lines a converter would have to look for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "support/test_support.h"

namespace xandor::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = XANDOR_SOURCE_DIR;

std::string Text(const fs::path& p) { return ReadFile(p.string()); }

// The first string literal behind each match of call in the sources of
// folder: the text the call shows or writes (up to where the code adds to it).
void Literals(const std::string& folder, const std::regex& call, std::set<std::string>& out) {
  for (const auto& e : fs::directory_iterator(kSource / "src" / folder)) {
    const std::string text = Text(e.path());
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
      if ((*it)[1].length() >= 8) out.insert((*it)[1]);
  }
}

TEST(AppSources, HoldNoPromptTextNorReportLine) {
  std::set<std::string> prompts, lines;
  const std::regex prompt(R"((?:InputBox|MsgBox|ask\.block|ask\.columns)\(\s*"([^"\\]+))");
  const std::regex ending(
      R"((?:WithCause\(|FailureEnding\{?|RunOrReport\(s,\s*|ReportRefusal\(s,\s*|const char\*\s+k\w*Error\w*\s*=)\s*"([^"\\]+))");
  for (const char* folder : {"formats", "workspace"}) {
    Literals(folder, prompt, prompts);
    Literals(folder, ending, lines);
  }
  // Found in the commands: the extraction works.
  auto found = [](const std::set<std::string>& texts, const std::string& start) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; });
  };
  for (const char* p : {"Set a title for this datafile: ", "How many lines want to ignore ?", "Enter initial 2 theta",
                        "I don't have the x data range. ", "This file holds ", "Columns for x, y and sigma"})
    EXPECT_TRUE(found(prompts, p)) << p;
  for (const char* l : {"An error has occured...", "Something is wrong here...", "An error occured in VerificaDate"})
    EXPECT_TRUE(found(lines, l)) << l;
  // Lines of the formats' accounts and of a failed save.
  for (const char* l : {"Another error", "Fatal error", "Error in ", "I don't have any data",
                        "The file ends before the last point", "the number of points is set to maximum possible",
                        "nothing read.", "This file is of no known format", "xylib cannot read",
                        "xylib could not read this file", "; the file will not read back as this pattern.",
                        " was not saved: ", "cannot write in the folder of ",
                        ", not a file: nothing was written.", "Done..."})
    lines.insert(l);
  lines.insert(prompts.begin(), prompts.end());
  for (const auto& e : fs::directory_iterator(kSource / "src" / "app")) {
    const std::string text = Text(e.path());
    for (const std::string& l : lines)
      EXPECT_EQ(text.find(l), std::string::npos) << e.path().filename().string() << " holds \"" << l << "\"";
  }
}

}  // namespace
}  // namespace xandor::test
