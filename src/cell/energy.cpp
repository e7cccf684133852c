// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/energy_compute.h"

#include <cmath>

#include "workspace/text.h"

namespace xandor::cell {

double EnergyToD(double energy, double detector2Theta) {
  // Bragg's law solved for d. The detector angle is 2 theta, hence the half, and deg turns degrees
  // into radians.
  return Div(kEnergyDConstant, energy * std::sin((detector2Theta / 2) / deg));
}

double ReferenceTheta(double d, double lambda) {
  const double sn = Div(lambda / 2, d);
  // The arcsine written as an arctangent: d equal to lambda gives sn = 0.5 and an angle of 30
  // degrees.
  return Finite(deg * std::atan(Div(sn, Sqrt(1 - sn * sn))));
}

double ReferenceWavelength(const std::vector<double>& d) {
  const double sqrt3 = std::sqrt(3.0);
  double smallest = 0;
  for (double v : d)
    if (v > 0 && (smallest == 0 || v < smallest)) smallest = v;
  // The limit lies at d = 1.54 / sqrt 3, about 0.889. A smallest d of 0.5 gives 0.866 instead,
  // whose sine there is 0.433 / 0.5 = 0.866, or 60 degrees.
  if (smallest == 0 || 1.54 <= sqrt3 * smallest) return 1.54;
  return sqrt3 * smallest;
}

}  // namespace xandor::cell
