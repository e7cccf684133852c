// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu bar as data, one row a menu or an item, in the
// style of the workbench's menu table: control name, caption, parent menu
// ("" for the menu bar), a separator before it, and what the row is.
#pragma once

#include <algorithm>
#include <vector>

#include "formats/registry.h"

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

// The rows of the main window's own menus in menu order; the formats' items
// go into File > Open and File > Save as from the format registry
// (MainMenuRows), the plot, desktop and recent-file items into these menus by
// their own code.
inline constexpr MainMenuRow kMainMenuRows[] = {
    {"mnuFile", "&File", "", false, MainMenuKind::Menu},
    {"mnuOpen", "&Open", "mnuFile", false, MainMenuKind::Menu},
    {"mnuSave", "&Save as", "mnuFile", true, MainMenuKind::Menu},
    {"mnuConvertMany", "Convert many files...", "mnuFile", false, MainMenuKind::ConvertMany},
    {"mnuQuit", "&Quit", "mnuFile", true, MainMenuKind::Command},
    {"mnuEdit", "E&dit", "", false, MainMenuKind::Menu},
    {"mnuUndo", "&Undo pattern operation", "mnuEdit", false, MainMenuKind::Command},
    {"mnuHeader", "H&eader", "", false, MainMenuKind::Menu},
    {"mnuWithout", "I &don't have a header", "mnuHeader", false, MainMenuKind::Checkable},
    {"mnuIgnore", "&Ignore first: none", "mnuHeader", true, MainMenuKind::Command},
    {"mnuPattern", "&Pattern", "", false, MainMenuKind::Menu},
    {"mnuToQ", "x axis to &Q (4 pi sin theta / lambda)", "mnuPattern", false, MainMenuKind::Command},
    {"mnuToD", "x axis to &d", "mnuPattern", false, MainMenuKind::Command},
    {"mnuToTwoTheta", "x axis to &2 theta", "mnuPattern", false, MainMenuKind::Command},
    {"mnuNewWavelength", "New &wavelength...", "mnuPattern", true, MainMenuKind::Command},
    {"mnuStripKa2", "Strip &K-alpha2", "mnuPattern", false, MainMenuKind::Command},
    {"mnuSubtractBackground", "Subtract &background...", "mnuPattern", false, MainMenuKind::Command},
    {"mnuSmooth", "&Smooth (Savitzky-Golay)...", "mnuPattern", false, MainMenuKind::Command},
    {"mnuRebin", "&Rebin onto an equal step...", "mnuPattern", true, MainMenuKind::Command},
    {"mnuMerge", "&Merge with the kept patterns...", "mnuPattern", false, MainMenuKind::Command},
    {"mnuMergeFiles", "Merge with &files...", "mnuPattern", false, MainMenuKind::Command},
    {"mnuNormalise", "&Normalise...", "mnuPattern", false, MainMenuKind::Command},
    {"mnuTools", "&Tools", "", false, MainMenuKind::Menu},
    {"mnuRefine", "&Unit cell", "mnuTools", false, MainMenuKind::Command},
    {"mnuFindPeaks", "Find peaks", "mnuTools", true, MainMenuKind::Command},
    {"mnuExportPeaks", "Export peaks...", "mnuTools", false, MainMenuKind::Command},
    {"mnuPeaksToWorkbench", "Send peaks to workbench", "mnuTools", false, MainMenuKind::Command},
    {"mnuTickDistances", "Cell ticks to the nearest peaks...", "mnuTools", false, MainMenuKind::Command},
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

// Every row of the menu bar in menu order: kMainMenuRows with the formats'
// Open and Save as items behind their menu's row, in the order of their
// ranks, each submenu made before its first item.
inline std::vector<MainMenuRow> MainMenuRows() {
  auto items = [](const char* menu, FormatMenuItem FormatDescriptor::*which) {
    std::vector<const FormatMenuItem*> v;
    for (const FormatDescriptor* f : Formats())
      if (!(f->*which).name.empty()) v.push_back(&(f->*which));
    std::stable_sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->rank < b->rank; });
    std::vector<MainMenuRow> rows;
    std::vector<std::string> made;
    for (const FormatMenuItem* i : v) {
      const char* parent = menu;
      if (!i->submenu.empty()) {
        if (std::find(made.begin(), made.end(), i->submenu) == made.end()) {
          rows.push_back({i->submenu.c_str(), i->submenuCaption.c_str(), menu, i->submenuSeparatorBefore,
                          MainMenuKind::Menu});
          made.push_back(i->submenu);
        }
        parent = i->submenu.c_str();
      }
      rows.push_back({i->name.c_str(), i->caption.c_str(), parent, i->separatorBefore, MainMenuKind::Command});
    }
    return rows;
  };
  std::vector<MainMenuRow> rows;
  for (const MainMenuRow& row : kMainMenuRows) {
    rows.push_back(row);
    std::vector<MainMenuRow> more;
    if (std::string_view(row.name) == "mnuOpen") more = items("mnuOpen", &FormatDescriptor::open);
    if (std::string_view(row.name) == "mnuSave") more = items("mnuSave", &FormatDescriptor::save);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  return rows;
}

}  // namespace xandor::ui
