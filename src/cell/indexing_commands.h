// SPDX-License-Identifier: GPL-3.0-or-later
// From the observed lines of the data grid to indices: matching the lines to
// the reflections of the cell in the boxes (mnuMatchPeaks), automatic
// indexing (mnuAutoIndex, with mnuAutoIndexTriclinic ticking the triclinic
// search) and taking one of its candidates into the window
// (mnuUseCandidate).
#pragma once

#include <string>
#include <vector>

#include "cell/model.h"
#include "indexing/indexing.h"
#include "workspace/commands.h"

namespace xandor::cell {

// The cell-type code (CmbCellType) of a candidate's system; hR cells are
// given in hexagonal axes.
int CellTypeOf(indexing::CrystalSystem s);

// ---- Matching observed lines to a cell ------------------------------------

struct MatchLine {
  int row = 0;              // data grid row
  double twoTheta = 0;      // observed
  double tolerance = 0.05;  // window, degrees 2 theta
  bool indexed = false;
  int h = 0, k = 0, l = 0;
  double calc2Theta = 0;    // on the observed scale
};

struct MatchResult {
  std::array<double, 6> cell{};
  std::array<double, 6> esd{};
  double zero = 0, zeroEsd = 0;
  int cycles = 0;
  bool converged = false;    // the assignment stopped changing
  std::vector<MatchLine> lines;
  std::string failure;       // why it stopped, or empty
};

// Matches the lines to the generated reflections of the cell (cell type
// code, lattice symbol P I F C R) at the wavelength, one observed line per
// reflection group, and refines cell (and zero when refineZero) by least
// squares until the assignment stops changing.
MatchResult MatchAndRefine(std::vector<MatchLine> lines, int cellType, const std::string& lattice,
                           const std::array<double, 6>& cell, double lambda, bool refineZero);

// frmRefine.mnuMatchPeaks, mnuAutoIndex, mnuAutoIndexTriclinic, mnuUseCandidate.
void RegisterIndexingCommands(CommandTable& t);

}  // namespace xandor::cell
