// The SHELX .hkl line (HKLF 4 layout) that the program writes: h, k and l in
// 4 columns each, Fosq and esd(Fosq) in 8 columns each as a whole number and
// a full stop, and the batch number in 4 columns. The reflection-list
// conversion and the decimation both write it.
#pragma once

#include <string>

#include "workspace/failure.h"

namespace xandor {

// The end record: "   0   0   0      0.      0.   0".
inline constexpr const char* kShelxEndLine = "   0   0   0      0.      0.   0";

// An Fosq or esd field: the value's single-precision general text form cut
// to 8 characters and read back by the leading-number rule, in picture
// "######0." right-justified in 8 columns. A text form with an exponent
// would lose its exponent in the cut, so such values are put in the picture
// as they stand. A wider result is not cut.
std::string ShelxRealField(float v);

// One line without its line end. A field wider than its columns is written
// whole and shifts the rest of the line.
std::string ShelxHklLine(i16 h, i16 k, i16 l, float fosq, float sigma, i16 batch);

}  // namespace xandor
