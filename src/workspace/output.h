// Checks made before a pattern is written.
#pragma once

#include "workspace/session.h"

namespace xandor {

// needRange, needX, needY: non-zero when needed; ok -1 to go on, 0 to stop.
void CheckDataForOutput(Session& s, i16 needRange, i16 needX, i16 needY, i16& ok);

// Average (rounded down) and maximum (from 0) of y(1..count); ok 0 when it
// failed, with average as passed in and maximum as reached.
void IntensityStats(long long count, const Array1<double>& y, double& average, double& maximum, i16& ok);

// What every writer reports after choosing its file: the failure line when
// the statistics failed, then the average and the maximum.
void ReportIntensityStats(Session& s);

}  // namespace xandor
