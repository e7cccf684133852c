// Filling the workbench's grids from text files and writing them out:
// record imports, column inputs and the two grid exports.
#include "cell/transfer.h"

#include "cell/command.h"
#include "workspace/files.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

enum class Record { FourValues, FiveValues, Calibration };

void DiscardLines(InputFile& f, long long n) {
  for (long long i = 0; i < n; ++i) f.LineInput();
}

// The line that says why an import stopped, with the line of the file it
// had reached (none when the file was never opened).
void ReportStop(Session& s, const Failure& e, const InputFile* f) {
  std::string why = e.kind() == FailureKind::PastEnd    ? "the file ends within a record"
                    : e.kind() == FailureKind::Overflow ? "a count or value passes the 16-bit limit of -32768 to 32767"
                    : e.kind() == FailureKind::FileOpen ? "the file cannot be opened"
                                                        : e.what();
  if (f == nullptr) {
    AddToReport(s, "The import stopped: " + why + ".");
    return;
  }
  // The line of the last character read.
  long long line = 0;
  for (size_t pos = 0; pos < f->Position(); ++line) LineEnd(f->Bytes(), pos, pos);
  if (line == 0) line = 1;
  AddToReport(s, "The import stopped at line " + Str(line) + ": " + why + ".");
}

// The open dialog for a file to read. A cancel clears the input path and
// gives false; else the dash line, the path followed by what, and the lines
// to ignore at the start (returned in skip) are reported.
bool OpenForReading(Session& s, const Workbench& w, const std::string& what, i16& skip) {
  i16 ok = 0;
  ChooseFile(s, 1, ok);
  if (ok != kTrue) {
    s.pattern.InputPath.clear();
    return false;
  }
  AddToReport(s, kDashLine);
  AddToReport(s, s.pattern.InputPath + what);
  skip = w.IgnoreCount();
  AddToReport(s, Str(skip) + " line(s) will be ignored.");
  return true;
}

void ImportRecords(Session& s, Workbench& w, Record kind) {
  bool data = kind != Record::Calibration;
  if (!data) AddToReport(s, "2 columns of data are expected");
  const char* what = kind == Record::FourValues   ? " open; this file must have h,k,l and d, theta or 2theta"
                     : kind == Record::FiveValues ? " open; this file must have h,k,l and d, theta or 2theta, weigth"
                                                  : " open; this file must have internal standard data.";
  i16 skip = 0;
  if (!OpenForReading(s, w, what, skip)) return;
  if (data) {
    AddToReport(s, "One data set per line is expected, without the intensity.");
    AddToReport(s, "The data will be appended to grid.");
  } else {
    AddToReport(s, "The data will be added to standard grid.");
  }
  Grid& g = data ? w.grid : w.grid1;
  const InputFile* file = nullptr;
  // The stop line is written while the file is still open (it names the
  // line reached); a failed standard import adds its own line.
  FailureEnding ending{"Unexpected error...."};
  ending.quiet = data;
  ending.closeFiles = false;
  ending.first = [&file](Session& s, const Failure& e) {
    ReportStop(s, e, file);
    s.files.CloseAllQuietly();
  };
  RunOrReport(s, ending, [&] {
    // The first data row whose key cell (H, or Obs.) is empty, else the row
    // the first record adds below the last.
    int row = 1;
    while (row < g.Rows() && !g.Text(row, 1).empty()) ++row;
    InputFile& f = s.files.OpenInput(s.pattern.InputPath);
    file = &f;
    DiscardLines(f, skip);
    while (!f.Eof()) {
      if (data) {
        i16 h = CInt(f.InputNumber());
        i16 k = CInt(f.InputNumber());
        i16 l = CInt(f.InputNumber());
        double v = f.InputNumber();
        double weight = kind == Record::FiveValues ? f.InputNumber() : 1;
        g.AddRow();
        g.SetText(row, 1, Str(h));
        g.SetText(row, 2, Str(k));
        g.SetText(row, 3, Str(l));
        g.SetText(row, 4, Str(v));
        g.SetText(row, 5, kind == Record::FiveValues ? Str(weight) : "1");
      } else {
        double theoretical = f.InputNumber();
        double observed = f.InputNumber();
        g.AddRow();
        g.SetText(row, 0, Str(theoretical));
        g.SetText(row, 1, Str(observed));
      }
      ++row;
    }
    s.files.CloseAll();
  });
}

void Export(Session& s, Workbench& w, bool dataGrid) {
  AddToReport(s, kDashLine);
  AddToReport(s, dataGrid ? "Export data from grid...." : "Export standard data from grid....");
  i16 ok = 0;
  ChooseFile(s, 2, ok, ".txt");
  if (ok != kTrue) return;
  AddToReport(s, "The file is " + s.pattern.OutputPath);
  // Nothing is put in place; the failure's text says why.
  FailureEnding ending;
  ending.quiet = true;
  ending.then = [](Session& s, const Failure& e) { AddToReport(s, e.what()); };
  RunOrReport(s, ending, [&] {
    OutputFile& f = s.files.OpenOutput(s.pattern.OutputPath);
    if (dataGrid) {
      const Grid& g = w.grid;
      auto line = [&](int r) {
        std::string text = g.Text(r, 1);
        for (int c = 2; c <= 5; ++c) text += " " + FormatText(g.Text(r, c), "@@@@@@@@");
        f.PrintLn(text);
      };
      line(0);
      for (int r = 1; r < g.Rows() && !g.Text(r, 1).empty(); ++r) line(r);
    } else {
      const Grid& g = w.grid1;
      f.PrintLn("theoretical    observed");
      for (int r = 1; r < g.Rows() && !g.Text(r, 0).empty(); ++r)
        f.PrintLn(g.Text(r, 0) + " " + FormatText(g.Text(r, 1), "@@@@@@@@"));
    }
    // Closed before "Done..." so that a file that could not be written is
    // never reported as done.
    s.files.CloseAll();
    AddToReport(s, "Done...");
  });
}

void InputColumn(Session& s, Workbench& w, bool dataGrid) {
  Grid& g = dataGrid ? w.grid : w.grid1;
  const InputFile* file = nullptr;
  // A failure before the file was chosen (a prompt) ends silently.
  FailureEnding ending;
  ending.quiet = true;
  ending.closeFiles = false;
  ending.first = [&file](Session& s, const Failure& e) {
    if (file != nullptr) ReportStop(s, e, file);
    s.files.CloseAllQuietly();
  };
  RunOrReport(s, ending, [&] {
    int col;
    if (dataGrid) {
      i16 c = CInt(s.InputBox("Which column in grid you want to modify (H is in 1) :", "4"));
      if (c < 1 || c > 5) return;
      col = c;
    } else {
      i16 c = CInt(s.InputBox("In which column you want to input data (1 or 2) :", "1"));
      if (c < 1 || c > 2) return;
      col = c - 1;
    }
    i16 n = CInt(s.InputBox("Read one data, skip n... Insert n (0 if you want all data):", "0"));
    if (n < 0 || n > 100) return;
    i16 skip = 0;
    if (!OpenForReading(s, w, " open; read one data, skip " + Str(n), skip)) return;
    g.SetRow(1);
    g.SetCol(col);
    InputFile& f = s.files.OpenInput(s.pattern.InputPath);
    file = &f;
    DiscardLines(f, skip);
    auto next = [&] { return CSng(f.InputNumber()); };
    auto drop = [&] {
      for (int i = 0; i < n; ++i) f.InputNumber();
    };
    // The first value the user accepts. A file that ends before one is
    // accepted writes nothing: the last value shown was refused.
    bool accepted = false;
    float v = 0;
    while (!accepted && !f.Eof()) {
      v = next();
      MsgResult r = s.MsgBox(StrSingle(v) + "\r\nThis is the first data you want ?", MsgButtons::YesNoCancel,
                             MsgResult::No);
      if (r == MsgResult::Cancel) {
        s.files.CloseAllQuietly();
        return;
      }
      accepted = r == MsgResult::Yes;
    }
    if (!accepted) {
      s.files.CloseAllQuietly();
      return;
    }
    g.SetCurrentText(StrSingle(v));
    g.SetRow(g.Row() + 1);
    drop();
    while (!f.Eof()) {
      v = next();
      g.SetCurrentText(StrSingle(v));
      g.AddRow();
      g.SetRow(g.Row() + 1);
      drop();
    }
    s.files.CloseAll();
  });
}

}  // namespace

void RegisterTransferCommands(CommandTable& t) {
  AddWorkbenchCommand(t, "mnuImportascii", [](Session& s, Workbench& w) { ImportRecords(s, w, Record::FourValues); });
  AddWorkbenchCommand(t, "mnuImport5", [](Session& s, Workbench& w) { ImportRecords(s, w, Record::FiveValues); });
  AddWorkbenchCommand(t, "mnuImportStd", [](Session& s, Workbench& w) { ImportRecords(s, w, Record::Calibration); });
  AddWorkbenchCommand(t, "mnuExport", [](Session& s, Workbench& w) { Export(s, w, true); });
  AddWorkbenchCommand(t, "mnuExportStdGridToAscii", [](Session& s, Workbench& w) { Export(s, w, false); });
  AddWorkbenchCommand(t, "mnuReadColumn", [](Session& s, Workbench& w) { InputColumn(s, w, true); });
  AddWorkbenchCommand(t, "mnuInputStdData", [](Session& s, Workbench& w) { InputColumn(s, w, false); });
}

}  // namespace xandor::cell
