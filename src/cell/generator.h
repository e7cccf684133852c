// The reflection generator: every reflection (h k l) of the cell in the
// boxes up to a 2 theta limit, with its d spacing and 2 theta, in order of
// decreasing d, without the equivalent ones and those the lattice centring
// forbids; listed in the report pad, or sent to the data grid or to the
// theoretical column of the standard grid.
#pragma once

#include <vector>

#include "cell/model.h"
#include "cell/notes.h"

namespace xandor::cell {

// One generated reflection; 2 theta and d are kept in single precision.
struct HklRecord {
  i16 h = 0, k = 0, l = 0;
  float twoTheta = 0, d = 0;
};

// Destinations of putdata.
enum class HklDestination { ReportPad = 1, DataGrid = 2, StandardGrid = 3 };

// The generator. Prompts for the 2 theta limit, the index maxima and the
// lattice symbol; reports its own failures.
void putdata(Session& s, Workbench& w, HklDestination dest);

// The sweep of a cell type with the index maxima: records in sweep order,
// 2 theta and d computed from the reciprocal cell as1..gs (angles in degrees).
// The sweep size is a 16-bit product and fails beyond 32767.
std::vector<HklRecord> SweepReflections(const Notes& notes, int cellType, i16 hmax, i16 kmax, i16 lmax, double lambda,
                                        double as, double bs, double cs, double alphas, double betas,
                                        double gammas);

// Order of decreasing d; entries of equal d keep their order.
void SortByDecreasingD(const std::vector<HklRecord>& records, std::vector<i16>& list);

}  // namespace xandor::cell
