// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu bar as data, one row a menu or an item, in the
// style of the workbench's menu table: control name, caption, parent menu
// ("" for the menu bar), a separator before it, and what the row is.
#pragma once

namespace xandor::ui {

enum class MainMenuKind {
  Menu,         // a menu of the bar or a submenu
  Command,      // runs the command of its control name
  Checkable,    // a command with a check mark
  ConvertMany,  // opens the dialog that converts many files
};

struct MainMenuRow {
  const char* name;
  const char* caption;
  const char* parent;
  bool separatorBefore;
  MainMenuKind kind;
};

// In menu order; the plot, desktop and recent-file items are added to these
// menus by their own code.
inline constexpr MainMenuRow kMainMenuRows[] = {
    {"mnuFile", "&File", "", false, MainMenuKind::Menu},
    {"mnuOpen", "&Open", "mnuFile", false, MainMenuKind::Menu},
    {"mnuDbws", "&Dbws file", "mnuOpen", false, MainMenuKind::Command},
    {"mnuGsasESD", "Gsas - CW &ESD", "mnuOpen", false, MainMenuKind::Command},
    {"mnuGsasSTD", "&Gsas - CW STD", "mnuOpen", false, MainMenuKind::Command},
    {"mnuPhilips", "&Philips PC-UDF", "mnuOpen", false, MainMenuKind::Command},
    {"mnuScintag", "Scintag data", "mnuOpen", false, MainMenuKind::Command},
    {"mnuSiemens", "&Siemens, ascii", "mnuOpen", false, MainMenuKind::Command},
    {"mnuWppf", "&Wppf/Profit", "mnuOpen", false, MainMenuKind::Command},
    {"mnuLine", "&Line", "mnuOpen", true, MainMenuKind::Menu},
    {"mnuAscii1", "the first value, as Y", "mnuLine", false, MainMenuKind::Command},
    {"mnuAscii2", "the first 2 values, as XY", "mnuLine", false, MainMenuKind::Command},
    {"mnuAscii3", "the first 3 values, as XYZ", "mnuLine", false, MainMenuKind::Command},
    {"mnuY", "&Y - free ascii", "mnuOpen", false, MainMenuKind::Command},
    {"mnuXY", "&X, Y - free ascii", "mnuOpen", false, MainMenuKind::Command},
    {"mnuXYZ", "X, Y, &Z - free ascii", "mnuOpen", false, MainMenuKind::Command},
    {"mnumxp18", "&MXP18, binary", "mnuOpen", true, MainMenuKind::Command},
    {"mnuOpenAny", "Any format (auto-detect)...", "mnuOpen", true, MainMenuKind::Command},
    {"mnuSave", "&Save as", "mnuFile", true, MainMenuKind::Menu},
    {"mnuSaveDbws", "&Dbws file", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveGsasESD", "Gsas - CW &ESD", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveGsasSTD", "&Gsas - CW STD", "mnuSave", false, MainMenuKind::Command},
    {"mnuSavePhilips", "&Philips UDF", "mnuSave", false, MainMenuKind::Command},
    {"mnuNewmodPLT", "Newmod-PLT", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveScintag", "Scintag", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveSiemens", "&Siemens", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveWppf1", "Wppf/Profit &1", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveWppf2", "Wppf/Profit &2", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveY", "&Y - ascii", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveXY", "&X, Y - ascii", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveXYZ", "X, Y, &Z - ascii", "mnuSave", false, MainMenuKind::Command},
    {"mnuExportDplot", "a DPLOT file", "mnuSave", true, MainMenuKind::Command},
    {"mnuSaveXye", "xye (x, y, esd)", "mnuSave", true, MainMenuKind::Command},
    {"mnuSaveFxye", "GSAS FXYE", "mnuSave", false, MainMenuKind::Command},
    {"mnuSavePdCif", "Powder CIF", "mnuSave", false, MainMenuKind::Command},
    {"mnuSaveCsv", "CSV", "mnuSave", false, MainMenuKind::Command},
    {"mnuConvertMany", "Convert many files...", "mnuFile", false, MainMenuKind::ConvertMany},
    {"mnuQuit", "&Quit", "mnuFile", true, MainMenuKind::Command},
    {"mnuHeader", "H&eader", "", false, MainMenuKind::Menu},
    {"mnuWithout", "I &don't have a header", "mnuHeader", false, MainMenuKind::Checkable},
    {"mnuIgnore", "&Ignore first: none", "mnuHeader", true, MainMenuKind::Command},
    {"mnuTools", "&Tools", "", false, MainMenuKind::Menu},
    {"mnuRefine", "&Unit cell", "mnuTools", false, MainMenuKind::Command},
    {"mnuFindPeaks", "Find peaks", "mnuTools", true, MainMenuKind::Command},
    {"mnuExportPeaks", "Export peaks...", "mnuTools", false, MainMenuKind::Command},
    {"mnuPeaksToWorkbench", "Send peaks to workbench", "mnuTools", false, MainMenuKind::Command},
    {"mnuHstdmpold", "Read &HSTDMP from GSAS lst file", "mnuTools", true, MainMenuKind::Command},
    {"mnu_reflist", "Read REFLIST from &GSAS/rfl file ", "mnuTools", false, MainMenuKind::Command},
    {"mnuRemovechars", "Remove strange characters", "mnuTools", true, MainMenuKind::Command},
    {"mnuSwap", "&Swap X, Y", "mnuTools", false, MainMenuKind::Command},
    {"mnuReport", "Show &report ", "mnuTools", true, MainMenuKind::Checkable},
    {"mnuClearReport", "&Clear report", "mnuTools", false, MainMenuKind::Command},
    {"mnuwordpad", "&Open file in Wordpad", "mnuTools", true, MainMenuKind::Command},
    {"mnuHelp", "&Help", "", false, MainMenuKind::Menu},
    {"mnuAbout", "&About", "mnuHelp", false, MainMenuKind::Command},
    {"mnuContents", "&Contents - html file", "mnuHelp", true, MainMenuKind::Command},
    {"mnuWWW", "Author &WWW page", "mnuHelp", false, MainMenuKind::Command},
};

}  // namespace xandor::ui
