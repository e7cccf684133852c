// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/any_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <optional>
#include <sstream>
#include <system_error>

#include "formats/common.h"
#include "formats/xylib_file.h"
#include "formats/registry.h"

namespace xandor {

static_assert(kXyMaxValues >= kMaxPoints, "xylib's child hands back every value a pattern can hold");

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char holding a byte above 127 can have.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// Expects a lower-case name. "su" and "e" must match the whole name: as a part, "e" would also be
// found in "intensity" or "2theta".
bool SigmaLike(const std::string& n) {
  return Has(n, "err") || Has(n, "sigma") || Has(n, "esd") || Has(n, "s.u.") || Has(n, "_su") ||
         Has(n, "uncert") || n == "su" || n == "e";
}

// Columns that hold something other than what was measured.
bool Derived(const std::string& n) {
  return Has(n, "calc") || Has(n, "bkg") || Has(n, "background") || Has(n, "weight") || Has(n, "diff");
}

// The open dialog: the filter list of every xylib format, the rest as for
// the program's other readers (the chosen file's folder becomes the
// current folder, all files are closed).
bool ChooseAnyInput(Session& s) {
  Pattern& p = s.pattern;
  p.InputPath.clear();
  bool chosen = false;
  {
    BusyPointer busy(s);
    FileDialogRequest r;
    r.filter = AnyFormatFilter();
    r.filterIndex = 1;
    r.title = std::string(kAppTitle) + " - Input file";
    r.flags = 6148;
    try {
      if (auto path = s.platform.FileDialog(r, s.dialogFileName)) {
        p.InputPath = *path;
        s.dialogFileName = *path;
        chosen = true;
        std::error_code ec;
        auto folder = std::filesystem::absolute(*path, ec).parent_path();
        if (!ec && !folder.empty()) s.platform.SetCurrentFolder(folder.string());
      }
    } catch (const Failure&) {
      chosen = false;
    }
  }
  s.files.CloseAllQuietly();
  if (!chosen) p.InputPath.clear();
  return chosen;
}

// The metadata as "key: value" lines, a line of a longer value each.
void ReportMeta(const std::function<void(const std::string&)>& note, const XyMeta& meta) {
  for (const auto& [key, value] : meta) {
    std::istringstream lines(value);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      note(key + ": " + line);
      any = true;
    }
    if (!any) note(key + ": ");
  }
}

std::string Unquoted(std::string v) {
  v = Trim(v);
  // Takes off one matching pair of quotes, so 'Si' becomes Si. The size test keeps a single quote
  // character from counting as both the opening and the closing one.
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return Trim(v);
}

bool ValidUtf8(std::string_view t) {
  for (size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    size_t more = 0;
    if (c < 0x80) more = 0;
    else if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return false;
    if (more > t.size() - i - 1) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Where the element tag opens at or after from ("<tag" then a blank, ">" or
// "/"), or npos.
size_t ElementAt(const std::string& bytes, const std::string& tag, size_t from) {
  for (size_t at = bytes.find("<" + tag, from); at != std::string::npos; at = bytes.find("<" + tag, at + 1)) {
    const size_t after = at + 1 + tag.size();
    if (after < bytes.size() && std::strchr(" \t\r\n>/", bytes[after]) && bytes[after] != '\0') return at;
  }
  return std::string::npos;
}

// The five entities of XML replaced by their characters.
std::string XmlText(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      const size_t n = std::strlen(entity);
      if (text.compare(i, n, entity) == 0) {
        plain += c;
        i += n - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) plain += text[i];
  }
  return plain;
}

}  // namespace

std::string MetaText(std::string_view text) {
  // Valid UTF-8 stays as it is; any other text is taken as Latin-1.
  const bool utf8 = ValidUtf8(text);
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') continue;  // a CR LF leaves its line end, a CR on its own goes
    if (utf8 || c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

XyMeta XrdmlMeta(const std::string& bytes) {
  XyMeta out;
  // The text of the first element tag in [from, to), if there is one.
  auto element = [&](const std::string& tag, size_t from, size_t to) -> std::optional<std::string> {
    const size_t at = ElementAt(bytes, tag, from);
    if (at == std::string::npos || at >= to) return std::nullopt;
    const size_t open = bytes.find('>', at);
    if (open == std::string::npos || open >= to) return std::nullopt;
    if (bytes[open - 1] == '/') return std::string();
    const size_t close = bytes.find("</" + tag, open);
    if (close == std::string::npos || close > to) return std::nullopt;
    return XmlText(Trim(bytes.substr(open + 1, close - open - 1)));
  };
  // The span of the first element tag: from its opening to its closing.
  auto span = [&](const std::string& tag, size_t& from, size_t& to) {
    from = ElementAt(bytes, tag, 0);
    if (from == std::string::npos) return false;
    to = bytes.find("</" + tag, from);
    if (to == std::string::npos) to = bytes.size();
    return true;
  };
  size_t from = 0, to = 0;
  if (span("sample", from, to)) {
    if (auto v = element("id", from, to)) out.emplace_back("sample id", *v);
    if (auto v = element("name", from, to)) out.emplace_back("sample name", *v);
  }
  if (span("usedWavelength", from, to)) {
    for (const char* tag : {"kAlpha1", "kAlpha2", "kBeta", "ratioKAlpha2KAlpha1"})
      if (auto v = element(tag, from, to)) out.emplace_back(tag, *v);
  }
  return out;
}

namespace {

// The first meaningful value of the first key found (keys compared in lower
// case), block before file.
std::optional<std::string> Find(const XyMeta& block, const XyMeta& file, std::initializer_list<const char*> keys) {
  // The order of the keys outranks the place: an earlier key found only in the file's metadata
  // wins over a later key in the block's. The block goes first only for the same key.
  for (const char* key : keys) {
    for (const XyMeta* m : {&block, &file}) {
      for (const auto& [k, v] : *m) {
        // Only the stored key is lowered, so callers must pass their keys in lower case.
        if (Lower(k) != key) continue;
        std::string text = Unquoted(v);
        if (auto nl = text.find('\n'); nl != std::string::npos) text = Trim(text.substr(0, nl));
        // "?" and "." are the CIF marks for an unknown and an inapplicable value; they count as
        // absent and the search goes on.
        if (!text.empty() && text != "?" && text != ".") return text;
      }
    }
  }
  return std::nullopt;
}

std::string ColumnText(const std::vector<std::string>& names, int c) {
  std::string t = Str(c);
  if (c == 0) return t + " (point number)";
  // Columns count from 1 and names from 0, hence c - 1. A column without a name is shown by its
  // number alone.
  if (c <= static_cast<int>(names.size()) && !names[c - 1].empty()) t += " (" + names[c - 1] + ")";
  return t;
}

// The default answer of the column prompt, in the form ParseColumns reads back: x, y, then sigma
// with 0 for none, as in "1 2 0".
std::string ChoiceText(const AnyColumns& c) { return Str(c.x) + " " + Str(c.y) + " " + Str(c.sigma); }

// The columns typed at the prompt: x, y and optionally sigma, blanks or
// commas between; nothing when they do not fit the block.
std::optional<AnyColumns> ParseColumns(const std::string& answer, int count) {
  std::string text = answer;
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream in(text);
  std::vector<int> v;
  for (std::string item; in >> item;) {
    try {
      v.push_back(CInt(item));
    } catch (const Failure&) {
      // One item that is no integer rejects the whole answer rather than being passed over, which
      // would shift the columns behind it.
      return std::nullopt;
    }
  }
  if (v.size() < 2 || v.size() > 3) return std::nullopt;
  // A missing third number means no sigma: "1,2" gives x = 1, y = 2, sigma = 0.
  AnyColumns c{v[0], v[1], v.size() == 3 ? v[2] : 0};
  // x may be 0, the point number, and sigma may be 0, none, but y must be a real column. Repeated
  // columns are not refused, so "2 2" passes.
  if (c.x < 0 || c.x > count || c.y < 1 || c.y > count || c.sigma < 0 || c.sigma > count) return std::nullopt;
  return c;
}

// The _START and _STEPSIZE of a UXD file's block (0 the first) as written:
// the last of each before the block's data marker. false when it has none.
bool UxdHeaderGrid(const std::string& bytes, int block, double& start, int& startDecimals, double& step,
                   int& stepDecimals) {
  startDecimals = stepDecimals = -1;
  int markers = 0;
  for (const std::string& raw : SplitLines(bytes)) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] != '_') continue;
    const size_t eq = line.find('=');
    const std::string key = Lower(Trim(line.substr(0, eq)));
    if (eq == std::string::npos) {
      if (key == "_counts" || key == "_cps" || key == "_2thetacounts" || key == "_2thetacps") {
        if (markers == block) return startDecimals >= 0 && stepDecimals >= 0;
        ++markers;
      }
      continue;
    }
    const std::string value = line.substr(eq + 1);
    if (key == "_start") {
      start = Val(value);
      startDecimals = TextDecimals(value);
    } else if (key == "_stepsize") {
      step = Val(value);
      stepDecimals = TextDecimals(value);
    }
  }
  return false;
}

// x values written rounded to a few decimals (3.016, 39.94 in steps of
// 0.015592) are equally spaced when each lies within half a unit of its last
// decimal of start + i * step, start and step allowed the rounding of their
// own decimals: the header's start and step where the format gives them (a
// UXD block's _START and _STEPSIZE), else the first x and the mean step.
bool OnWrittenGrid(const std::vector<double>& x, const std::string& bytes, const std::string& format, int block,
                   double& start, double& step, bool& fromHeader) {
  if (x.size() < 2) return false;
  const std::vector<int> decimals = InferredDecimals(x);
  int startDecimals = -1, stepDecimals = -1;
  fromHeader = format == "uxd" && UxdHeaderGrid(bytes, block, start, startDecimals, step, stepDecimals) &&
               OnRoundedGrid(x, decimals, start, HalfUnit(startDecimals), step, HalfUnit(stepDecimals));
  if (fromHeader) return true;
  const double last = static_cast<double>(x.size() - 1);
  start = x.front();
  step = (x.back() - x.front()) / last;
  const double firstError = HalfUnit(decimals.front());
  return OnRoundedGrid(x, decimals, start, firstError, step, (firstError + HalfUnit(decimals.back())) / last);
}

}  // namespace

AnyColumns ChooseColumns(const std::vector<std::string>& names) {
  const int n = static_cast<int>(names.size());
  std::vector<std::string> low;
  for (const std::string& name : names) low.push_back(Lower(Trim(name)));
  // Gives the first column from the left that satisfies pred, or 0 for none. The skipped numbers
  // are columns already taken; the default 0 skips nothing, as columns start at 1.
  auto find = [&](auto&& pred, int skip1 = 0, int skip2 = 0) {
    for (int c = 1; c <= n; ++c)
      if (c != skip1 && c != skip2 && pred(low[c - 1])) return c;
    return 0;
  };
  AnyColumns r;
  // A single column is y against the point number; with no column at all everything is 0.
  if (n < 2) return AnyColumns{0, n < 1 ? 0 : 1, 0};
  auto twoTheta = [](const std::string& s) {
    return Has(s, "2theta") || Has(s, "2-theta") || Has(s, "two_theta") || Has(s, "twotheta") || Has(s, "2 theta");
  };
  // rfind from position 0 tests the start of the name only. Each later rule for x runs only while
  // r.x is still 0, so the order of these lines is the order of preference.
  r.x = find([](const std::string& s) { return s.rfind("meas_2theta", 0) == 0; });
  if (!r.x) r.x = find([&](const std::string& s) { return twoTheta(s) && !Derived(s) && !SigmaLike(s); });
  if (!r.x) r.x = 1;
  r.y = find([](const std::string& s) { return s == "meas_intensity_total" || s == "meas_counts_total"; }, r.x);
  if (!r.y)
    r.y = find(
        [](const std::string& s) {
          return (Has(s, "intensity") || Has(s, "count") || Has(s, "cps")) && !Derived(s) && !SigmaLike(s);
        },
        r.x);
  // An empty name passes all three tests, so in a block of unnamed columns x is 1 and y becomes 2.
  if (!r.y) r.y = find([&](const std::string& s) { return !Derived(s) && !SigmaLike(s) && !twoTheta(s); }, r.x);
  // Every other column was ruled out by its name; y then takes column 2, or column 1 when x is not
  // column 1, so that x and y always differ.
  if (!r.y) r.y = r.x == 1 ? 2 : 1;
  const std::string& yName = low[r.y - 1];
  // The error column named after y comes before the general search: with "2theta", "2theta_su",
  // "counts", "counts_su", sigma is column 4, where the search below would take column 2.
  if (!yName.empty())
    r.sigma = find([&](const std::string& s) { return s == yName + "_err" || s == yName + "_su" || s == yName + "_esd"; },
                   r.x, r.y);
  if (!r.sigma) r.sigma = find([](const std::string& s) { return SigmaLike(s) && !Derived(s); }, r.x, r.y);
  // The numbers of three columns add up to 6, so this is the one left over: 6 - 1 - 2 = 3.
  if (!r.sigma && n == 3 && std::all_of(low.begin(), low.end(), [](const std::string& s) { return s.empty(); }))
    r.sigma = 6 - r.x - r.y;
  return r;
}

bool EquallySpaced(const std::vector<double>& x, double& step) {
  step = 0;
  const size_t n = x.size();
  // On every refusal step stays 0, and fewer than two values have no step.
  if (n < 2) return false;
  for (double v : x)
    if (!std::isfinite(v)) return false;
  const double h = (x[n - 1] - x[0]) / static_cast<double>(n - 1);
  // h is 0 when first and last are equal, and not finite when their difference overflows. A
  // negative h, from falling x, is accepted.
  if (!std::isfinite(h) || h == 0) return false;
  // Each value is held against the line from first to last, not against its neighbour, so small
  // deviations cannot add up unnoticed. For a step of 0.02 a value may be off by 0.00002.
  for (size_t i = 0; i < n; ++i)
    if (!(std::fabs(x[i] - (x[0] + static_cast<double>(i) * h)) <= kSpacingTolerance * std::fabs(h))) return false;
  // The step to 12 significant digits: 0.0199999999999996, the mean step
  // of 20, 20.02, 20.04, is the 0.02 of the file.
  const double scale = std::pow(10.0, 11 - std::floor(std::log10(std::fabs(h))));
  // For h near 0.02 the logarithm's floor is -2 and scale is 1e13; h * scale rounds to
  // 200000000000, which divided by scale gives 0.02. When h is so small that scale overflows, h is
  // kept unrounded.
  step = std::isfinite(scale) && std::isfinite(h * scale) ? std::round(h * scale) / scale : h;
  return true;
}

std::string AnyFormatFilter() {
  std::string all, each;
  for (const XyFormat& f : XyFormats()) {
    // A format without extensions has no pattern to offer, and a declined one is not read here;
    // files of either sort still show under the "show all" entry.
    if (f.extensions.empty() || f.declined) continue;
    std::string patterns;
    for (const std::string& e : f.extensions) {
      const std::string pat = "*." + e;
      patterns += (patterns.empty() ? "" : ";") + pat;
      // The semicolons around both texts make whole patterns compare: without them "*.xy" would be
      // found inside "*.xye" and left out. An extension shared by several formats is listed once.
      if (!Has(";" + all + ";", ";" + pat + ";")) all += (all.empty() ? "" : ";") + pat;
    }
    each += "|" + f.description + " (" + patterns + ") |" + patterns;
  }
  return "show all (*.*) |*.*|xylib formats (" + all + ") |" + all + each;
}

std::string XylibFormatsTable() {
  std::string t = "xylib " + XyVersion() +
                  " reads:\n\n| format | xylib name | extensions | binary | several blocks | read here |\n"
                  "|---|---|---|---|---|---|\n";
  // Declined formats keep their row here, unlike in the dialog's filter, and show "no" in the last
  // column.
  for (const XyFormat& f : XyFormats()) {
    std::string exts;
    for (const std::string& e : f.extensions) exts += (exts.empty() ? "" : " ") + ("." + e);
    t += "| " + f.description + " | `" + f.name + "` | " + (exts.empty() ? "any" : exts) + " | " +
         (f.binary ? "yes" : "no") + " | " + (f.multiblock ? "yes" : "no") + " | " + (f.declined ? "no" : "yes") + " |\n";
  }
  return t;
}

namespace {

constexpr const char* kAnyErrorLine = "An error has occured... ";

// The reader's core: the bytes of the file at path into p (only once its
// points are read), its report lines to note as they come, its questions to
// ask; a line that ends the reading without a pattern becomes r's
// errorLine (the stop of xylib's child r's error alone).
void ReadAnyInto(const std::string& bytes, const std::string& path, const AnyQuestions& ask,
                 const std::function<void(const std::string&)>& note, Pattern& p, ReadResult& r) {
  auto stop = [&](const std::string& line) { r.errorLine = line; };
  auto stopped = [&](const std::string& line) { r.error = line; };
  if (bytes.empty()) {
    stop("The file is empty; nothing read.");
    return;
  }
  XyGuess guess;
  try {
    guess = XyFile::Guess(bytes, path);
  } catch (const XyStopped& e) {
    stopped(e.what());
    return;
  } catch (const Failure& e) {
    stop("This file is of no known format (xylib: " + std::string(e.what()) + ").");
    return;
  }
  if (guess.fallback) {
    note("No format is recognised by the content; trying plain text columns.");
  } else {
    note("Format: " + guess.description + " (" + guess.name + ")" +
                       (guess.details.empty() ? std::string() : ", " + guess.details));
  }
  std::optional<XyFile> file;
  try {
    file.emplace(XyFile::Load(bytes, guess.name));
  } catch (const XyStopped& e) {
    stopped(e.what());
    return;
  } catch (const Failure& e) {
    if (guess.fallback) stop("This file is of no known format (xylib: " + std::string(e.what()) + ").");
    else stop("xylib cannot read this file as " + guess.description + ": " + e.what());
    return;
  }
  const XyFile& f = *file;
  XyMeta fileMeta = f.Meta();
  // xylib keeps no metadata of an XRDML file: the sample and the
  // wavelengths are taken from its elements.
  if (guess.name == "xrdml")
    for (auto& item : XrdmlMeta(bytes)) fileMeta.push_back(std::move(item));
  for (auto& [key, value] : fileMeta) {
    key = MetaText(key);
    value = MetaText(value);
  }
  ReportMeta(note, fileMeta);

  const int blocks = f.Blocks();
  if (blocks < 1) {
    stop("The file holds no block of data; nothing read.");
    return;
  }
  int b = 0;
  if (blocks > 1) {
    std::string names;
    for (int k = 0; k < blocks; ++k) {
      const std::string name = f.BlockName(k);
      note("Block " + Str(k + 1) + ": " + (name.empty() ? std::string() : name + ", ") +
                         Str(f.Points(k)) + " points, " + Str(f.Columns(k)) + " columns");
      names += (k ? ", " : "") + Str(k + 1) + (name.empty() ? std::string() : " " + name);
    }
    r.blocks = blocks;
    const std::string answer = ask.block(
        "This file holds " + Str(blocks) + " blocks (" + names + "). Which block do you want (1 to " + Str(blocks) + ") ?",
        "1");
    if (answer.empty()) {
      stop("No block chosen; nothing read.");
      return;
    }
    int chosen = 0;
    try {
      chosen = CInt(answer);
    } catch (const Failure&) {
      chosen = 0;
    }
    if (chosen < 1 || chosen > blocks) {
      stop("There is no block " + answer + " in this file (1 to " + Str(blocks) + "); nothing read.");
      return;
    }
    b = chosen - 1;
  }
  note("Block " + Str(b + 1) + " of " + Str(blocks) + " is read.");
  XyMeta blockMeta = f.BlockMeta(b);
  for (auto& [key, value] : blockMeta) {
    key = MetaText(key);
    value = MetaText(value);
  }
  ReportMeta(note, blockMeta);

  const int columns = f.Columns(b);
  const long long n = f.Points(b);
  if (columns < 1 || n < 1) {
    stop("Block " + Str(b + 1) + " holds no points; nothing read.");
    return;
  }
  if (n > kMaxPoints) {
    stop("Block " + Str(b + 1) + " holds " + Str(n) + " points, more than the " + Str(kMaxPoints) +
                       " a pattern can hold; nothing read.");
    return;
  }
  std::vector<std::string> names;
  for (int c = 1; c <= columns; ++c) names.push_back(f.ColumnName(b, c));
  AnyColumns col = ChooseColumns(names);
  if (columns > 2) {
    for (int c = 1; c <= columns; ++c) note("Column " + ColumnText(names, c));
    const std::string answer = ask.columns("Columns for x, y and sigma (0: none; the block has " + Str(columns) +
                                               " columns) ?",
                                           ChoiceText(col));
    if (answer.empty()) {
      stop("No columns chosen; nothing read.");
      return;
    }
    auto typed = ParseColumns(answer, columns);
    if (!typed) {
      stop("The columns " + answer + " do not fit this block (1 to " + Str(columns) + "); nothing read.");
      return;
    }
    col = *typed;
  }
  note(columns == 1 ? "Column taken: y = 1" + std::string(names[0].empty() ? "" : " (" + names[0] + ")")
                              : "Columns taken: x = " + ColumnText(names, col.x) + ", y = " + ColumnText(names, col.y) +
                                    (col.sigma ? ", sigma = " + ColumnText(names, col.sigma) : "; no sigma column"));

  std::vector<double> y = f.Values(b, col.y, n);
  std::vector<double> x = col.x >= 0 && columns > 1 ? f.Values(b, col.x, n) : std::vector<double>();
  std::vector<double> z = col.sigma ? f.Values(b, col.sigma, n) : std::vector<double>();
  const bool haveX = !x.empty();
  // What xylib read is no longer needed: a long pattern is held once more
  // at most from here on.
  file.reset();
  // A powder CIF announces its points: a file cut short holds fewer. (xylib
  // leaves out a row the end of the file cuts, and refuses a file whose
  // last value has no line end behind it.)
  bool cutShort = false;
  if (guess.name == "pdcif") {
    const auto announced = Find(blockMeta, fileMeta, {"pd_meas_number_of_points"});
    const double declared = announced ? Val(*announced) : 0;
    cutShort = std::isfinite(declared) && declared > static_cast<double>(n);
    // Cut in its first row, the loop keeps only its 2 theta column: no
    // intensity was read.
    if (cutShort && Lower(names[static_cast<size_t>(col.y - 1)]).find("2theta") != std::string::npos) {
      stop(kNoPointRead);
      return;
    }
  }
  long long missing = 0;
  for (long long i = 0; i < n; ++i) {
    const bool bad = !std::isfinite(y[i]) || (!x.empty() && !std::isfinite(x[i])) || (!z.empty() && !std::isfinite(z[i]));
    missing += bad;
  }
  double step = 0, start = x.empty() ? 0 : x.front(), end = x.empty() ? 0 : x.back();
  bool spaced = !x.empty() && EquallySpaced(x, step), rounded = false, fromHeader = false;
  if (!x.empty() && !spaced && OnWrittenGrid(x, bytes, guess.name, b, start, step, fromHeader)) {
    spaced = rounded = true;
    end = start + static_cast<double>(n - 1) * step;
  }

  // Only now does the workspace take the new pattern.
  p.ClearFlags();
  p.NPoints = n;
  p.YData.Values() = std::move(y);
  p.HaveY = kTrue;
  if (spaced) {
    p.XStart = start;
    p.XStep = step;
    p.XEnd = end;
    p.HaveRange = kTrue;
  } else if (haveX) {
    p.XData.Values() = std::move(x);
    p.HaveX = kTrue;
  }
  if (!z.empty()) {
    p.ZData.Values() = std::move(z);
    p.HaveZ = kTrue;
  }
  p.Title = Find(blockMeta, fileMeta, {"sample_id", "sample", "sample name", "sample_name", "samplename",
                                        "sampleid", "sample id", "title", "comment", "remark", "remarks"})
                .value_or("");
  auto positive = [&](std::initializer_list<const char*> keys) {
    const auto w = Find(blockMeta, fileMeta, keys);
    const double v = w ? Val(*w) : 0;
    return std::isfinite(v) && v > 0 ? v : 0.0;
  };
  p.Wavelength = positive({"used_lambda", "alpha1", "wl1", "range_wl", "wavelength", "diffrn_radiation_wavelength",
                           "kalpha1", "lambda", "alpha_average"});
  if (p.Wavelength > 0) {
    const double second = positive({"alpha2", "wl2", "kalpha2"});
    const double ratio = positive({"alpha_ratio", "wlratio", "ratiokalpha2kalpha1"});
    if (second > 0 && ratio > 0 && second != p.Wavelength) {
      p.Wavelength2 = second;
      p.Ka2Ratio = ratio;
    }
  }
  p.Metadata = fileMeta;
  p.Metadata.insert(p.Metadata.end(), blockMeta.begin(), blockMeta.end());

  if (rounded)
    note(std::string("The x values are written rounded; they lie on the grid of ") +
                       (fromHeader ? "the header's start and step" : "the first x and the mean step") +
                       " within their last decimal.");
  if (spaced) {
    note("The x values are equally spaced; start, step, end :" + Str(p.XStart) + ", " + Str(p.XStep) +
                       ", " + Str(p.XEnd));
  } else if (haveX) {
    note("The x values are not equally spaced; they are kept as they are (x, y pattern).");
  } else {
    note("The file gives no x values.");
  }
  note("The number of points is " + Str(p.NPoints));
  if (cutShort) note("The file ends before the last point; points read: " + Str(n));
  r.cutShort = cutShort;
  if (missing) note(Str(missing) + " point(s) hold a value that is not a number.");
  note("Title: " + p.Title);
  if (p.Wavelength > 0) note("Wavelength: " + Str(p.Wavelength));
  if (p.Wavelength2 > 0) note("K-alpha2: " + Str(p.Wavelength2) + ", ratio " + Str(p.Ka2Ratio));
}

}  // namespace

ReadResult ReadAnyData(std::string_view bytes, const ReadOptions& options) {
  ReadResult r;
  Pattern p;
  const std::string text(bytes);
  AnyQuestions ask;
  ask.block = [&](const std::string&, const std::string&) {
    return options.block ? std::to_string(*options.block) : std::string();
  };
  ask.columns = [&](const std::string&, const std::string& proposed) { return options.columns.value_or(proposed); };
  try {
    ReadAnyInto(text, options.path, ask, [&](const std::string& line) { r.notes.push_back(line); }, p, r);
  } catch (const XyStopped& e) {
    r.error = e.what();
  } catch (const Failure& e) {
    r.errorLine = std::string(kAnyErrorLine) + e.what();
  }
  if (!r.ok()) {
    r.pattern = {};
    return r;
  }
  r.pattern = PatternToData(p);
  r.pattern.format = "xylib";
  return r;
}

void ReadAny(Session& s) {
  Pattern& p = s.pattern;
  if (!ChooseAnyInput(s)) return;
  const std::string path = p.InputPath;
  ReportSeparator(s);
  AddToReport(s, path + " open; its format is found from its content");
  RunOrReport(s, FailureEnding{kAnyErrorLine, true}, [&] {
    AnyQuestions ask;
    ask.block = [&](const std::string& prompt, const std::string& proposed) { return s.InputBox(prompt, proposed); };
    ask.columns = ask.block;
    ReadResult r;
    ReadAnyInto(ReadWholeFile(path), path, ask, [&](const std::string& line) { AddToReport(s, line); }, p, r);
    if (!r.ok()) {
      AddToReport(s, r.errorLine.empty() ? r.error : r.errorLine);
      return;
    }
    ReportDone(s);
  });
}

namespace {

// Never chosen from content by the registry: the converter and the desktop
// fall back to it for what xylib places.
const FormatRegistration kXylib{{
    .name = "xylib",
    .description = "any format xylib reads (--block N)",
    .rank = 1000,
    .open = {.name = "mnuOpenAny", .caption = "Any format (auto-detect)...", .rank = 1000, .separatorBefore = true},
    .read = ReadAny,
    .readData = ReadAnyData,
}};

}  // namespace

}  // namespace xandor
