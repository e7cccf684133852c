// Reflection list decimation, the workbench's "Decimate" menu: a FULLPROF
// .fou, GSAS .rfl or SHELX .hkl list is thinned so that the reflections kept
// lie more than a 2 theta tolerance apart, and the kept ones are appended to
// a file as SHELX .hkl lines closed by the end record.
#pragma once

#include <array>
#include <string>

#include "cell/geometry.h"
#include "cell/model.h"
#include "workspace/session.h"

namespace xandor::decimate {

// 2 theta in degrees of reflection h, k, l for a reciprocal cell (entries 1
// to 6 used, angles in degrees). The six index products are formed in
// 16 bits; when one overflows or Q comes out negative the routine reports
// "Error in 2 theta calculation...?" and returns 0. Beyond the wavelength's
// reach the arc sine reports its own failure and the result is 0.
double TwoTheta(Session& s, const cell::CellArray& recip, double lambda, i16 h, i16 k, i16 l);

enum class ListFormat { Fullprof, Gsas, Shelx };

// What the decimation reads from the workbench: the six cell boxes and the
// wavelength box, as typed.
struct CellBoxes {
  std::array<std::string, 6> cell;
  std::string wavelength;
};

CellBoxes ReadCellBoxes(const cell::Workbench& w);

// One decimation run on the given boxes: checks, parameter table, the two
// file dialogs, the tolerance and batch prompts, the pass over the list.
void Decimate(Session& s, const CellBoxes& boxes, ListFormat format);

// The three menu commands.
void mnuOverlapFullprof(Session& s, cell::Workbench& w);
void mnuOverlapGsas(Session& s, cell::Workbench& w);
void mnuOverlapShelx(Session& s, cell::Workbench& w);

}  // namespace xandor::decimate
