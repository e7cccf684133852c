// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/generator.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "cell/geometry.h"
#include "cell/lsq.h"
#include "workspace/commands.h"

namespace xandor::cell {

namespace {

constexpr const char* kGeneratorHeader = "           h    k    l       d /A   2 theta /deg";

[[noreturn]] void Stop(const char* message) { Fail(FailureKind::Other, message); }

// True when x is even (the remainder keeps the sign of x).
bool par(i16 x) { return x % 2 == 0; }

std::string ListLine(int i, const HklRecord& r) {
  return FormatText(Str(i), "@@@@      ") + Format(r.h, "#0   ", "@@@@@") + Format(r.k, "#0   ", "@@@@@") +
         Format(r.l, "#0   ", "@@@@@") + Format(Val(StrSingle(r.d)), " ##0.00000 ", "@@@@@@@@@@@") +
         Format(Val(StrSingle(r.twoTheta)), " ##0.00000 ", "@@@@@@@@@@@");
}

// Allowed letters beyond those listed are null pointers, which ReadLatticeSymbol skips.
struct Symbol {
  const char* prompt;  // nullptr: no prompt
  const char* allowed[5];
};

}  // namespace

// Computes one record for each index triple in the ranges of the cell type, going from Q = 1/d² to
// the sine, 2 theta and d. Triples that cannot reflect are kept with d = 0 instead of being left
// out, and later steps also drop a reflection by setting its d to 0. A record's place therefore
// never changes, and its number, place plus one, can be used in the lists.
std::vector<HklRecord> SweepReflections(const Notes& notes, int cellType, i16 hmax, i16 kmax, i16 lmax, double lambda,
                                        double as, double bs, double cs, double alphas, double betas,
                                        double gammas) {
  // The list size, as the 16-bit product of the loop lengths.
  const i16 h1 = Add16(hmax, 1), k1 = Add16(kmax, 1), l1 = Add16(lmax, 1);
  // The length of a loop from -hmax to hmax: a limit of 10 gives 21 values.
  const i16 h2 = Add16(Mul16(2, hmax), 1), k2 = Add16(Mul16(2, kmax), 1), l2 = Add16(Mul16(2, lmax), 1);
  i16 size = 0;
  switch (cellType) {
    case 0:
    case 1:
    case 2:
      size = Mul16(Mul16(h1, k1), l1);
      break;
    case 3:
    case 6:
      // Limits of 15 give 31 cubed = 29791 records. Limits of 16 would give 35937, more than the
      // 32767 that a 16-bit record number can hold.
      size = Mul16(Mul16(h2, k2), l2);
      break;
    case 4:
      size = Mul16(Mul16(h2, k2), l1);
      break;
    case 5:
      size = Mul16(Mul16(k1, h2), l2);
      break;
    default:
      Fail(FailureKind::InvalidCall, "Invalid procedure call");
  }
  std::vector<HklRecord> records;
  records.reserve(static_cast<size_t>(size));

  const double a2 = as * as, b2 = bs * bs, c2 = cs * cs;
  const double cosAlpha = std::cos(alphas / deg), cosBeta = std::cos(betas / deg),
               cosGamma = std::cos(gammas / deg);
  const bool orthorhombic = cellType == 2, triclinic = cellType == 6;
  auto add = [&](int h, int k, int l, double q) {
    HklRecord r;
    r.h = static_cast<i16>(h);
    r.k = static_cast<i16>(k);
    r.l = static_cast<i16>(l);
    // Bragg's law as sin² = lambda²/4 · Q. For a cubic a* of 0.25, reflection 2 0 0 has Q = 4 ·
    // 0.0625 = 0.25; at 1.54 the sine is 0.385 and 2 theta about 45.29 degrees.
    const double sn = Sqrt(lambda * lambda / 4 * q);
    // A sine of 1 or more has no usable Bragg angle. The orthorhombic case also drops sines up to
    // 0.01, which includes 0 0 0; in the other types 0 0 0 falls out below through its zero angle.
    const bool reach = orthorhombic ? (0.01 < sn && sn < 1) : sn < 1;
    r.twoTheta = reach ? CSng(2 * deg * ArcSin(notes, sn)) : 0.0f;
    if (r.twoTheta <= 0) r.d = 0;
    else r.d = CSng(Finite((lambda / 2) / std::sin(static_cast<double>(r.twoTheta) / 2 / deg)));
    if (triclinic && r.twoTheta > 160) r.d = 0;
    records.push_back(r);
  };

  switch (cellType) {
    case 0:
    case 1:
    case 2:
      // Only squares of the indices enter Q here, so negative indices would add nothing but
      // copies. The nesting also matters: among equal d the sort keeps the sweep order, and the
      // first one found is the one that stays.
      for (int l = 0; l <= lmax; ++l)
        for (int k = 0; k <= kmax; ++k)
          for (int h = 0; h <= hmax; ++h) {
            const double H = h, K = k, L = l;
            double q;
            if (cellType == 0) q = (H * H + K * K + L * L) * a2;
            else if (cellType == 1) q = (H * H + K * K) * a2 + L * L * c2;
            else q = H * H * a2 + K * K * b2 + L * L * c2;
            add(h, k, l, q);
          }
      break;
    case 3:
      // Cross terms make signs count, so the indices run through both. Counting down puts a triple
      // with a positive leading index before its opposite, which has the same Q.
      for (int h = hmax; h >= -hmax; --h)
        for (int k = kmax; k >= -kmax; --k)
          for (int l = lmax; l >= -lmax; --l) {
            const double H = h, K = k, L = l;
            add(h, k, l, (H * H + K * K + L * L + 2 * (K * L + H * L + H * K) * cosAlpha) * a2);
          }
      break;
    case 4:
      for (int l = 0; l <= lmax; ++l)
        for (int k = kmax; k >= -kmax; --k)
          for (int h = hmax; h >= -hmax; --h) {
            const double H = h, K = k, L = l;
            // The general cross term 2HK cos(gamma*) a*² becomes HK a*², because gamma* is 60
            // degrees in a hexagonal cell.
            add(h, k, l, (H * H + K * K + H * K) * a2 + L * L * c2);
          }
      break;
    case 5:
      // Q holds k only as a square, so k starts at 0, while h and l need both signs for the HL
      // term.
      for (int l = lmax; l >= -lmax; --l)
        for (int k = 0; k <= kmax; ++k)
          for (int h = hmax; h >= -hmax; --h) {
            const double H = h, K = k, L = l;
            add(h, k, l, H * H * a2 + K * K * b2 + L * L * c2 + 2 * H * L * as * cs * cosBeta);
          }
      break;
    default:
      // The full Q, its cross terms in the order alpha*, beta*, gamma*.
      for (int l = lmax; l >= -lmax; --l)
        for (int k = kmax; k >= -kmax; --k)
          for (int h = hmax; h >= -hmax; --h) {
            const double H = h, K = k, L = l;
            add(h, k, l,
                H * H * a2 + K * K * b2 + L * L * c2 + 2 * K * L * bs * cs * cosAlpha + 2 * H * L * as * cs * cosBeta +
                    2 * H * K * as * bs * cosGamma);
          }
      break;
  }
  return records;
}

void SortByDecreasingD(const std::vector<HklRecord>& records, std::vector<i16>& list) {
  // The same order as repeated neighbour swaps of a smaller d before a
  // larger one: a stable sort.
  std::stable_sort(list.begin(), list.end(), [&](i16 x, i16 y) {
    // The list holds record numbers that start at 1, hence the - 1. The comparison is strict, so
    // equal d count as ties and keep their order.
    return records[static_cast<size_t>(x - 1)].d > records[static_cast<size_t>(y - 1)].d;
  });
}

// Sweeps, lists the records that have a d and lie below the 2 theta limit, sorts them, then zeroes
// the d of equivalent ones. Zeroed records stay in the list and in the records; SelectPlanes
// filters them out. No lattice symbol is needed yet.
HklCandidates SweepCandidates(const Notes& notes, const GeneratorInput& in) {
  const CellArray& recip = in.recip;
  HklCandidates out;
  out.records = SweepReflections(notes, in.cellType, in.hmax, in.kmax, in.lmax, in.lambda, recip[1], recip[2],
                                 recip[3], recip[4], recip[5], recip[6]);
  std::vector<HklRecord>& rec = out.records;
  std::vector<i16>& list = out.list;
  auto R = [&](i16 number) -> HklRecord& { return rec[static_cast<size_t>(number - 1)]; };

  // First selection, sorted by d.
  for (size_t i = 0; i < rec.size(); ++i)
    if (rec[i].d > 0.001f && rec[i].twoTheta < in.limit) list.push_back(static_cast<i16>(i + 1));
  SortByDecreasingD(rec, list);

  // Neighbours of equal d and equal index squares.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    HklRecord& a = R(list[i]);
    HklRecord& b = R(list[i + 1]);
    // Catches opposites, which the sort leaves side by side: 1 2 3 and -1 -2 -3 have the same d
    // and the same squares, and the second is dropped.
    if (a.d == b.d && a.h * a.h == b.h * b.h && a.k * a.k == b.k * b.k && a.l * a.l == b.l * b.l) b.d = 0;
  }
  // Equivalent reflections by their key.
  const int type = in.cellType;
  if (type == 0 || type == 3) {
    long long previous = 0;
    for (i16 number : list) {
      HklRecord& r = R(number);
      const long long h = r.h, k = r.k, l = r.l;
      // For a cubic cell this sum alone fixes d: 3 0 0 and 2 2 1 both give 9, and 3 0 0 stays
      // because the sweep reaches it first. Starting from 0 is harmless, as 0 0 0 never enters the
      // list.
      long long key = h * h + k * k + l * l;
      if (type == 3) key += h * k + k * l + l * h;
      if (key == previous) r.d = 0;
      else previous = key;
    }
  } else if (type == 1) {
    // No real key can be negative, so the first reflection never matches. 5 0 l and 3 4 l share
    // the key 25, l² and count as one line.
    std::pair<long long, long long> previous{-1, -1};
    for (i16 number : list) {
      HklRecord& r = R(number);
      const long long h = r.h, k = r.k, l = r.l;
      const std::pair<long long, long long> key{h * h + k * k, l * l};
      if (key == previous) r.d = 0;
      else previous = key;
    }
  }
  return out;
}

// Takes the candidates by value because it zeroes the d of extinct reflections in its own copy;
// the caller can move them in.
std::vector<HklRecord> SelectPlanes(HklCandidates candidates, const std::string& symbol, const GeneratorInput& in) {
  std::vector<HklRecord>& rec = candidates.records;
  // Centring conditions.
  for (i16 number : candidates.list) {
    HklRecord& r = rec[static_cast<size_t>(number - 1)];
    bool keep = true;
    if (symbol == "I") keep = par(Add16(Add16(r.h, r.k), r.l));
    else if (symbol == "C") keep = par(Add16(r.h, r.k));
    else if (symbol == "F") keep = par(r.h) ? (par(r.k) && par(r.l)) : (!par(r.k) && !par(r.l));
    if (!keep) r.d = 0;
  }

  // Second selection, in record order, sorted again.
  const float halfLambda = static_cast<float>(in.lambda / 2);
  std::vector<i16> selected;
  // Goes through all records again, not the old list, so the zeroed ones drop out here. No
  // reflection is possible at or below half the wavelength.
  for (size_t i = 0; i < rec.size(); ++i)
    if (rec[i].d > halfLambda && rec[i].twoTheta < in.limit) selected.push_back(static_cast<i16>(i + 1));
  SortByDecreasingD(rec, selected);
  std::vector<HklRecord> planes;
  planes.reserve(selected.size());
  for (i16 number : selected) planes.push_back(rec[static_cast<size_t>(number - 1)]);
  return planes;
}

namespace {

// The checks and prompts of the generator, then the lines that announce the
// sweep; the busy pointer shows from the end of the prompts.
GeneratorInput ReadGeneratorInput(Session& s, Workbench& w, std::optional<BusyPointer>& busy) {
  GeneratorInput in;
  CheckCellBoxes(w, "Incorrect cell parameters. Try again.");
  in.lambda = Val(w.txt.text);
  if (in.lambda < 0 || in.lambda > 5) Stop("Wrong wavelength...");
  in.limit = CSng(s.InputBox("Input the maximum 2 theta : ", "60"));
  if (in.limit < 2 || in.limit > 160) Stop("Choose another value for 2 theta limit.");
  AddToReport(s, "The maximum value for h,k,l is related to the available memory... ");
  in.hmax = CInt(s.InputBox("Input the maximum h value : ", "10"));
  in.kmax = CInt(s.InputBox("Input the maximum k value : ", "10"));
  in.lmax = CInt(s.InputBox("Input the maximum l value :", "10"));
  if (in.hmax < 1 || in.kmax < 1 || in.lmax < 1) Stop("Choose another values for max H, K, L (higher than 1).");
  busy.emplace(s);

  CellArray direct{};
  StartingCell(s, w, direct, in.recip);
  ReportDirectReciprocal(s, "Direct and reciprocal values of the parameters:", direct, in.recip);
  AddToReport(s, kDashLine);
  AddToReport(s, "Computing d, theta. This may take a while, please wait.");
  s.platform.DoEvents();
  AddToReport(s, "Wavelength used : " + Str(in.lambda));
  AddToReport(s, "2 theta limit : " + StrSingle(in.limit));
  AddToReport(s, "HKL limits :" + Str(static_cast<int>(in.hmax)) + "  " + Str(static_cast<int>(in.kmax)) + "  " +
                     Str(static_cast<int>(in.lmax)));
  in.cellType = w.CellType();
  return in;
}

// The lattice symbol: asked for the cell types that have a choice (nothing
// when the answer is not one of theirs), "" for the others.
std::optional<std::string> ReadLatticeSymbol(Session& s, const Workbench& w, int type) {
  static const Symbol kSymbols[7] = {
      {"Input the Bravais symbol (standard setting only: P, I, F) :", {"P", "I", "F"}},
      {"Input the Bravais symbol (standard setting only: P, I) :", {"P", "I"}},
      {"Input the Bravais symbol (standard setting only: P, C, I, F) :", {"P", "C", "I", "F"}},
      {nullptr, {}},
      {nullptr, {}},
      {"Input the Bravais symbol (standard setting only : P, C) :", {"P", "C"}},
      {nullptr, {}},
  };
  // Indexing by type needs a value from 0 to 6. putdata runs the sweep first, and that fails for
  // any other type.
  const Symbol& sym = kSymbols[type];
  if (!sym.prompt) {
    AddToReport(s, type == 3 ? "assuming R cell." : "assuming P cell");
    return std::string();
  }
  // Upper case first, so a typed f is taken as F. The answer is reported before it is checked, so
  // a refused one shows in the report too.
  const std::string symbol = UCase(s.InputBox(sym.prompt, "P"));
  AddToReport(s, LCase(CellTypeText(w)) + " cell, " + symbol);
  bool allowed = false;
  for (const char* a : sym.allowed) allowed = allowed || (a && symbol == a);
  if (allowed) return symbol;
  AddToReport(s,
              "Allowed symbols: Triclinic P; Monoclinic P, C; Orthorombic P, C, I, F; Tetragonal P, I; "
              "Hexagonal P; Trigonal R; Cubic P, I, F.\r\n");
  return std::nullopt;
}

// The listing of the planes in the report pad.
void ListPlanes(Session& s, const std::vector<HklRecord>& planes) {
  for (size_t i = 0; i < planes.size(); ++i) AddToReport(s, ListLine(static_cast<int>(i) + 1, planes[i]));
}

void PutPlanes(Session& s, Workbench& w, HklDestination dest, const std::vector<HklRecord>& planes) {
  const i16 n = ToI16(static_cast<long long>(planes.size()));
  switch (dest) {
    case HklDestination::ReportPad:
      AddToReport(s, kDashLine);
      AddToReport(s, kGeneratorHeader);
      AddToReport(s, kDashLine);
      ListPlanes(s, planes);
      break;
    case HklDestination::DataGrid: {
      AddToReport(s, "data sent to grid, as h,k,l and d; weigth is 1");
      w.ClearDataGrid(s);
      s.platform.DoEvents();
      Grid& g = w.grid;
      // Heading, n planes and two empty rows. The empty H cell after the last plane ends the list
      // for the least-squares commands, and insert_linie and delete_linie, which stop short of the
      // last two rows, then reach exactly rows 1 to n.
      g.SetRows(Add16(n, 3));
      for (int i = 1; i <= n; ++i) {
        const HklRecord& r = planes[static_cast<size_t>(i - 1)];
        g.SetText(i, 1, Str(static_cast<int>(r.h)));
        g.SetText(i, 2, Str(static_cast<int>(r.k)));
        g.SetText(i, 3, Str(static_cast<int>(r.l)));
        g.SetText(i, 4, StrSingle(r.d));
        g.SetText(i, 5, "1");
      }
      break;
    }
    case HklDestination::StandardGrid: {
      AddToReport(s, kDashLine);
      AddToReport(s, "Data sent to standard grid, theroretical values, as d values");
      AddToReport(s, kDashLine);
      AddToReport(s, kGeneratorHeader);
      AddToReport(s, kDashLine);
      Grid& g = w.grid1;
      // One row more than the heading and the planes need, because the loop below moves the
      // current row on after each write and ends on row n + 1.
      g.SetRows(Add16(n, 2));
      s.platform.DoEvents();
      g.SetRow(1);
      g.SetCol(0);
      for (int i = 1; i <= n; ++i) {
        const HklRecord& r = planes[static_cast<size_t>(i - 1)];
        AddToReport(s, ListLine(i, r));
        // Writes to the current cell, set to row 1, column 0 above; a change of the current row or
        // column inside the loop would send the values elsewhere.
        g.SetCurrentText(FormatNumber(static_cast<double>(r.d), "##0.00###"));
        g.SetRow(g.Row() + 1);
      }
      break;
    }
  }
}

}  // namespace

// Reads the input, sweeps, asks for the lattice symbol, selects the planes and sends them to the
// chosen place. The symbol is asked for only after the sweep, so a failure there comes before that
// question.
void putdata(Session& s, Workbench& w, HklDestination dest) {
  // Declared outside the guarded block and filled by ReadGeneratorInput, so the pointer stays busy
  // beyond that call, until this routine returns.
  std::optional<BusyPointer> busy;
  RunOrReport(s, "", [&] {
    const GeneratorInput in = ReadGeneratorInput(s, w, busy);
    HklCandidates candidates = SweepCandidates(s, in);
    const std::optional<std::string> symbol = ReadLatticeSymbol(s, w, in.cellType);
    // A refused symbol has already been reported, so this is a plain return; the grids and the
    // stored angles keep their earlier contents.
    if (!symbol) return;
    const std::vector<HklRecord> planes = SelectPlanes(std::move(candidates), *symbol, in);
    AddToReport(s, Str(static_cast<int>(planes.size())) + " planes...");
    // Stops before the stored angles are cleared, so an empty result does not wipe those of the
    // previous run.
    if (planes.empty()) Fail(FailureKind::Subscript, "Subscript out of range");
    w.generated2Theta.clear();
    // Filled for all destinations alike, in the order of the listed planes, so entry i belongs to
    // plane i + 1 of the listing.
    for (const HklRecord& r : planes) w.generated2Theta.push_back(r.twoTheta);
    PutPlanes(s, w, dest, planes);
  });
}

}  // namespace xandor::cell
