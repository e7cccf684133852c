// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter sets of the workbench as types of their own: a cell with its
// volume, the vectors of the linear least squares and of the iterative
// refinements, their flags and their esds. Each keeps the index base of its
// numeric code (element 0 unused) for the loops over parameters, and names
// its elements; being distinct types, one is never handed in for another.
#pragma once

#include <array>
#include <cstddef>

#include "workspace/failure.h"

namespace xandor::cell {

// Elements 1..N-1 of a parameter set; element 0 is unused.
template <class T, std::size_t N>
struct OneBased {
  std::array<T, N> v{};

  T& operator[](std::size_t i) { return v[i]; }
  const T& operator[](std::size_t i) const { return v[i]; }
  T& at(std::size_t i) { return v.at(i); }
  const T& at(std::size_t i) const { return v.at(i); }
  auto begin() { return v.begin(); }
  auto end() { return v.end(); }
  auto begin() const { return v.begin(); }
  auto end() const { return v.end(); }
  static constexpr std::size_t size() { return N; }
  T* data() { return v.data(); }
  const T* data() const { return v.data(); }
  void fill(const T& x) { v.fill(x); }
  bool operator==(const OneBased&) const = default;
};

// A cell and its volume, 1..7: a, b, c, alpha, beta, gamma (degrees), V;
// a direct cell, or a reciprocal one with 1/V.
struct CellArray : OneBased<double, 8> {
  double& a() { return v[1]; }
  double& b() { return v[2]; }
  double& c() { return v[3]; }
  double& alpha() { return v[4]; }
  double& beta() { return v[5]; }
  double& gamma() { return v[6]; }
  double& volume() { return v[7]; }
  double volume() const { return v[7]; }
  bool operator==(const CellArray&) const = default;
};

// The parameter vector of the linear least squares, 1..8: zero error, half
// the wavelength, a*, b*, c*, and the angles alpha*, beta*, gamma* in
// radians (on entry: the zero in degrees, the wavelength, the direct cell).
struct ParamVector : OneBased<double, 9> {
  double& zero() { return v[1]; }
  double& halfLambda() { return v[2]; }
  double zero() const { return v[1]; }
  double halfLambda() const { return v[2]; }
  bool operator==(const ParamVector&) const = default;
};
// Standard deviations arranged as ParamVector.
struct EsdVector : OneBased<double, 9> {
  bool operator==(const EsdVector&) const = default;
};
// Flags arranged as ParamVector: 1 refine, 0 keep.
struct FlagVector : OneBased<i16, 9> {
  bool operator==(const FlagVector&) const = default;
};
// One row of a matrix over the elements of ParamVector.
struct ParamRow : OneBased<double, 9> {
  bool operator==(const ParamRow&) const = default;
};
// Covariance of the elements of ParamVector, (i, j) in 1..8 in its units
// (0 where an element is not refined; a tied element has the row of its
// leader).
struct ParamCovariance : OneBased<ParamRow, 9> {
  bool operator==(const ParamCovariance&) const = default;
};

// A reciprocal cell 1..6: a*, b*, c* (1/A), alpha*, beta*, gamma* (degrees).
struct RecipVector : OneBased<double, 7> {
  double aStar() const { return v[1]; }
  double bStar() const { return v[2]; }
  double cStar() const { return v[3]; }
  double alphaStar() const { return v[4]; }
  double betaStar() const { return v[5]; }
  double gammaStar() const { return v[6]; }
  bool operator==(const RecipVector&) const = default;
};

// One row of a matrix over the elements of RecipVector.
struct RecipRow : OneBased<double, 7> {
  bool operator==(const RecipRow&) const = default;
};
// Covariance of a reciprocal cell 1..6 (angles in degrees).
struct RecipCovariance : OneBased<RecipRow, 7> {
  bool operator==(const RecipCovariance&) const = default;
};
// Derivatives of the direct cell (rows 1..6, angles in degrees) and of its
// volume (row 7) by the reciprocal cell (columns 1..6, angles in degrees).
struct DirectJacobianMatrix : OneBased<RecipRow, 8> {
  bool operator==(const DirectJacobianMatrix&) const = default;
};

// The parameter vector of the iterative methods, 1..8: a*, b*, c* (1/A),
// alpha*, beta*, gamma* (degrees), wavelength (A), zero error (degrees of
// 2 theta). The check box chkRefine(i) flags element i + 1.
struct CellParams : OneBased<double, 9> {
  double& aStar() { return v[1]; }
  double& bStar() { return v[2]; }
  double& cStar() { return v[3]; }
  double& alphaStar() { return v[4]; }
  double& betaStar() { return v[5]; }
  double& gammaStar() { return v[6]; }
  double& lambda() { return v[7]; }
  double& zero() { return v[8]; }
  double lambda() const { return v[7]; }
  double zero() const { return v[8]; }
  bool operator==(const CellParams&) const = default;
};
// Derivatives of one value by the elements of CellParams, arranged as it.
struct CellDerivatives : OneBased<double, 9> {
  bool operator==(const CellDerivatives&) const = default;
};
// Refine flags arranged as CellParams: 1 refine, 0 keep.
struct RefineFlags : OneBased<i16, 9> {
  bool Refines(std::size_t i) const { return v[i] == 1; }
  bool operator==(const RefineFlags&) const = default;
};

}  // namespace xandor::cell
