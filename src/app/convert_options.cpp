// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/convert_options.h"

namespace xandor {

// Keeps the table of command-line options and builds the help and the usage line from it. Both
// texts walk the rows in order, so the order of the table is the order the user sees. A row with
// an empty name is a heading inside the help, and the lookup passes over it. Parsing does not use
// the table: main in convert_main.cpp compares arguments with its own literals, so a new option
// needs a row here and a branch there.
const std::vector<ConvertOptionRow>& ConvertOptionRows() {
  // Each row gives name, argument, help text and whether the usage line shows it. The table is
  // built once and never changes, so pointers to its rows stay valid. The heading row must keep
  // false at the end, or the usage line would show empty brackets.
  static const std::vector<ConvertOptionRow> rows = {
      {"--to", "FORMAT", "target format (see --list)", true},
      {"--from", "FORMAT|auto",
       "reader; auto (the default) chooses it from the content,\nthen the extension, and falls back to xylib", true},
      {"--block", "N", "block of a multi-block file (xylib reader)", false},
      {"-o", "DIR", "output folder (it must exist); with --merge, the output file", true},
      {"--title", "TEXT", "title written instead of the file's own", true},
      {"--skip", "N", "lines to ignore at the start of each file (Header menu)", true},
      {"--no-header", "", "read the files as data only (Header menu; with --from)", true},
      {"--start", "X", "start of the range for patterns that carry none (with --step)", false},
      {"--step", "S", "step of that range (with --start)", false},
      {"--force", "", "replace existing outputs", true},
      {"", "", "Between reading and writing, in this order:", false},
      {"--source-wavelength", "L", "the wavelength (A) of files that name none", false},
      {"--strip-ka2", "", "take the K-alpha2 intensity off (Rachinger)", false},
      {"--subtract-background", "[=poly:N[:LOW-HIGH,...]]",
       "take off the SNIP background; or a polynomial of order N\nfitted to the points below it, or to those x ranges",
       false},
      {"--smooth", "W,O", "Savitzky-Golay smoothing over W points, order O", false},
      {"--wavelength", "L", "recompute 2 theta for the wavelength L (A, or a radiation)", false},
      {"--axis", "2theta|d|q", "the x axis of the output", false},
      {"--rebin", "STEP", "onto an equal step, in the units of the axis", false},
      {"--normalise", "max[=V]|monitor[=R]", "highest intensity V (100), or to the monitor count R (1)", false},
      {"--merge", "sum|mean",
       "all FILEs into the one file -o names: summed, or their mean,\non the points of the first where all overlap; esds combined",
       false},
      {"--exact", "",
       "a write that will not read back as the pattern (rounded\nvalues, fields too narrow) fails that file; nothing is "
       "written",
       false},
      {"-j", "N", "files converted at once (default: the number of cores)", true},
      {"--quiet", "", "no progress line", true},
      {"--verbose", "", "one line per converted file: FILE: READER -> OUTPUT", false},
      {"--clock", "\"YYYY-MM-DD HH:MM:SS\"", "the date and time written into outputs", false},
      {"--list", "", "the formats, their direction and extensions", false},
      {"--help", "", "this help", false},
      {"--version", "", "the version", false},
  };
  return rows;
}

// Matches the exact name only. Short forms without a row of their own, such as -q, give null, and
// so does the empty name, which would otherwise find the heading row.
const ConvertOptionRow* FindConvertOption(const std::string& name) {
  for (const ConvertOptionRow& r : ConvertOptionRows())
    if (*r.name && name == r.name) return &r;
  return nullptr;
}

std::string ConvertHelpText() {
  std::string t =
      "usage: xandor-convert --to FORMAT [options] FILE...\n"
      "       xandor-convert --list | --help | --version\n"
      "\n"
      "Converts each FILE into FORMAT with the reader and writer of the menus.\n"
      "The output goes beside its input (or into DIR) under the input's base name\n"
      "with the target format's extension.\n"
      "\n";
  for (const ConvertOptionRow& r : ConvertOptionRows()) {
    if (!*r.name) {
      t += std::string(r.help) + "\n";
      continue;
    }
    // An argument in brackets is optional and joined to the name ("--x[=V]").
    const char* gap = *r.argument == '[' ? "" : " ";
    // Two blanks, the name and its argument, if it has one: "  --to FORMAT", but "
    // --subtract-background[=poly..." without a gap.
    std::string head = std::string("  ") + r.name + (*r.argument ? gap + std::string(r.argument) : "");
    // Help texts start at column 21, or one blank behind a longer head. "  --to FORMAT" has 13
    // characters and gets 8 blanks. The explicit size_t is needed because the two arguments differ
    // in type.
    head.resize(std::max<size_t>(head.size() + 1, 21), ' ');
    std::string help = r.help;
    // Indents the further lines of a help text to the same column. The step of 22 passes the
    // newline and the 21 blanks just inserted, so the search goes on at the first character of the
    // next line.
    for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 22)
      help.insert(at + 1, std::string(21, ' '));
    t += head + help + "\n";
  }
  t += "\n"
       "Each warning of a writer is printed on standard error as FILE: warning: TEXT.\n"
       "Exit status: 0 every file converted, 1 some failed or were skipped, 2 usage error,\n"
       "128 + the signal's number when SIGINT, SIGTERM or SIGHUP stopped the run.\n";
  return t;
}

std::string ConvertUsageLine() {
  std::string t = "usage: xandor-convert";
  for (const ConvertOptionRow& r : ConvertOptionRows()) {
    if (!r.inUsage) continue;
    // Puts a blank before every argument, unlike the help. That suits the rows shown here, as the
    // one with a bracketed argument is not among them.
    const std::string item = std::string(r.name) + (*r.argument ? std::string(" ") + r.argument : "");
    // --to is the one required option, so it alone stands without brackets: "--to FORMAT [--from
    // FORMAT|auto] [-o DIR]" and so on.
    t += std::string(r.name) == "--to" ? " " + item : " [" + item + "]";
  }
  return t + " FILE...   (--help for more)";
}

}  // namespace xandor
