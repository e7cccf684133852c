// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/candidates.h"

#include <cstdio>

#include "workspace/text.h"

namespace xandor::cell {

namespace {

// A result longer than 63 characters is cut to fit buf, because snprintf never writes past the
// size it is given.
std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string CandidateLine(int rank, const indexing::Candidate& c) {
  // The fields follow the column order of the header in CandidatesText, so a change here needs the
  // same change there.
  return Str(rank) + "\t" + indexing::SystemName(c.system) + "\t" + c.lattice + "\t" + Fixed(c.cell[0], 5) + "\t" +
         Fixed(c.cell[1], 5) + "\t" + Fixed(c.cell[2], 5) + "\t" + Fixed(c.cell[3], 3) + "\t" + Fixed(c.cell[4], 3) +
         "\t" + Fixed(c.cell[5], 3) + "\t" + Fixed(c.volume, 2) + "\t" + Fixed(c.m20, 1) + "\t" + Fixed(c.fn, 1) +
         "\t" + Str(c.unindexed) + "\t" + Fixed(c.zero, 4);
}

}  // namespace

std::string CandidatesText(const std::vector<indexing::Candidate>& candidates) {
  std::string out = "# rank\tsystem\tlattice\ta\tb\tc\talpha\tbeta\tgamma\tvolume\tM20\tFN\tunindexed\tzero\n";
  int rank = 0;
  // The rank is just the position in the list, counted from 1; nothing is sorted here, so the
  // caller's order decides it.
  for (const indexing::Candidate& c : candidates) out += CandidateLine(++rank, c) + "\n";
  return out;
}

}  // namespace xandor::cell
