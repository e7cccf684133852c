// SPDX-License-Identifier: GPL-3.0-or-later
// xandor-convert's options in one table: the option parser takes its names
// from it, and --help, the short usage line and the manual page's synopsis
// (checked by a test) are made from it.
#pragma once

#include <string>
#include <vector>

namespace xandor {

struct ConvertOptionRow {
  const char* name;      // "--to"; "" for a heading line of --help (its help)
  const char* argument;  // "FORMAT", "" for a flag
  const char* help;      // its --help text; "\n" starts a further line
  bool inUsage;          // in the short usage line of a usage error
};

// In the order of --help.
const std::vector<ConvertOptionRow>& ConvertOptionRows();
const ConvertOptionRow* FindConvertOption(const std::string& name);

std::string ConvertHelpText();
// "usage: xandor-convert --to FORMAT [--from FORMAT|auto] ... FILE...   (--help for more)"
std::string ConvertUsageLine();

}  // namespace xandor
