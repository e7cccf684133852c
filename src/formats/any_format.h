// SPDX-License-Identifier: GPL-3.0-or-later
// "Any format (auto-detect)...": a pattern from any file that xylib reads,
// the format found from the file's content. One block of the file becomes
// the pattern; its columns are chosen by their names.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

void ReadAny(Session& s);  // mnuOpenAny

// What the reader asks of a file of several blocks (which block, 1-based)
// and of a block of more than two columns (x, y and sigma): the prompt and
// the proposed answer in, the answer out (empty: none, nothing is read).
struct AnyQuestions {
  std::function<std::string(const std::string& prompt, const std::string& proposed)> block, columns;
};

// The reader without a session: the block and the columns from the
// options (none: a file of several blocks is refused, r.blocks telling how
// many; a block's columns are chosen by their names), the format from the
// bytes and options.path. xylib runs in its child process as for the menu.
ReadResult ReadAnyData(std::string_view bytes, const ReadOptions& options);

// Columns of a block (1-based; 0 is none, or for x the point number).
struct AnyColumns {
  int x = 1, y = 2, sigma = 0;
};

// The columns a block of columns with these names (columns 1..n) gives: x
// the measured 2 theta where one is named so, else the first 2 theta, else
// column 1; y the measured intensity or counts, else the first other
// column; sigma the column of y's s.u. or error, or the third of three
// unnamed columns (x, y, esd).
AnyColumns ChooseColumns(const std::vector<std::string>& names);

// x values are equally spaced when every one lies within this share of the
// step of the line from the first to the last.
inline constexpr double kSpacingTolerance = 1e-3;

// Whether x (at least two values, all finite, not all equal) is equally
// spaced; step receives (last - first) / (n - 1) to 12 significant digits.
bool EquallySpaced(const std::vector<double>& x, double& step);

// Metadata text as the pad shows it: valid UTF-8 as it is, other text taken
// as Latin-1 and converted; CRs removed (a CR LF is a line end).
std::string MetaText(std::string_view text);

// What an XRDML file says of its sample and wavelengths, which xylib does
// not keep: "sample id", "sample name", "kAlpha1", "kAlpha2", "kBeta",
// "ratioKAlpha2KAlpha1", each where the file has the element.
std::vector<std::pair<std::string, std::string>> XrdmlMeta(const std::string& bytes);

// The open dialog's filter list: all files, every extension xylib knows,
// then each format of xylib with its extensions.
std::string AnyFormatFilter();

// The formats xylib brings, as the README's table: one row per format with
// its description, xylib's name, its extensions, whether it is binary and
// whether a file may hold several blocks.
std::string XylibFormatsTable();

}  // namespace xandor
