// SPDX-License-Identifier: GPL-3.0-or-later
// The search's thread setting: a requested count wins; otherwise
// XANDOR_THREADS when it is a sensible whole number, else every core.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "cell/search.h"

namespace xandor::cell {
namespace {

TEST(SearchThreads, EnvironmentSettingAndItsFallback) {
  const char* was = std::getenv("XANDOR_THREADS");
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    const char* value;  // nullptr: unset
    unsigned expected;  // 0: every core
  };
  const Case cases[] = {{nullptr, 0}, {"1", 1}, {"3", 3}, {"1024", 1024}, {"0", 0}, {"-2", 0},
                        {"", 0},      {"4x", 0}, {" 2", 2}, {"1025", 0},  {"many", 0}};
  for (const Case& c : cases) {
    if (c.value) setenv("XANDOR_THREADS", c.value, 1);
    else unsetenv("XANDOR_THREADS");
    EXPECT_EQ(SearchThreads(0), c.expected ? c.expected : all) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(SearchThreads(5), 5u);
  }
  if (saved) setenv("XANDOR_THREADS", saved->c_str(), 1);
  else unsetenv("XANDOR_THREADS");
}

}  // namespace
}  // namespace xandor::cell
