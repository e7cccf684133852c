// SPDX-License-Identifier: GPL-3.0-or-later
// The number services every writer leans on: one value in a picture, then in
// a text picture, as the free-ascii and DBWS writers use them; the general
// text form.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "workspace/text.h"

namespace {

std::vector<double> Angles() {
  std::vector<double> v;
  for (int i = 0; i < 4096; ++i) v.push_back(5 + 0.001 * i);
  return v;
}

void BM_FormatAngle(benchmark::State& state) {
  const auto values = Angles();
  size_t i = 0;
  for (auto _ : state) {
    std::string s = xandor::Format(values[i++ % values.size()], "######0.000##", "@@@@@@@@@@@@@");
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_FormatAngle);

void BM_AppendFormatAngle(benchmark::State& state) {
  const auto values = Angles();
  std::string line;
  size_t i = 0;
  for (auto _ : state) {
    line.clear();
    xandor::AppendFormat(line, values[i++ % values.size()], "######0.000##", "@@@@@@@@@@@@@");
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(BM_AppendFormatAngle);

void BM_FormatCount(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    std::string s = xandor::Format(static_cast<double>((i++ * 31) % 5000), "#####0. ", "@@@@@@@@");
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_FormatCount);

void BM_StrAngle(benchmark::State& state) {
  const auto values = Angles();
  size_t i = 0;
  for (auto _ : state) {
    std::string s = xandor::Str(values[i++ % values.size()]);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StrAngle);

}  // namespace
