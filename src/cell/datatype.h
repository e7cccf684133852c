// The data types of the data grid's column 4 (2 theta, theta, d, energy)
// and the conversions of a grid column between them.
#pragma once

#include <string>

#include "cell/model.h"
#include "cell/notes.h"
#include "workspace/commands.h"

namespace xandor::cell {

// A measured value of a type ("2 theta", "theta", "d /A", "E /keV") as a d
// spacing, and a d spacing as a value of a type. lambda is the wavelength,
// or for energy the detector angle 2 theta. Other type texts leave the value
// as it is. Arithmetic failures are run-time failures; an ArcSin failure is
// reported there and gives 0.
double ValueToD(const std::string& type, double v, double lambda);
double DToValue(const Notes& notes, const std::string& type, double d, double lambda);

// Converts column coloana of grid g (the data grid or the standard grid) in
// place, from row 1 down to the first empty or non-positive cell, and
// reports the outcome. true when the column was converted.
bool ChangeData(Session& s, Workbench& w, const std::string& fromData, const std::string& toData, Grid& g,
                int coloana);

// frmRefine.mnuSetDataType(0..3), mnuChangeDataTo2theta, mnuChangeDataToTheta,
// mnuChangeDataToD, mnuChangeDataToEnergy and the eight mnuChangeStdData...
// commands.
void RegisterDataTypeCommands(CommandTable& t);

}  // namespace xandor::cell
