#include "decimate/decimate.h"

#include <cmath>
#include <optional>

#include "tools/file_tools.h"
#include "tools/shelx.h"
#include "workspace/files.h"
#include "workspace/commands.h"

namespace xandor::decimate {

double TwoTheta(Session& s, const cell::CellArray& recip, double lambda, i16 h, i16 k, i16 l) {
  using cell::deg;
  double sinTheta;
  try {
    const double ca = std::cos(recip[4] / deg), cb = std::cos(recip[5] / deg), cg = std::cos(recip[6] / deg);
    const double as = recip[1], bs = recip[2], cs = recip[3];
    // The index products are 16-bit integers, each factor taken in turn.
    const double hh = Mul16(h, h), kk = Mul16(k, k), ll = Mul16(l, l);
    const double lh = Mul16(Mul16(2, l), h), lk = Mul16(Mul16(2, l), k), hk = Mul16(Mul16(2, h), k);
    const double q = hh * (as * as) + kk * (bs * bs) + ll * (cs * cs) + lh * cs * as * cb + lk * cs * bs * ca +
                     hk * bs * as * cg;
    sinTheta = lambda / 2 * Sqrt(q);
  } catch (const Failure&) {
    AddToReport(s, "Error in 2 theta calculation...?");
    return 0;
  }
  return cell::ArcSin(s, sinTheta) * deg * 2;
}

CellBoxes ReadCellBoxes(const cell::Workbench& w) {
  CellBoxes b;
  for (int i = 0; i < 6; ++i) b.cell[i] = w.txtRefine[i].text;
  b.wavelength = w.txt.text;
  return b;
}

namespace {

struct Reflection {
  float h = 0, k = 0, l = 0;
  float fosq = 0, esd = 0;
  i16 batch = 0;
};

// A failure the command raises itself: its text is the report line.
[[noreturn]] void Refuse(const char* text) { Fail(FailureKind::Other, text); }

// FULLPROF and SHELX lines: h, k, l in columns 1-4, 5-8, 9-12 converted
// strictly; Fosq in 13-20 and esd in 21-28 by the leading-number rule; the
// SHELX batch in the last 4 characters, strictly.
Reflection FixedColumnRecord(InputFile& in, bool batchInLine, i16 batch) {
  const std::string line = in.LineInput();
  Reflection r;
  r.h = CInt(Mid(line, 1, 4));
  r.k = CInt(Mid(line, 5, 4));
  r.l = CInt(Mid(line, 9, 4));
  r.fosq = CSng(Val(Mid(line, 13, 8)));
  r.esd = CSng(Val(Mid(line, 21, 8)));
  r.batch = batchInLine ? CInt(Right(line, 4)) : batch;
  return r;
}

// GSAS ASCII reflection list: h, k, l, then eight numbers of which the
// fifth is Fosq and the sixth its esd. An end record is read no further.
Reflection GsasRecord(InputFile& in, i16 batch) {
  Reflection r;
  r.h = CSng(in.InputNumber());
  r.k = CSng(in.InputNumber());
  r.l = CSng(in.InputNumber());
  r.batch = batch;
  if (r.h == 0 && r.k == 0 && r.l == 0) return r;
  for (int i = 1; i <= 8; ++i) {
    float v = CSng(in.InputNumber());
    if (i == 5) r.fosq = v;
    if (i == 6) r.esd = v;
  }
  return r;
}

std::string ParameterLine(double direct, double reciprocal) {
  return Format(direct, "##0.0000  ", "@@@@@@@@@@") + Space(7) + Format(reciprocal, "##0.0000  ", "@@@@@@@@@@");
}

void ReportVariant(Session& s, ListFormat format) {
  switch (format) {
    case ListFormat::Fullprof:
      AddToReport(s, "Trying to read and \"decimate\" a Fullprof fou file.\r\nPlease wait...");
      break;
    case ListFormat::Gsas:
      AddToReport(s, "Trying to read a GSAS Reflection file.\r\nPlease wait...");
      AddToReport(s, "Warning: the file must be saved with the option R/ascii in Reflist program");
      break;
    case ListFormat::Shelx:
      AddToReport(s, "Trying to read and \"decimate\" a shelx hkl file.\r\nPlease wait...");
      break;
  }
  AddToReport(s, "Intended output: h, k, l, Fosq, esd(Fosq) ");
  AddToReport(s, "The output format is for Shelx .hkl file");
}

}  // namespace

void Decimate(Session& s, const CellBoxes& boxes, ListFormat format) {
  std::optional<BusyPointer> busy;
  busy.emplace(s);

  cell::CellArray direct{}, recip{};
  double lambda = 0;
  float tolerance = 0;
  i16 batch = 0;
  // A refusal or a file that fails ends the command with the failure's own
  // text as its line.
  FailureEnding ending;
  ending.first = [&](Session&, const Failure&) { busy.reset(); };
  RunOrReport(s, ending, [&] {
    for (int i = 0; i < 6; ++i) {
      const double v = Val(boxes.cell[i]);
      if (v <= 0 || v > 180) Refuse("Incorrect cell parameters. Try again.");
      direct[i + 1] = v;
    }
    lambda = Val(boxes.wavelength);
    if (lambda < 0 || lambda > 5) Refuse("Wrong wavelength...");
    direct[7] = cell::CellVolume(direct[1], direct[2], direct[3], direct[4], direct[5], direct[6]);
    i16 err = 0;
    cell::ReciprocalCell(s, direct, recip, err);
    if (err != 0) Refuse("Error in computing the reciprocal cell.");

    AddToReport(s, kDashLine);
    AddToReport(s, "Direct and reciprocal values of the parameters:");
    for (int i = 1; i <= 7; ++i) AddToReport(s, ParameterLine(direct[i], recip[i]));
    AddToReport(s, kDashLine);
    ReportVariant(s, format);

    i16 ok = 0;
    s.pattern.InputPath.clear();
    ChooseFile(s, 1, ok);
    if (ok != kTrue) Refuse("Input file: operation cancelled");
    AddToReport(s, "The file is " + s.pattern.InputPath);
    ChooseFile(s, 2, ok, SameKindEnd(s.pattern.InputPath, "_thinned"));
    if (ok != kTrue) Refuse("Output file: operation cancelled");
    AddToReport(s, "The output file is " + s.pattern.OutputPath);
    AddToReport(s, "If the file exists the data will be merged.");
    if (SameFile(s.pattern.InputPath, s.pattern.OutputPath))
      Refuse("The output file is the input file: nothing is written.");

    tolerance = CSng(s.InputBox("Input 2 theta limit (degrees) : ", "0.01"));
    // The bounds are single-precision values, so that 0.005 typed is 0.005.
    const float low = format == ListFormat::Gsas ? 0.0005f : 0.005f;
    const float high = format == ListFormat::Gsas ? 0.5f : 1.0f;
    if (!(tolerance >= low && tolerance <= high)) Refuse("Incorrect value, try again...");

    if (format == ListFormat::Fullprof) batch = CInt(s.InputBox("Batch number for Shelx", "1"));
    if (format == ListFormat::Gsas) batch = CInt(Val(s.InputBox("Batch number for Shelx", "1")));

    InputFile* in = &s.files.OpenInput(s.pattern.InputPath);
    OutputFile* out = &s.files.OpenAppend(s.pattern.OutputPath);

    // A failure while reading (a field that is not a number, a short line, a
    // missing item, the count overflowing) ends the list as its end would.
    i16 found = 0, kept = 0;
    double lastKept = 0;
    try {
      if (format == ListFormat::Fullprof) {
        in->LineInput();
        AddToReport(s, "the first line in .fou file ignored...");
      }
      while (!in->Eof()) {
        const Reflection r = format == ListFormat::Gsas ? GsasRecord(*in, batch)
                                                        : FixedColumnRecord(*in, format == ListFormat::Shelx, batch);
        if (r.h == 0 && r.k == 0 && r.l == 0) break;
        found = Add16(found, 1);
        const i16 h = CInt(r.h), k = CInt(r.k), l = CInt(r.l);
        const double t = TwoTheta(s, recip, lambda, h, k, l);
        if (t > lastKept + tolerance) {
          out->PrintLn(ShelxHklLine(h, k, l, r.fosq, r.esd, r.batch));
          kept = Add16(kept, 1);
          lastKept = t;
        }
      }
    } catch (const Failure&) {
    }

    out->PrintLn(kShelxEndLine);
    s.files.CloseAll();
    busy.reset();
    AddToReport(s, Str(static_cast<int>(found)) + " lines found...");
    AddToReport(s, Str(found - kept) + " lines discarded...");
  });
}

void mnuOverlapFullprof(Session& s, cell::Workbench& w) { Decimate(s, ReadCellBoxes(w), ListFormat::Fullprof); }
void mnuOverlapGsas(Session& s, cell::Workbench& w) { Decimate(s, ReadCellBoxes(w), ListFormat::Gsas); }
void mnuOverlapShelx(Session& s, cell::Workbench& w) { Decimate(s, ReadCellBoxes(w), ListFormat::Shelx); }

}  // namespace xandor::decimate
