// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's pattern plot: the splitter that holds it above the pad,
// the View menu and File > "Export plot...", the window's settings for them,
// and showing the workspace after every command.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>

#include "cell/cell_ticks.h"
#include "cell/model.h"
#include "pattern/axes.h"
#include "ui/main_window.h"
#include "peaks/commands.h"
#include "peaks/tick_distances.h"
#include "ui/pattern_plot.h"
#include "ui/peaks_panel.h"
#include "workspace/session.h"
#include "workspace/text.h"

namespace xandor::ui {

namespace {

// Sets up the plot and the peak panel of the main window and keeps them in step with the session.
// PlotAndPad makes the widgets, and AddPlotMenus uses them, so it has to run second. RefreshPlot
// hands the session's pattern to the plot and then calls UpdateTicks, which the two tick setters
// also call once they have stored where the ticks come from. Splitter position and plot visibility
// are kept in QSettings under the two keys below.
const char* const kPlotVisibleKey = "plot/visible";
const char* const kSplitterKey = "plot/splitter";

QSettings PlotSettings() { return QSettings(QStringLiteral("Xandor"), QStringLiteral("Xandor")); }

// The wavelength the workbench holds, when it is loaded and its data are not
// energies (then its box holds the detector's angle).
double WorkbenchWavelength(Session& s) {
  const cell::Workbench* w = cell::GetWorkbench(s);
  // Zero stands for "no wavelength", and PlotAndPad tests for it. An angle returned from here
  // would pass for a wavelength.
  if (!w || w->DataType() == cell::kTypeEnergy) return 0;
  return Val(w->txt.text);
}

}  // namespace

QSplitter* Convert3Main::PlotAndPad(QWidget* pad) {
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName("plotSplitter");
  // Dragging the handle then stops at the plot's minimum height; hiding the plot is left to the
  // View menu.
  splitter_->setChildrenCollapsible(false);
  plot_ = new PatternPlot(splitter_);
  plot_->setMinimumHeight(120);
  // The workbench's wavelength; without one, that of the pattern's file.
  plot_->SetWavelengthSource([this] {
    // Asked anew for each cursor text, so a changed wavelength shows at the next mouse move.
    const double w = WorkbenchWavelength(session_);
    return w > 0 ? w : session_.pattern.Wavelength;
  });
  splitter_->addWidget(plot_);
  splitter_->addWidget(pad);
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 2);
  QSettings settings = PlotSettings();
  // restoreState fails on an empty array, as at the first start. QSplitter shares out the sizes by
  // weight, so 3000 and 2000 split 1000 pixels into about 600 and 400.
  if (!splitter_->restoreState(settings.value(kSplitterKey).toByteArray())) splitter_->setSizes({3000, 2000});
  plot_->setVisible(settings.value(kPlotVisibleKey, true).toBool());
  connect(splitter_, &QSplitter::splitterMoved, this,
          [this] { PlotSettings().setValue(kSplitterKey, splitter_->saveState()); });
  peaksDock_ = new QDockWidget("Peaks", this);
  peaksDock_->setObjectName("peaksDock");
  peaks_ = new PeaksPanel(*this, session_, peaksDock_);
  peaksDock_->setWidget(peaks_);
  addDockWidget(Qt::RightDockWidgetArea, peaksDock_);
  peaksDock_->hide();
  // The click gives a position on the plot's x axis. It is ignored while there is no peak result
  // to add to.
  connect(plot_, &PatternPlot::AddPeakClicked, this, [this](double x) {
    if (peaks::PeaksOf(session_).result) peaks_->AddPeak(x);
  });
  // QMainWindow makes its status bar at the first call. Made at the first mouse move instead, it
  // would take height from the plot under the cursor.
  statusBar();  // for the cursor's position, from the start
  connect(plot_, &PatternPlot::CursorMoved, this, [this](const QString& text) {
    // The text is empty when the cursor is outside the plot area or leaves the view.
    if (text.isEmpty()) statusBar()->clearMessage();
    else statusBar()->showMessage(text);
  });
  return splitter_;
}

void Convert3Main::AddPlotMenus() {
  QMenuBar* bar = menuBar();
  // File > "Export plot...", after "Save as".
  if (QMenu* file = bar->findChild<QMenu*>("mnuFile")) {
    // Stays null without a "mnuQuit" entry, and insertAction then appends. With Save as,
    // separator, Quit, the new entry goes before the separator and so joins the group of Save as.
    QAction* before = nullptr;
    const QList<QAction*> items = file->actions();
    for (qsizetype i = 0; i < items.size(); ++i)
      if (items[i]->objectName() == "mnuQuit") before = i > 0 && items[i - 1]->isSeparator() ? items[i - 1] : items[i];
    auto* exportPlot = new QAction("&Export plot...", file);
    exportPlot->setObjectName("mnuExportPlot");
    connect(exportPlot, &QAction::triggered, this, &Convert3Main::ExportPlot);
    file->insertAction(before, exportPlot);
  }

  QMenu* view = ViewMenu();
  QAction* show = view->addAction("Show &plot");
  show->setObjectName("mnuShowPlot");
  show->setCheckable(true);
  // isHidden tells the plot's own state; isVisible would also be false while the main window is
  // not yet shown. The check mark is set before connecting, so that this does not write the
  // setting.
  show->setChecked(!plot_->isHidden());
  connect(show, &QAction::toggled, this, [this](bool on) {
    plot_->setVisible(on);
    PlotSettings().setValue(kPlotVisibleKey, on);
  });
  // The dock's own action follows the dock, also when RefreshPlot shows it or the user closes it.
  QAction* panel = peaksDock_->toggleViewAction();
  panel->setText("Peak list and &options");
  panel->setObjectName("mnuPeakPanel");
  view->addAction(panel);
  view->addSeparator();
  view->addAction(plot_->logAction());
  view->addSeparator();
  tickPeaks_ = view->addAction("Cell ticks: &distances to the peaks");
  tickPeaks_->setObjectName("mnuTickPeaks");
  tickPeaks_->setCheckable(true);
  tickPeaks_->setToolTip("The tip of each cell tick names the nearest peak found and its distance");
  connect(tickPeaks_, &QAction::toggled, this, [this] { UpdateTicks(); });
  view->addSeparator();
  // PatternPlot has connected both actions to its chart already. Qt calls slots in the order of
  // connection, so the chart keeps or drops its curves first and the session's command runs after
  // that.
  view->addAction(plot_->keepAction());
  view->addAction(plot_->clearPinsAction());
  // The patterns kept are the session's too, for Pattern > Merge.
  connect(plot_->keepAction(), &QAction::triggered, this, [this] { RunCommand("mnuKeepPattern"); });
  connect(plot_->clearPinsAction(), &QAction::triggered, this, [this] { RunCommand("mnuClearPins"); });
  view->addSeparator();
  view->addAction(plot_->resetAction());
}

void Convert3Main::SetCellTicks(const std::optional<cell::CellConstants>& cell, const QString& source,
                                double lambda) {
  // A call without a cell removes the ticks, generated ones included: one source replaces the
  // other.
  ticksFrom_ = cell ? TicksFrom::Cell : TicksFrom::None;
  tickCell_ = cell;
  tickSource_ = source;
  tickLambda_ = lambda;
  UpdateTicks();
}

void Convert3Main::SetGeneratedTicks(std::vector<double> twoTheta, double lambda) {
  ticksFrom_ = TicksFrom::Generated;
  // Kept in 2 theta as given, so that UpdateTicks can convert them again when the pattern's axis
  // changes.
  generatedTicks_ = std::move(twoTheta);
  tickLambda_ = lambda;
  UpdateTicks();
}

void Convert3Main::UpdateTicks() {
  if (!plot_) return;
  const Pattern& p = session_.pattern;
  // The pattern's axis counts only if it has y and also x values or an x range. Otherwise the
  // ticks are laid out in 2 theta.
  const XAxis axis = p.HaveY == kTrue && (p.HaveX == kTrue || p.HaveRange == kTrue) ? p.Axis : XAxis::TwoTheta;
  // The ticks must match the pattern's positions, so its own wavelength goes before the one that
  // came with them: 0.5 in the pattern and 1.54 with the ticks gives 0.5.
  const double lambda = p.HaveY == kTrue && p.Wavelength > 0 ? p.Wavelength : tickLambda_;
  std::vector<double> x;
  QStringList labels;
  if (ticksFrom_ == TicksFrom::Generated) {
    for (double t : generatedTicks_) x.push_back(pattern::ConvertX(t, XAxis::TwoTheta, axis, lambda));
    // Without labels these ticks show no tip when hovered.
    plot_->SetTicks(std::move(x), QStringLiteral("reflections"));
    return;
  }
  if (ticksFrom_ != TicksFrom::Cell || !tickCell_) {
    plot_->SetTicks({}, {});
    return;
  }
  // The pattern's x range (2 theta up to 90 degrees without one), and the
  // smallest d it reaches.
  double lo = INFINITY, hi = -INFINITY;
  // Reads the curve the plot holds now, which is why RefreshPlot shows the new curve before it
  // calls this method.
  for (const QPointF& pt : plot_->Current().points) {
    lo = std::min(lo, pt.x());
    hi = std::max(hi, pt.x());
  }
  // Without points lo is still above hi. Point numbers are no range for a cell either, so both
  // cases take a fixed range that suits the axis.
  if (!(lo <= hi) || plot_->Current().total == 0 || !plot_->Current().xIsAngle) {
    lo = 0;
    hi = axis == XAxis::TwoTheta ? 90 : axis == XAxis::Q ? 8 : 20;
  }
  const std::vector<peaks::CellTick> ticks = peaks::CellTicks(*tickCell_, axis, lambda, lo, hi);
  for (const peaks::CellTick& t : ticks) x.push_back(t.x);
  // With the distances asked for: the nearest peak of a list found on this
  // pattern as it is.
  std::vector<peaks::TickPeak> near;
  QString noList;
  if (tickPeaks_ && tickPeaks_->isChecked()) {
    const peaks::PeakState* st = session_.peaks.get();
    if (!st || !st->result || st->result->peaks.empty()) {
      noList = QStringLiteral("no peaks found (Tools, Find peaks)");
    } else if (!peaks::ListOfPattern(*st->result, PatternToData(p))) {
      noList = QStringLiteral("the peaks were found on another pattern or axis");
    } else {
      // NearestPeaks gets the tick positions in x, and its results are read below by the same
      // index as the ticks. The list stays empty when noList is set or the distances are not asked
      // for.
      std::vector<double> positions;
      for (const peaks::Peak& k : st->result->peaks) positions.push_back(k.position);
      near = peaks::NearestPeaks(x, positions, peaks::DefaultReach(axis));
    }
  }
  const QString name = QString::fromStdString(peaks::DeltaName(axis)), unit = QString::fromStdString(peaks::DeltaUnit(axis));
  const int digits = axis == XAxis::TwoTheta ? 4 : 5;
  for (size_t i = 0; i < ticks.size(); ++i) {
    const cell::CellReflection& r = ticks[i].reflection;
    // The first line holds h k l and d. A second line gives the reason for a missing list, the
    // distance, or that no peak is within reach. A positive distance gets its plus sign here, as
    // the number format writes only the minus: 0.0123 becomes +0.0123.
    QString label = QStringLiteral("%1 %2 %3   d = %4 Å").arg(r.h).arg(r.k).arg(r.l).arg(r.d, 0, 'f', 4);
    if (!noList.isEmpty()) {
      label += "\n" + noList;
    } else if (i < near.size() && near[i].found) {
      label += QStringLiteral("\n%1 = %2%3%4 to the peak at %5")
                   .arg(name, near[i].delta >= 0 ? QStringLiteral("+") : QString())
                   .arg(near[i].delta, 0, 'f', digits)
                   .arg(unit)
                   .arg(near[i].peak, 0, 'f', digits);
    } else if (i < near.size()) {
      label += QStringLiteral("\nno peak within %1%2").arg(peaks::DefaultReach(axis)).arg(unit);
    }
    labels << label;
  }
  // x is given away only here, as NearestPeaks needed it above. There is one label for each
  // position, which PatternChart::SetTicks requires.
  plot_->SetTicks(std::move(x), QStringLiteral("cell (%1)").arg(tickSource_), std::move(labels));
}

void Convert3Main::RefreshPlot() {
  // Not in the middle of a command: its end shows the result.
  if (!plot_ || runner_.Running()) return;
  // A new peak list shows the panel; every list is drawn.
  const peaks::PeakState* st = session_.peaks.get();
  // Comparing versions lets the user close the panel: it stays closed until the list's version
  // changes again.
  if (st && st->version != shownPeaks_) {
    peaksDock_->show();
    shownPeaks_ = st->version;
  }
  peaks_->Refresh();
  PlotCurve curve = CurveOfPattern(session_.pattern);
  // Read before the curve is moved into the plot.
  const int nonFinite = curve.nonFinite;
  // False means the same curve is shown already. Returning here also keeps the message about left
  // out points from being repeated after commands that do not touch the pattern.
  if (!plot_->ShowCurve(std::move(curve))) return;
  // The ticks follow the pattern's axis and range.
  UpdateTicks();
  if (nonFinite > 0)
    AddToReport(session_, "The plot leaves out " + Str(nonFinite) +
                              (nonFinite == 1 ? std::string(" point") : std::string(" points")) +
                              " whose x or y is not a finite number.");
}

void Convert3Main::ExportPlot() {
  QDialog dialog(this);
  dialog.setObjectName("exportPlotDialog");
  dialog.setWindowTitle("Export plot");
  auto* file = new QLineEdit(&dialog);
  file->setObjectName("exportFile");
  // The proposed name comes from the input file: /data/run.xy gives /data/run.png. Without an
  // input it is pattern.png in the current directory.
  const QFileInfo input(QString::fromStdString(session_.pattern.InputPath));
  const QString base = input.completeBaseName().isEmpty() ? QStringLiteral("pattern") : input.completeBaseName();
  file->setText(QDir(input.fileName().isEmpty() ? QDir::currentPath() : input.absolutePath()).filePath(base + ".png"));
  auto* browse = new QPushButton("&Browse...", &dialog);
  connect(browse, &QPushButton::clicked, &dialog, [&dialog, file] {
    QString selected;
    const QString path = QFileDialog::getSaveFileName(
        &dialog, "Export plot", file->text(), "PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)", &selected);
    if (path.isEmpty()) return;
    // A name typed without an ending gets that of the chosen filter: "scan" under the SVG filter
    // becomes scan.svg.
    QString p = path;
    if (QFileInfo(p).suffix().isEmpty()) p += selected.contains("svg") ? ".svg" : selected.contains("pdf") ? ".pdf" : ".png";
    file->setText(p);
  });
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(file, 1);
  fileRow->addWidget(browse);
  const QSize viewSize = plot_->View()->size();
  auto spin = [&dialog](const char* name, int value) {
    auto* s = new QSpinBox(&dialog);
    s->setObjectName(name);
    // The same limits as in PatternPlot::Export. The range has to come before the value, because a
    // spin box starts with 0 to 99 and would cut the value to that.
    s->setRange(16, 20000);
    s->setSuffix(" px");
    s->setValue(value);
    return s;
  };
  // A hidden or very small plot would propose a useless size, so each side has a default of its
  // own.
  QSpinBox* width = spin("exportWidth", viewSize.width() >= 200 ? viewSize.width() : 1200);
  QSpinBox* height = spin("exportHeight", viewSize.height() >= 150 ? viewSize.height() : 800);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow("File (.png, .svg or .pdf):", fileRow);
  form->addRow("Width:", width);
  form->addRow("Height:", height);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return;

  const QString path = file->text().trimmed();
  const QSize size(width->value(), height->value());
  QString error;
  // The name can also be typed by hand, so Export checks the ending itself, and its reason for
  // refusing goes to the report.
  if (plot_->Export(path, size, &error))
    AddToReport(session_, "Plot written to " + path.toStdString() + " (" + Str(size.width()) + " x " +
                              Str(size.height()) + " pixels).");
  else
    AddToReport(session_, "The plot could not be written: " + error.toStdString() + ".");
}

}  // namespace xandor::ui
