// SPDX-License-Identifier: GPL-3.0-or-later
// How many threads a parallel computation (the grid search, the peak fit,
// the indexing) runs on: the number asked for when not 0; else the whole
// number 1..1024 in XANDOR_THREADS; else every core.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace xandor {

inline unsigned ThreadsFor(unsigned requested) {
  if (requested != 0) return requested;
  if (const char* env = std::getenv("XANDOR_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n >= 1 && n <= 1024) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace xandor
