/*
 * Converts a grid column between the four data types with d as the common step: ValueToD turns a
 * value into a spacing and DToValue turns the spacing into the target type, so no formula for a
 * pair of types is needed. ChangeData reads the column, converts the values in memory and only
 * then writes them, so a failed calculation leaves the cells as they were. The data grid commands
 * take the source type from the column header; the standard grid commands have both types fixed
 * and ask for the column.
 */
#include "cell/datatype.h"

#include <cmath>
#include <vector>

#include "cell/command.h"
#include "cell/geometry.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

// E d sin(theta), in keV and Angstrom: h c / 2.
constexpr double kEnergyConstant = kHcKeVA / 2;

const char* const kTypes[4] = {kType2Theta, kTypeTheta, kTypeD, kTypeEnergy};

}  // namespace

double ValueToD(const std::string& type, double v, double lambda) {
  // Bragg's law, d = lambda / (2 sin theta): 2 theta = 60 with lambda = 1.54 gives 0.77 / 0.5 =
  // 1.54.
  if (type == kType2Theta) return Div(lambda / 2, std::sin(v / 2 / deg));
  if (type == kTypeTheta) return Div(lambda / 2, std::sin(v / deg));
  if (type == kTypeEnergy) return Div(kEnergyConstant, v * std::sin(lambda / 2 / deg));
  return v;
}

double DToValue(const Notes& notes, const std::string& type, double d, double lambda) {
  // A d below lambda / 2 has no angle: lambda = 1.54 and d = 0.7 ask for the arc sine of 1.1.
  if (type == kType2Theta) return 2 * deg * ArcSin(notes, Div(lambda / 2, d));
  if (type == kTypeTheta) return deg * ArcSin(notes, Div(lambda / 2, d));
  if (type == kTypeEnergy) return Div(kEnergyConstant, d * std::sin(lambda / 2 / deg));
  return d;
}

bool ChangeData(Session& s, Workbench& w, const std::string& fromData, const std::string& toData, Grid& g,
                int coloana) {
  bool done = false;
  FailureEnding ending{"An error has occured in the conversion process..."};
  ending.closeFiles = false;
  RunOrReport(s, ending, [&] {
    std::vector<double> values;
    values.reserve(static_cast<size_t>(g.Rows()));
    g.SetRow(1);
    g.SetCol(coloana);
    for (int i = 1; i < g.Rows(); ++i) {
      double v = Val(g.CurrentText());
      if (v <= 0) break;
      values.push_back(v);
      // Below the last row this fails: a column without an end is not
      // converted.
      g.SetRow(g.Row() + 1);
    }
    // Leaves the data grid's current cell at row 1, column 4, whichever grid is converted.
    w.grid.SetRow(1);
    w.grid.SetCol(4);
    for (double& v : values) {
      double d = Finite(ValueToD(fromData, v, Val(w.txt.text)));
      v = Finite(DToValue(s, toData, d, Val(w.txt.text)));
    }
    // values[0] belongs to row 1, below the header row.
    for (size_t i = 0; i < values.size(); ++i)
      g.SetText(static_cast<int>(i) + 1, coloana, FormatNumber(values[i], "##0.00###"));
    AddToReport(s, "Conversion done...");
    done = true;
  });
  return done;
}

namespace {

// "Change Data to:" on the data grid's column 4. The column is relabelled
// only when it was converted, so its header never names a type its values
// are not in.
void ChangeDataTo(Session& s, Workbench& w, int type) {
  // Read before SetDataType replaces the header it comes from.
  std::string from = w.DataType();
  if (ChangeData(s, w, from, kTypes[type], w.grid, 4)) w.SetDataType(s, type);
}

void ChangeStdData(Session& s, Workbench& w, int from, int to) {
  // An answer that is not a column number ends it silently.
  FailureEnding ending;
  ending.quiet = true;
  ending.closeFiles = false;
  RunOrReport(s, ending, [&] {
    i16 answer = CInt(s.InputBox("Which column you want to change: 1 for Theoretical and 2 for Observed values:", "2"));
    // The answer counts from 1 and grid columns from 0, so 2 (Observed) is column 1.
    const int column = Sub16(answer, 1);
    ChangeData(s, w, kTypes[from], kTypes[to], w.grid1, column);
  });
}

}  // namespace

void RegisterDataTypeCommands(CommandTable& t) {
  for (int i = 0; i < 4; ++i)
    AddWorkbenchCommand(t, "mnuSetDataType(" + Str(i) + ")", [i](Session& s, Workbench& w) { w.SetDataType(s, i); });
  // In the order of kTypes, since the position is passed on as the target type.
  const char* changeTo[4] = {"mnuChangeDataTo2theta", "mnuChangeDataToTheta", "mnuChangeDataToD",
                             "mnuChangeDataToEnergy"};
  for (int i = 0; i < 4; ++i)
    AddWorkbenchCommand(t, changeTo[i], [i](Session& s, Workbench& w) { ChangeDataTo(s, w, i); });
  // from and to are positions in kTypes; {2, 3} is d to energy.
  struct Std {
    const char* name;
    int from, to;
  } const std[] = {
      {"mnuChangeStdData2thetaToTheta", 0, 1},     {"mnuChangeStdData2thetaToD", 0, 2},
      {"mnuChangeStdDataFromthetaTo2theta", 1, 0}, {"mnuChangeStdDataFromthetaTod", 1, 2},
      {"mnuChangeStdDataFromdTo2theta", 2, 0},     {"mnuChangeStdDataFromdTotheta", 2, 1},
      {"mnuChangeStdDataFromdToenergy", 2, 3},     {"mnuChangeStdDataFromEnergyTod", 3, 2},
  };
  for (const Std& c : std)
    AddWorkbenchCommand(t, c.name, [c](Session& s, Workbench& w) { ChangeStdData(s, w, c.from, c.to); });
}

}  // namespace xandor::cell
