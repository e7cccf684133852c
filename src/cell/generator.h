// The reflection generator: every reflection (h k l) of the cell in the
// boxes up to a 2 theta limit, with its d spacing and 2 theta, in order of
// decreasing d, without the equivalent ones and those the lattice centring
// forbids; listed in the report pad, or sent to the data grid or to the
// theoretical column of the standard grid.
#pragma once

#include <string>
#include <vector>

#include "cell/model.h"
#include "cell/notes.h"
#include "cell/params.h"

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

// What the generator works from.
struct GeneratorInput {
  int cellType = 0;
  double lambda = 0;
  float limit = 0;  // the 2 theta limit, degrees
  i16 hmax = 0, kmax = 0, lmax = 0;
  CellArray recip{};  // the reciprocal cell 1..6, angles in degrees
};

// The sweep with the reflections below the limit listed (record numbers,
// from 1, in order of decreasing d); a listed reflection equivalent to one
// before it, and the second of neighbours of equal d and equal index
// squares, have their d set to 0.
struct HklCandidates {
  std::vector<HklRecord> records;
  std::vector<i16> list;
};
HklCandidates SweepCandidates(const Notes& notes, const GeneratorInput& in);

// The planes the generator gives, in order of decreasing d: once the listed
// candidates that the lattice symbol forbids ("I", "C", "F"; any other
// forbids none) have their d set to 0, the records of d above half the
// wavelength and of 2 theta below the limit.
std::vector<HklRecord> SelectPlanes(HklCandidates candidates, const std::string& symbol, const GeneratorInput& in);

// The sweep of a cell type with the index maxima: records in sweep order,
// 2 theta and d computed from the reciprocal cell as1..gs (angles in degrees).
// The sweep size is a 16-bit product and fails beyond 32767.
std::vector<HklRecord> SweepReflections(const Notes& notes, int cellType, i16 hmax, i16 kmax, i16 lmax, double lambda,
                                        double as, double bs, double cs, double alphas, double betas,
                                        double gammas);

// Order of decreasing d; entries of equal d keep their order.
void SortByDecreasingD(const std::vector<HklRecord>& records, std::vector<i16>& list);

}  // namespace xandor::cell
