// The main window: the menus of every main-window command and the report
// pad that fills it, below the pattern plot.
#pragma once

#include <QMainWindow>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cell/cell_ticks.h"

#include "workspace/commands.h"
#include "workspace/report.h"

class QAction;
class QDockWidget;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolBar;
class QMimeData;
class QDragEnterEvent;
class QDropEvent;

namespace xandor {
class Session;
}

namespace xandor::ui {

class PatternPlot;
class PeaksPanel;
class ReportView;
class DesktopPlatform;

class Convert3Main : public QMainWindow, private ReportPad::Observer {
  Q_OBJECT
 public:
  // The window works on the session (and through it on the session's
  // platform); menu items are enabled for the commands the table holds.
  // Constructing the window is its load: the banner goes to the pad.
  explicit Convert3Main(Session& session, const CommandTable& commands, QWidget* parent = nullptr);
  explicit Convert3Main(Session& session, QWidget* parent = nullptr);
  ~Convert3Main() override;

  // Runs a command as its menu item does, then shows the menu states.
  // False when it was ignored (unknown, or another command is running).
  bool RunCommand(const std::string& name);
  // The runner every window of the program shares, so that only one
  // command runs at a time.
  CommandRunner& Runner() { return runner_; }
  const CommandTable& Commands() const { return commands_; }

  QAction* Action(const std::string& controlName) const;
  // The pad's view, showing everything appended so far.
  ReportView* Pad() const;
  // The pattern plot above the pad, and the splitter between them.
  PatternPlot* Plot() const { return plot_; }
  QSplitter* Splitter() const { return splitter_; }
  // The peak panel (a dock beside the plot; shown by View > "Peak list and
  // options" and when a peak list is made).
  PeaksPanel* Peaks() const { return peaks_; }
  // Writes the plot to a file chosen in a dialog, at a chosen size.
  void ExportPlot();
  // Tick marks under the pattern on its own axis: the reflections of a cell
  // (none removes them; source names it in the legend), or the generator's
  // 2 theta list; lambda (A) places them where the pattern names no
  // wavelength. The last one given stays, following the pattern's axis
  // and range after every command.
  void SetCellTicks(const std::optional<cell::CellConstants>& cell, const QString& source, double lambda);
  void SetGeneratedTicks(std::vector<double> twoTheta, double lambda);

  // Reads path with the reader (a control name) as if it had been chosen in
  // the reader's open dialog. False when nothing ran (no desktop platform,
  // an unknown reader, or a command running).
  bool OpenFileWith(const std::string& reader, const QString& path);
  // Opens a dropped file (or one named on the command line) with the reader
  // its content matches.
  bool OpenDropped(const QString& path);
  // Writes the report pad as text (CR LF line ends); false when the file
  // cannot be written.
  bool SaveReportTo(const QString& path);
  QMenu* RecentMenu() const { return recent_; }
  QLineEdit* FindField() const { return findField_; }
  // Finds the find field's text in the pad from the cursor on, wrapping
  // round once.
  bool FindInPad(bool backward = false);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  QMenu* AddMenu(QWidget* parent, const char* caption, const char* name);
  void AddItem(QMenu* menu, const char* caption, const char* name, bool checkable = false);
  void RefreshFromSession();
  void PadTextChanged();
  std::string PadText() const;
  // The plot (main_window_plot.cpp): the splitter that holds it and the pad,
  // its menu items, and showing the workspace after each command.
  QSplitter* PlotAndPad(QWidget* pad);
  void AddPlotMenus();
  void RefreshPlot();
  void UpdateTicks();
  enum class TicksFrom { None, Cell, Generated } ticksFrom_ = TicksFrom::None;
  std::optional<cell::CellConstants> tickCell_;
  QString tickSource_;
  std::vector<double> generatedTicks_;
  double tickLambda_ = 0;
  // View > "Cell ticks: distances to the peaks": each cell tick's tip names
  // the nearest peak of the list within reach and the distance to it.
  QAction* tickPeaks_ = nullptr;

  // ReportPad::Observer
  void Appended(std::string_view text) override;
  void Replaced(const std::string& text) override;

  Session& session_;
  const CommandTable& commands_;
  CommandRunner runner_;
  ReportView* pad_ = nullptr;
  std::map<std::string, QAction*> actions_;
  PatternPlot* plot_ = nullptr;
  QSplitter* splitter_ = nullptr;
  PeaksPanel* peaks_ = nullptr;
  QDockWidget* peaksDock_ = nullptr;
  unsigned long long shownPeaks_ = 0;

  // The desktop's habits: recent files, shortcuts, saving and finding in
  // the report, dropped files, the window's size and title.
  DesktopPlatform* Desktop() const;
  void BuildDesktopItems();
  QMenu* ViewMenu();
  void ApplyPadColours();
  void UpdateShortcuts();
  void RebuildRecent();
  void OpenRecent(const QString& path, const QString& reader);
  void SaveReport();
  void ShowFindBar();
  void ShowTitle();
  // failed: the command ended through its failure path or refused its work
  // (a reader that refused its file leaves the earlier pattern in place).
  void AfterCommand(const std::string& name, const std::string& outputBefore, bool failed);
  QString DroppedFile(const QMimeData* mime) const;

  QMenu* recent_ = nullptr;
  QAction* editReport_ = nullptr;
  QToolBar* findBar_ = nullptr;
  QLineEdit* findField_ = nullptr;
  QString currentFile_;
};

}  // namespace xandor::ui
