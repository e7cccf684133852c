// SPDX-License-Identifier: GPL-3.0-or-later
// The workbench's result store: every refinement method puts the cell it
// found here, as a RefinedCell; the diagnostics, the CIF export, the
// residual plot and "Refine without flagged" read the last one. It lives as
// long as the workbench window stays loaded.
#pragma once

#include <optional>

#include "cell/refinement.h"

namespace xandor::cell {

class ResultStore {
 public:
  // Keeps r as the last result, in place of the one before.
  void Put(RefinedCell r) {
    last_ = std::move(r);
    generation_ = NextGeneration();
  }
  // The last result; nullptr until a refinement has stored one.
  const RefinedCell* Last() const { return last_ ? &*last_ : nullptr; }
  // Changes with every Put, so that a view can tell a new result from the
  // one it shows; never the same for two Puts of a run (0 before any).
  unsigned long Generation() const { return generation_; }
  void Clear() {
    last_.reset();
    generation_ = NextGeneration();
  }

 private:
  static unsigned long NextGeneration() {
    static unsigned long counter = 0;
    return ++counter;
  }
  std::optional<RefinedCell> last_;
  unsigned long generation_ = 0;
};

}  // namespace xandor::cell
