/*
 * Menu commands that change the workbench's grids in place. Each one asks for its row, column or
 * value through input boxes, checks the answers where it has limits, then rewrites cells inside
 * RunOrReport, with a FailureEnding that decides what the user sees if a step fails. Nothing is
 * rolled back, so cells written before a failure keep their new text. Row 0 is left alone as the
 * heading, and the list's data sit in columns 1 to 5 from row 1 down. RegisterEditingCommands ties
 * the menu names to these routines, and several names share one routine.
 */
#include "cell/editing.h"

#include "cell/command.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

constexpr const char* kTargetPrompt = "Insert the data column you want to modify (H is in 1) :";
constexpr const char* kAddrFailure = "Error in mnuAddr _click routine.";

// How an editing command ends on a failure: no file was open; the line, or
// nothing at all.
FailureEnding EditEnding(const char* line, bool textBehind = false) {
  FailureEnding e{line ? line : "", textBehind};
  // Without a line the ending is marked quiet, so passing nullptr is how a command asks to end
  // without a message of its own.
  e.quiet = line == nullptr;
  e.closeFiles = false;
  return e;
}

// The same with the failure's own text as the line.
FailureEnding TextEnding() {
  // Starts from the quiet ending, so the only line added is the one the hook below writes from the
  // failure itself.
  FailureEnding e = EditEnding(nullptr);
  e.then = [](Session& s, const Failure& f) { AddToReport(s, f.what()); };
  return e;
}

// A prompt answer converted strictly to 16 bits.
i16 AskInt(Session& s, const std::string& prompt, const std::string& proposed) {
  return CInt(s.InputBox(prompt, proposed));
}

// Column 0 is left out on purpose: it holds the row number that SetDataRows writes, which belongs
// to the position and not to the reflection being moved.
void CopyRow(Grid& g, int from, int to) {
  for (int c = 1; c <= 5; ++c) g.SetText(to, c, g.Text(from, c));
}

void EmptyRow(Grid& g, int row) {
  for (int c = 1; c <= 5; ++c) g.SetText(row, c, "");
}

// The reciprocal of a cell's value as its general text form reads back.
double Reciprocal(const std::string& text) { return Val(Str(Div(1, Val(text)))); }

// Column arithmetic with a second column (or, for the constant factor, a
// value): add or multiply the target column row by row.
enum class Arith { AddColumn, AddReciprocal, MultiplyConstant, MultiplyColumn, MultiplyReciprocal };

// The first switch only picks the prompt and the failure line; the work follows after both
// questions. AddColumn sets no failure line, so its failures end quietly.
void ColumnArithmetic(Session& s, Workbench& w, Arith op) {
  const char* prompt = "";
  const char* failureLine = nullptr;
  switch (op) {
    case Arith::AddColumn:
      prompt = "Insert the number of column you want to add (attention, data may be unusable after this operation) :";
      break;
    case Arith::AddReciprocal:
      prompt =
          "Insert the number of column you want to add as 1/column (attention, data may be unusable after this "
          "operation) :";
      failureLine = kAddrFailure;
      break;
    case Arith::MultiplyConstant:
      prompt =
          "Insert the value you want to multiply with (attention, data may be unusable after this operation) :";
      failureLine = "Error in mnuMultiplyconst _click routine.";
      break;
    case Arith::MultiplyColumn:
      prompt =
          "Insert the number of column you want to multiply with (attention, data may be unusable after this "
          "operation) :";
      failureLine = "Error in mnuMultiply _click routine.";
      break;
    case Arith::MultiplyReciprocal:
      prompt =
          "Insert the number of column you want to add as 1/column (attention, data may be unusable after this "
          "operation) :";
      failureLine = kAddrFailure;
      break;
  }
  Grid& g = w.grid;
  RunOrReport(s, EditEnding(failureLine), [&] {
    i16 t = AskInt(s, kTargetPrompt, "4");
    std::string second = s.InputBox(prompt, "1");
    if (op == Arith::MultiplyConstant) {
      // The constant is narrowed to single precision and read back from its text, so the factor
      // has no more digits than a single's text form shows.
      double factor = Val(StrSingle(CSng(second)));
      if (t < 1 || t > 5) return;
      for (int i = 1; i < g.Rows(); ++i) {
        // The first empty cell of the target column ends the list; rows below a gap are not
        // touched.
        if (g.Text(i, t).empty()) break;
        g.SetText(i, t, FormatNumber(Finite(Val(g.Text(i, t)) * factor), "####0.0000#"));
      }
      return;
    }
    i16 src = CInt(second);
    if (t < 1 || t > 5 || src < 1 || src > 5) return;
    for (int i = 1; i < g.Rows(); ++i) {
      const std::string& source = g.Text(i, src);
      // Here the source column, not the target, marks the end of the list. Source and target may
      // be the same column, because both cells are read before the row is written: adding column 4
      // to itself doubles each value.
      if (source.empty()) break;
      double cell = Val(g.Text(i, t));
      double v = 0;
      switch (op) {
        case Arith::AddColumn: v = cell + CDbl(source); break;
        case Arith::AddReciprocal: v = cell + Reciprocal(source); break;
        case Arith::MultiplyColumn: v = cell * Val(source); break;
        case Arith::MultiplyReciprocal: v = cell * Reciprocal(source); break;
        // Cannot be reached, since the constant factor returned above; the case only keeps the
        // switch complete over Arith.
        case Arith::MultiplyConstant: break;
      }
      // The pattern gives at least four decimals and a fifth when it is needed. With target 1.5
      // and source 4, AddReciprocal gives 1.5 + 0.25, written as 1.7500.
      g.SetText(i, t, FormatNumber(Finite(v), "####0.0000#"));
    }
  });
}

void AddWeight1(Session& s, Workbench& w) {
  // A row beyond the grid ends the command; rows done stay done.
  RunOrReport(s, EditEnding(nullptr), [&] {
    i16 first = AskInt(s, "Input the starting row", "1");
    i16 last = AskInt(s, "Input the ending row", "99");
    if (last < first || first <= 0) return;
    // Both ends are included: 3 and 5 raise the weights in rows 3, 4 and 5 by one each.
    for (int r = first; r <= last; ++r) w.grid.SetText(r, 5, Str(Val(w.grid.Text(r, 5)) + 1));
  });
}

void SetDataRows(Session& s, Workbench& w) {
  RunOrReport(s, TextEnding(), [&] {
    i16 n = AskInt(s, "How many data rows you want ?", "100");
    // Checked before the grid is resized, so a refused count leaves the grid as it was.
    if (n < 5) {
      AddToReport(s, "Accepted value, at least 5...");
      return;
    }
    // One more row than asked for, because row 0 is the heading: 100 data rows need 101 grid rows,
    // and the loop below numbers rows 1 to 100.
    w.grid.SetRows(Add16(n, 1));
    for (int i = 1; i <= n; ++i) {
      w.grid.SetText(i, 0, Str(i));
      w.grid.SetAlignment(i, 0, 3);
      s.platform.DoEvents();
    }
  });
}

void ClearStd(Session& s, Workbench& w) {
  RunOrReport(s, EditEnding("error in mnuClearStd: ", true), [&] {
    // Blanks both columns of the standards but keeps the heading and the number of rows.
    for (int r = 1; r < w.grid1.Rows(); ++r) {
      w.grid1.SetText(r, 0, "");
      w.grid1.SetText(r, 1, "");
    }
  });
}

void Ignore(Session& s, Workbench& w) {
  // Held by reference, since the answer is stored as the menu entry's caption; this command keeps
  // the count nowhere else.
  std::string& caption = w.Menu("mnuIgnore").caption;
  // An answer that is not a number ignores none.
  FailureEnding ending = EditEnding(nullptr);
  ending.first = [&caption](Session&, const Failure&) { caption = "&Ignore : none"; };
  RunOrReport(s, ending, [&] {
    const i16 n = AskInt(s, "How many lines want to ignore ?", "1");
    if (n == 0) caption = "&Ignore : none";
    else if (n == 1) caption = "&Ignore first line";
    else caption = "&Ignore the first " + Str(n) + " lines";
  });
}

}  // namespace

void insert_linie(Session& s, Grid& g) {
  RunOrReport(s, EditEnding(nullptr), [&] {
    i16 p = AskInt(s, "Position in grid ?", "1");
    // Evaluated before the row is added. With 10 rows, positions 1 to 7 are accepted; anything
    // else ends the command without a change.
    if (p < 1 || p >= g.Rows() - 2) return;
    g.AddRow();
    // Runs from the bottom up so that each row is copied before it is overwritten. With 10 rows
    // grown to 11, row 9 goes to row 10 first, and row p is copied last, which frees it for the
    // new line.
    for (int r = g.Rows() - 2; r >= p; --r) CopyRow(g, r, r + 1);
    EmptyRow(g, p);
  });
}

void delete_linie(Session& s, Grid& g) {
  RunOrReport(s, EditEnding("Error, mnuDeleteRow routine ..."), [&] {
    i16 p = AskInt(s, "Position in grid ?", "1");
    if (p < 1 || p >= g.Rows() - 2) return;
    g.AddRow();
    int oldLast = g.Rows() - 2;
    // Runs from the top down, the reverse of insert_linie: row p + 1 overwrites the deleted row,
    // then each later row fills the one just copied.
    for (int r = p + 1; r <= oldLast; ++r) CopyRow(g, r, r - 1);
    // The old last row has moved up; left in place it would be a second
    // copy of that reflection.
    EmptyRow(g, oldLast);
  });
}

void delete_column(Session& s, Grid& g) {
  RunOrReport(s, EditEnding("Error, mnuDeleteColumn routine ..."), [&] {
    i16 c = AskInt(s, "Which column you want to delete ? (1 is H). Warning: no UNDO available ", "1");
    // Every data row, the last one included.
    for (int r = 1; r < g.Rows(); ++r) g.SetText(r, c, "");
  });
}

void AddToColumn(Session& s, Grid& g) {
  RunOrReport(s, EditEnding(nullptr), [&] {
    i16 t = AskInt(s, kTargetPrompt, "4");
    if (t < 1 || t > 5) return;
    float value = CSng(s.InputBox(
        "Insert the value to add (attention, data may be unusable after this operation) :", "1"));
    for (int i = 1; i < g.Rows(); ++i) {
      if (g.Text(i, t).empty()) break;
      // Always four decimals, without the optional fifth that ColumnArithmetic writes.
      g.SetText(i, t, FormatNumber(Finite(Val(g.Text(i, t)) + static_cast<double>(value)), "####0.0000"));
    }
  });
}

void RegisterEditingCommands(CommandTable& t) {
  AddWorkbenchCommand(t, "mnuIgnore", Ignore);
  AddWorkbenchCommand(t, "mnuInsertRow", [](Session& s, Workbench& w) { insert_linie(s, w.grid); });
  AddWorkbenchCommand(t, "mnuDeleteRow", [](Session& s, Workbench& w) { delete_linie(s, w.grid); });
  AddWorkbenchCommand(t, "mnuDelColumn", [](Session& s, Workbench& w) { delete_column(s, w.grid); });
  AddWorkbenchCommand(t, "mnuAddconst", [](Session& s, Workbench& w) { AddToColumn(s, w.grid); });
  // The five arithmetic entries run the same routine and differ only in the Arith value, so a new
  // operation needs a case in both of its switches as well as an entry here.
  AddWorkbenchCommand(t, "mnuAddcol", [](Session& s, Workbench& w) { ColumnArithmetic(s, w, Arith::AddColumn); });
  AddWorkbenchCommand(t, "mnuAddreccol",
                      [](Session& s, Workbench& w) { ColumnArithmetic(s, w, Arith::AddReciprocal); });
  AddWorkbenchCommand(t, "mnuAddweight1", AddWeight1);
  AddWorkbenchCommand(t, "mnuMultiplyconst",
                      [](Session& s, Workbench& w) { ColumnArithmetic(s, w, Arith::MultiplyConstant); });
  AddWorkbenchCommand(t, "mnuMultiplycol",
                      [](Session& s, Workbench& w) { ColumnArithmetic(s, w, Arith::MultiplyColumn); });
  AddWorkbenchCommand(t, "mnuMultiplyreccol",
                      [](Session& s, Workbench& w) { ColumnArithmetic(s, w, Arith::MultiplyReciprocal); });
  AddWorkbenchCommand(t, "mnuErase", [](Session& s, Workbench& w) { w.ClearDataGrid(s); });
  AddWorkbenchCommand(t, "mnuSetDataRows", SetDataRows);
  AddWorkbenchCommand(t, "mnuClearStd", ClearStd);
}

}  // namespace xandor::cell
