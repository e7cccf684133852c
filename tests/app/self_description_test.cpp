// SPDX-License-Identifier: GPL-3.0-or-later
// What the programs say about themselves comes from one source: the
// manual pages name every option of xandor-convert's table and every verb
// and option of xandor-batch, --help is made from the table, and every
// program answers --version with the one version.
#include <gtest/gtest.h>

#include "app/batch.h"
#include "app/convert_options.h"
#include "support/test_support.h"
#include "workspace/version.h"

namespace xandor::test {
namespace {

// A name as a manual page writes it: every "-" as "\-".
std::string Roff(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

std::string Section(const std::string& page, const std::string& heading) {
  const size_t at = page.find(".SH " + heading);
  if (at == std::string::npos) return {};
  return page.substr(at, page.find(".SH ", at + 4) - at);
}

TEST(SelfDescription, TheConverterPageNamesEveryOption) {
  const std::string page = ReadFile(std::string(XANDOR_SOURCE_DIR) + "/data/man/xandor-convert.1");
  const std::string synopsis = Section(page, "SYNOPSIS"), options = Section(page, "OPTIONS");
  const std::string help = ConvertHelpText();
  for (const ConvertOptionRow& r : ConvertOptionRows()) {
    if (!*r.name) continue;
    EXPECT_NE(synopsis.find(Roff(r.name)), std::string::npos) << r.name << " in the synopsis";
    EXPECT_NE(options.find(Roff(r.name)), std::string::npos) << r.name << " in OPTIONS";
    EXPECT_NE(help.find("  " + std::string(r.name)), std::string::npos) << r.name << " in --help";
  }
  EXPECT_EQ(ConvertUsageLine().rfind("usage: xandor-convert --to FORMAT [--from FORMAT|auto]", 0), 0u)
      << ConvertUsageLine();
}

TEST(SelfDescription, TheBatchPageNamesEveryVerbAndOption) {
  const std::string page = ReadFile(std::string(XANDOR_SOURCE_DIR) + "/data/man/xandor-batch.1");
  const std::string verbs = Section(page, "VERBS");
  for (const std::string& v : BatchVerbNames())
    EXPECT_TRUE(verbs.find(".BI " + v + " ") != std::string::npos || verbs.find("\" " + v + "\"") != std::string::npos ||
                verbs.find(".B " + v + " ") != std::string::npos)
        << v;
  for (const char* option : {"--clock", "--strict", "--help", "--version"}) {
    EXPECT_NE(Section(page, "OPTIONS").find(Roff(option)), std::string::npos) << option;
  }
  EXPECT_NE(Section(page, "SYNOPSIS").find(Roff("--strict")), std::string::npos);
}

TEST(SelfDescription, EveryProgramHasTheOneVersion) {
  const std::string expected = std::string(" ") + kVersion + "\n";
  int status = -1;
  EXPECT_EQ(CommandOutput(std::string(XANDOR_BATCH_EXE) + " --version", &status), "xandor-batch" + expected);
  EXPECT_EQ(CommandOutput(std::string(XANDOR_CONVERT_EXE) + " --version", &status), "xandor-convert" + expected);
  for (const char* page : {"xandor.1", "xandor-batch.1", "xandor-convert.1"}) {
    const std::string text = ReadFile(std::string(XANDOR_SOURCE_DIR) + "/data/man/" + page);
    EXPECT_NE(text.find(std::string("\"") + kAppTitle + "\""), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace xandor::test
