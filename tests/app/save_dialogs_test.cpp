// SPDX-License-Identifier: GPL-3.0-or-later
// Every save dialog outside the pattern writers (which the format registry
// names) says what it proposes: the extension of the file it saves, or, for
// a file of the kind of the one read, a mark and that file's extension.
#include <gtest/gtest.h>

#include <cmath>

#include "cell/model.h"
#include "support/test_support.h"
#include "workspace/files.h"

namespace xandor::test {
namespace {

TEST(SaveDialogs, EachSaysTheEndOfTheNameItProposes) {
  TempDir dir;
  const std::string input = dir.Write("scan.v2.dat", "1 2\r\n3 4\r\n");
  // A peak on a flat background for the peak list.
  std::string pattern;
  for (int i = 0; i < 400; ++i) {
    const double x = 20 + 0.02 * i;
    pattern += Str(x) + " " + Str(10 + 1000 * std::exp(-std::pow((x - 24) / 0.1, 2))) + "\r\n";
  }
  const std::string xy = dir.Write("peak.xy", pattern);
  struct Case {
    std::vector<std::string> before;  // commands run first
    const char* command;
    bool opens;  // the command's open dialog comes first
    const char* end;
  } cases[] = {
      {{}, "mnuRemovechars", true, "_clean.dat"},
      {{}, "mnu_reflist", true, ".hkl"},
      {{"mnuRefine"}, "frmRefine.mnuOverlapShelx", true, "_thinned.dat"},
      {{"mnuRefine"}, "frmRefine.mnuExport", false, ".txt"},
      {{"mnuRefine"}, "frmRefine.mnuExportStdGridToAscii", false, ".txt"},
      {{"mnuRefine"}, "frmRefine.mnuExportCif", false, ".cif"},
      {{"mnuXY", "mnuFindPeaks"}, "mnuExportPeaks", false, ".csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TestSession t;
    for (const std::string& b : c.before) {
      if (b == "mnuXY") t.platform.Open(xy);
      t.Run(b);
    }
    if (std::string(c.command) == "frmRefine.mnuExportCif") {
      cell::RefinedCell r;
      r.cellType = 0;
      r.cell = {5.43, 5.43, 5.43, 90, 90, 90};
      r.wavelength = 1.5406;
      cell::GetWorkbench(t.session)->results.Put(r);
      t.platform.Answer("");
    }
    t.session.dialogFileName = "/somewhere/else.raw";  // the name chosen last
    if (c.opens) t.platform.Open(input);
    t.platform.Dismiss();
    t.platform.ClearHistory();
    t.Run(c.command);
    const ScriptedPlatform::Shown* save = nullptr;
    for (const auto& shown : t.platform.History())
      if (shown.what == "save") save = &shown;
    ASSERT_NE(save, nullptr) << t.Pad();
    EXPECT_EQ(save->dialog.nameEnd, c.end);
    // A name of its own: not the one chosen last.
    EXPECT_NE(save->dialogName, "/somewhere/else.raw");
  }
  EXPECT_EQ(SameKindEnd("/a/b.c/scan", "_x"), "_x");
}

}  // namespace
}  // namespace xandor::test
