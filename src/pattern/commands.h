// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern operations as commands of the main window: each takes the
// workspace's pattern, asks what it needs, puts the result in its place,
// writes its account to the pad and can be undone (Edit > Undo).
#pragma once

#include <string>
#include <vector>

#include "pattern/result.h"
#include "workspace/commands.h"
#include "workspace/session.h"

namespace xandor::pattern {

// The most points the workspace holds.
size_t MaxWorkspacePoints();

// Puts the result of an operation into the workspace, keeping what was
// there for Edit > Undo, and writes the result's notes to the pad.
void PutResult(Session& s, const std::string& operation, const Result& r);

// A wavelength typed as a number of angstrom or as a radiation of the
// workbench's list ("Cu -K alpha 1", "mo k alpha", ...); 0 when the text is
// neither.
double ParseWavelength(const std::string& text);

void ToQ(Session& s);             // mnuToQ
void ToD(Session& s);             // mnuToD
void ToTwoTheta(Session& s);      // mnuToTwoTheta
void NewWavelengthCommand(Session& s);  // mnuNewWavelength
void StripKa2Command(Session& s);       // mnuStripKa2
void SubtractBackgroundCommand(Session& s);  // mnuSubtractBackground
void SmoothCommand(Session& s);         // mnuSmooth
void RebinCommand(Session& s);          // mnuRebin
// "11,2": a smoothing's width and order; false for anything else.
bool ParseSmoothing(const std::string& text, int& width, int& order);
void MergeCommand(Session& s);          // mnuMerge
// mnuMergeFiles: the workspace's pattern merged with files read one after
// another by `readAnyFormat` (the "Any format" reader: its file dialog, its
// format found from the content), until its dialog is cancelled or the user
// wants no other file; sum or mean on the workspace's points.
void MergeFilesCommand(Session& s, const CommandFn& readAnyFormat);
void NormaliseCommand(Session& s);      // mnuNormalise
void UndoPattern(Session& s);           // mnuUndo
void KeepPattern(Session& s);           // mnuKeepPattern
void ClearKeptPatterns(Session& s);     // mnuClearPins

// After the formats' commands: mnuMergeFiles takes the "Any format" reader
// (mnuOpenAny) from the table.
void RegisterPatternCommands(CommandTable& t);

// Wraps the writers (control names) whose files hold 2 theta values, so
// that they refuse a pattern on a d or Q axis with the reason; run after
// the writers are registered.
void GuardTwoThetaWriters(CommandTable& t, const std::vector<std::string>& writers);

}  // namespace xandor::pattern
