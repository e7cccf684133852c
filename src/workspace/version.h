// SPDX-License-Identifier: GPL-3.0-or-later
// The one version of the programs: xandor, xandor-batch, xandor-convert and
// the package (CMakeLists.txt reads XANDOR_VERSION_TEXT from this file).
#pragma once

#include <string>

#define XANDOR_VERSION_TEXT "1.0"

namespace xandor {

inline constexpr const char* kVersion = XANDOR_VERSION_TEXT;
// The windows' and dialogs' title.
inline constexpr const char* kAppTitle = "Xandor " XANDOR_VERSION_TEXT;
// What a program answers to --version: "xandor-convert 1.0".
inline std::string VersionText(const char* program) { return std::string(program) + " " + kVersion; }

}  // namespace xandor
