/*
 * Checks how the workbench labels its data column as 2 theta, theta, d or energy and how it
 * converts the values from one to another. The tests run the menu commands on a bench session and
 * read the outcome from the grids, the menu states and the pad. A new session holds d values, so a
 * test that needs another type sets it first. Setting a type changes labels and menus but leaves
 * the numbers alone, whereas a conversion rewrites the column from row 1 down to the first cell
 * without a positive number and then changes the type. The last test does the same on the standard
 * grid, whose conversions leave the data type as it is.
 */
#include "cell/datatype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cell/workbench_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;
using test::Texts;

struct TypeState {
  const char* header;
  int checked;
  const char* enabled;  // change commands: 2 theta, theta, d, energy
};

// The returned pointers refer to static strings that the next call overwrites, so a state has to
// be compared before another one is taken.
TypeState StateOf(Workbench& w) {
  static std::string header;
  header = w.DataType();
  static std::string enabled;
  enabled.clear();
  int checked = -1;
  // Exactly one type should be ticked. No tick leaves -1, and a second one gives 9, which matches
  // no expected index.
  for (int i = 0; i < 4; ++i)
    if (w.Menu("mnuSetDataType(" + std::to_string(i) + ")").checked) checked = checked == -1 ? i : 9;
  for (const char* c : {"mnuChangeDataTo2theta", "mnuChangeDataToTheta", "mnuChangeDataToD", "mnuChangeDataToEnergy"})
    enabled += w.Menu(c).enabled ? '1' : '0';
  return {header.c_str(), checked, enabled.c_str()};
}

TEST(DataType, SetDataTypeRelabelsAndSetsTheMenus) {
  // The digits show that energy is reached from d alone and leads back to d alone: "1101" for d
  // enables everything but d itself, while "0010" for energy enables just d.
  const TypeState expected[4] = {
      {"2 theta", 0, "0110"}, {"theta", 1, "1010"}, {"d /A", 2, "1101"}, {"E /keV", 3, "0010"}};
  for (int i : {3, 0, 1, 2}) {
    BenchSession t;
    t.w().SetCell(t.s(), "grid", 1, 4, "3.1355");
    t.RunW("mnuSetDataType(" + std::to_string(i) + ")");
    TypeState st = StateOf(t.w());
    EXPECT_STREQ(st.header, expected[i].header);
    EXPECT_EQ(st.checked, expected[i].checked) << i;
    EXPECT_STREQ(st.enabled, expected[i].enabled) << i;
    EXPECT_EQ(t.w().grid.Text(1, 4), "3.1355");  // nothing converted
    EXPECT_EQ(t.w().grid.Alignment(0, 4), 3);
    EXPECT_EQ(t.w().cmbWave.listIndex, i == 3 ? 24 : 1);
    EXPECT_EQ(t.w().Menu("mnuCellDispEnergy").enabled, i == 3);
  }
}

TEST(DataType, ToTwoThetaAndBack) {
  BenchSession t;
  t.FillColumn(4, {"3.1355", "1.9201"});
  t.RunW("mnuChangeDataTo2theta");
  EXPECT_EQ(t.Column(4, 1, 3), (Texts{"28.44221", "47.30232", ""}));
  EXPECT_STREQ(StateOf(t.w()).header, "2 theta");
  EXPECT_EQ(t.w().grid.Row(), 1);
  EXPECT_EQ(t.w().grid.Col(), 4);
  t.RunW("mnuChangeDataToD");
  EXPECT_EQ(t.Column(4, 1, 2), (Texts{"3.1355", "1.9201"}));
  EXPECT_EQ(t.PadLines(), (Texts{"Conversion done...", "Conversion done..."}));

  // Through theta, and from theta to 2 theta.
  t.RunW("mnuChangeDataToTheta");
  // Theta is asin(0.770281 / 3.1355) = 14.22111 degrees.
  EXPECT_EQ(t.Column(4, 1, 2), (Texts{"14.22111", "23.65116"}));
  t.RunW("mnuChangeDataTo2theta");
  // A conversion starts from the rounded text in the cell, so doubling 14.22111 gives 28.44222,
  // one unit more in the last place than the direct conversion from d above.
  EXPECT_EQ(t.Column(4, 1, 2), (Texts{"28.44222", "47.30232"}));
}

TEST(DataType, EnergyUsesTheDetectorAngle) {
  BenchSession t;
  t.FillColumn(4, {"2"});
  t.w().SetText(t.s(), "txt", "10");  // detector at 2 theta = 10 degrees
  t.RunW("mnuChangeDataToEnergy");
  // h c / 2 from the SI definitions of h, c and e, in keV A.
  const double halfHc = 6.62607015e-34 * 299792458 / 1.602176634e-19 * 1e7 / 2;
  // Bragg's law gives E = h c / (2 d sin theta). Its 2 is already in halfHc, so the 2 written here
  // is the d value in the cell, and theta is half the detector angle of 10 degrees. The factor 1e7
  // joins 1e10 for metres to angstroms with 1e-3 for eV to keV.
  double e = halfHc / (2 * std::sin(5 * std::numbers::pi / 180));
  EXPECT_EQ(t.w().grid.Text(1, 4), FormatNumber(e, "##0.00###"));
  EXPECT_EQ(t.w().grid.Text(1, 4), "35.56398");
  EXPECT_STREQ(StateOf(t.w()).header, "E /keV");
  EXPECT_EQ(t.w().cmbWave.listIndex, 24);
  EXPECT_EQ(t.w().txt.text, "10");
  t.RunW("mnuChangeDataToD");
  EXPECT_EQ(t.w().grid.Text(1, 4), "2.00");
}

TEST(DataType, TheListEndsAtTheFirstEmptyOrNonPositiveCell) {
  for (const char* stop : {"", "0", "-5", "x"}) {
    BenchSession t;
    t.w().SetDataType(t.s(), 0);
    t.FillColumn(4, {"10", "20", stop, "30"});
    t.RunW("mnuChangeDataToD");
    Texts col = t.Column(4, 1, 4);
    EXPECT_EQ(col[0], "8.83798") << stop;
    EXPECT_EQ(col[1], "4.43587") << stop;
    EXPECT_EQ(col[2], stop);
    // A positive number below the stopping cell is not part of the list and keeps its text.
    EXPECT_EQ(col[3], "30");
  }
}

// Rows 1 to 99 are all filled, so the list has no end. The command must fail before it writes a
// value or changes the type.
TEST(DataType, AFullColumnIsNotConvertedNorRelabelled) {
  BenchSession t;
  for (int r = 1; r < t.w().grid.Rows(); ++r) t.w().grid.SetText(r, 4, "2");
  t.RunW("mnuChangeDataTo2theta");
  EXPECT_EQ(t.PadLines(), Texts{"An error has occured in the conversion process..."});
  EXPECT_EQ(t.w().grid.Text(1, 4), "2");
  EXPECT_STREQ(StateOf(t.w()).header, "d /A");
  EXPECT_EQ(StateOf(t.w()).checked, 2);
  // One empty last row is enough.
  t.w().grid.SetText(99, 4, "");
  t.RunW("mnuChangeDataTo2theta");
  EXPECT_EQ(t.w().grid.Text(98, 4), "45.30493");
}

TEST(DataType, ArcSinFailureGivesZeroAndTheConversionGoesOn) {
  BenchSession t;
  // lambda / 2 = 0.770281: 0.7702 is beyond the bound lambda / 2.0002, 0.77025
  // within the special case of 90 degrees.
  t.FillColumn(4, {"0.7702", "0.77025", "3.1355"});
  t.RunW("mnuChangeDataTo2theta");
  // The row that failed gets zero and the rows below are still converted. As a zero ends the list,
  // a further conversion of this column would stop at row 1.
  EXPECT_EQ(t.Column(4, 1, 3), (Texts{"0.00", "180.00", "28.44221"}));
  EXPECT_EQ(t.PadLines(), (Texts{"Fatal error in ASN function.", "Conversion done..."}));
}

// Sin 0 = 0 would stand in the divisor of the energy. Unlike the arc sine failure, this one gives
// up the whole conversion and leaves values and type unchanged.
TEST(DataType, ADetectorAngleOfZeroIsAConversionFailure) {
  BenchSession t;
  t.FillColumn(4, {"2", "3"});
  t.w().SetText(t.s(), "txt", "0");
  t.RunW("mnuChangeDataToEnergy");
  EXPECT_EQ(t.PadLines(), (Texts{"An error has occured in the conversion process..."}));
  EXPECT_EQ(t.Column(4, 1, 2), (Texts{"2", "3"}));
  EXPECT_STREQ(StateOf(t.w()).header, "d /A");
}

TEST(DataType, StandardGridConversions) {
  BenchSession t;
  t.FillColumn(0, {"3.1355", "1.9201"}, true);
  t.FillColumn(1, {"3.1", "1.9"}, true);
  // Moves the current row away from 1, so that the check further down can see it being set back.
  t.w().grid.SetRow(5);
  t.platform.Answer("1");
  t.RunW("mnuChangeStdDataFromdTo2theta");
  EXPECT_EQ(t.Column(0, 1, 2, true), (Texts{"28.44221", "47.30232"}));
  EXPECT_EQ(t.Column(1, 1, 2, true), (Texts{"3.1", "1.9"}));
  EXPECT_EQ(t.w().grid.Row(), 1);  // the data grid's current cell moves too
  EXPECT_EQ(t.w().grid.Col(), 4);
  EXPECT_STREQ(StateOf(t.w()).header, "d /A");  // the data type is the data grid's
  EXPECT_EQ(t.Prompts(), Texts{"Which column you want to change: 1 for Theoretical and 2 for Observed values:"});
  EXPECT_EQ(t.platform.History()[0].proposed, "2");

  t.platform.Answer("2");
  t.RunW("mnuChangeStdDataFromdTotheta");
  EXPECT_EQ(t.Column(1, 1, 1, true), (Texts{"14.38745"}));
  // Empties the pad, so that the lines compared below come from the refused answers alone.
  t.session.pad.Replace("");
  for (const char* answer : {"3", "0"}) {
    t.platform.Answer(answer);
    t.RunW("mnuChangeStdData2thetaToD");
  }
  t.platform.Cancel();
  t.RunW("mnuChangeStdData2thetaToD");
  t.platform.Answer("x");
  t.RunW("mnuChangeStdData2thetaToD");
  // Four runs leave two error lines, so two of the answers end without a message. None of them may
  // convert column 0, as the next check shows.
  EXPECT_EQ(t.PadLines(), (Texts{"An error has occured in the conversion process...",
                                 "An error has occured in the conversion process..."}));
  EXPECT_EQ(t.Column(0, 1, 1, true), (Texts{"28.44221"}));
}

}  // namespace
}  // namespace xandor::cell
