// SPDX-License-Identifier: GPL-3.0-or-later
// The data types of the workbench's observations, named by the header texts
// of the data grid's column 4.
#pragma once

namespace xandor::cell {

// Header texts of the data grid's column 4, one per data type.
inline constexpr const char* kType2Theta = "2 theta";
inline constexpr const char* kTypeTheta = "theta";
inline constexpr const char* kTypeD = "d /A";
inline constexpr const char* kTypeEnergy = "E /keV";

}  // namespace xandor::cell
