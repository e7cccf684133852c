// A window whose state lives in a plain model: the workbench. The desktop
// window mirrors it, and xandor-batch drives it through these operations as
// the user would through the controls.
#pragma once

#include <stdexcept>
#include <string>

namespace xandor {

class Session;

// A script or caller named a control, grid or cell that does not exist.
class ControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FormModel {
 public:
  virtual ~FormModel() = default;
  // A text box set by the program (its change event runs).
  virtual void SetText(Session& s, const std::string& control, const std::string& text) = 0;
  // A text box typed into: key events for each character, then the change.
  virtual void TypeText(Session& s, const std::string& control, const std::string& text) = 0;
  // A check box clicked into a state (0 or 1).
  virtual void Check(Session& s, const std::string& control, int value) = 0;
  // A drop-down item selected as the user would (focus, then click).
  virtual void Select(Session& s, const std::string& control, int index) = 0;
  // Grids ("grid", "grid1").
  virtual void SetCell(Session& s, const std::string& grid, int row, int col, const std::string& text) = 0;
  virtual void ClickCell(Session& s, const std::string& grid, int row, int col) = 0;
  virtual void KeyDown(Session& s, const std::string& grid, int keyCode) = 0;
  // A block of tab-, comma- or blank-separated text pasted with its first
  // cell at (row, col), as Ctrl+V does; a block that does not fit is
  // refused in a message box.
  virtual void Paste(Session& s, const std::string& grid, int row, int col, const std::string& text) = 0;
  // Every stateful control as "CONTROL.PROPERTY=VALUE" lines, each ending
  // with LF.
  virtual std::string StateText() const = 0;
  // A grid, one line per row (fixed row and column included), cells
  // separated by a tab, each line ending with LF.
  virtual std::string GridText(const std::string& grid) const = 0;
};

}  // namespace xandor
