// SPDX-License-Identifier: GPL-3.0-or-later
// Savitzky-Golay smoothing and derivatives of equally spaced values.
//
// Each output value is the value (or derivative) at that point of the
// polynomial of degree `order` fitted by least squares to the 2*halfWidth+1
// values around it. The first and last halfWidth points take the polynomial
// fitted to the first (last) full window, evaluated at their positions, so
// the ends are neither padded nor mirrored. Derivatives are with respect to
// x for points `delta` apart (d^k/dx^k, divided by delta^k).
#pragma once

#include <vector>

namespace xandor::pattern {

struct SavitzkyGolayOptions {
  int halfWidth = 5;    // points on each side; the window is 2*halfWidth+1 wide
  int order = 2;        // degree of the local polynomial, below the window width
  int derivative = 0;   // 0 smooths; 1, 2, ... give derivatives (at most order)
  double delta = 1.0;   // spacing of the x values, for the derivatives' scale
};

// The weights of the window's 2*halfWidth+1 values (offsets -halfWidth ..
// halfWidth) that give the result at offset `at` of the window's centre.
// Throws std::invalid_argument for options out of range.
std::vector<double> SavitzkyGolayWeights(const SavitzkyGolayOptions& options, int at = 0);

// The smoothed values (or a derivative), one per input value. Where the
// input has fewer values than a window, the window narrows to the widest
// odd width it holds and the order to at most that width less one (a
// derivative above it is 0); an empty input gives an empty output. Throws
// std::invalid_argument for options out of range (negative half-width,
// order or derivative, order not below the window, derivative above the
// order, delta not positive).
std::vector<double> SavitzkyGolay(const std::vector<double>& y, const SavitzkyGolayOptions& options);

}  // namespace xandor::pattern
