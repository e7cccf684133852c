// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern plot of the main window: the workspace's points as a line,
// patterns kept for comparison drawn beneath it, an optional row of tick
// marks (2 theta positions) under the pattern, a linear or logarithmic
// intensity axis, zoom (wheel, rubber band), pan (drag) and export to PNG,
// SVG and PDF. The plot only shows what the workspace holds.
#pragma once

#include <QChart>
#include <QChartView>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>
#include <QStringList>
#include <functional>
#include <vector>

#include "workspace/pattern_data.h"

class QAction;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QScatterSeries;
class QToolBar;
class QValueAxis;
class QLogValueAxis;
class QAbstractAxis;
class QRubberBand;

namespace xandor {
struct Pattern;
}

namespace xandor::ui {

// The points of one pattern as the plot draws them.
struct PlotCurve {
  QString title;            // the pattern's title
  std::vector<QPointF> points;  // finite points, in the workspace's order
  int total = 0;            // points the workspace holds
  int nonFinite = 0;        // of those, left out: x or y not a finite number
  bool xIsAngle = false;    // x is 2 theta (x values or a range), else the point number
  xandor::XAxis axis = xandor::XAxis::TwoTheta;  // what x is when xIsAngle: 2 theta, d or Q
};

// What the workspace holds, as the plot draws it: intensities when HaveY is
// set; x from XData when HaveX is set, else from the range when HaveRange is
// set (XStart + (i - 1) XStep), else the point number. Nothing when HaveY is 0.
PlotCurve CurveOfPattern(const Pattern& p);

// The points of a line worth drawing across `columns` pixel columns of the
// x range [x0, x1]: consecutive points falling into one column are reduced
// to the lowest and the highest of them, in their order; consecutive points
// left or right of the range to the first and the last. One or two points a
// column are kept as they are, so every point is drawn once the view is
// zoomed in far enough.
std::vector<QPointF> PointsForDisplay(const std::vector<QPointF>& points, double x0, double x1, int columns);

// The visible part of the value plane.
struct PlotRange {
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  bool operator==(const PlotRange&) const = default;
};

// The chart: curves, pins, ticks, axes and the hint, drawn for the current
// range at the width of its plot area. Used on screen and for export.
class PatternChart : public QChart {
  Q_OBJECT
 public:
  explicit PatternChart(QGraphicsItem* parent = nullptr);
  ~PatternChart() override;

  // Shows this pattern (the pins stay) over the range of all curves.
  void SetCurrent(PlotCurve curve);
  const PlotCurve& Current() const { return current_; }
  // Keeps the current curve beneath the next ones; ClearPins drops them.
  void Pin();
  void ClearPins();
  const std::vector<PlotCurve>& Pins() const { return pins_; }
  // Tick marks at these x values under the pattern; an empty list removes
  // them.
  // labels, when given, one a tick (for instance "1 1 1"), shown on hover.
  void SetTicks(std::vector<double> x, const QString& name, QStringList labels = {});
  const std::vector<double>& Ticks() const { return ticks_; }
  const QString& TicksName() const { return ticksName_; }
  // The label of the tick nearest x (empty without labels or ticks).
  QString TickLabelNear(double x) const;
  // The peak list: a marker at each peak's top, and on demand the fitted
  // profile and the background as lines (empty lists remove them).
  void SetPeaks(std::vector<QPointF> markers, std::vector<QPointF> profile, std::vector<QPointF> background);
  const std::vector<QPointF>& PeakMarkers() const { return peakMarks_; }
  QScatterSeries* PeakSeries() const { return peakSeries_; }
  QLineSeries* ProfileSeries() const { return profileSeries_; }
  QLineSeries* BackgroundSeries() const { return backgroundSeries_; }
  void SetLogAxis(bool on);
  bool LogAxis() const { return log_; }

  // The range that shows every curve (the ticks when there is none).
  PlotRange FullRange() const;
  PlotRange Range() const { return range_; }
  // A range outside the log axis's domain is brought into it.
  void SetRange(const PlotRange& r);
  void ResetRange() { SetRange(FullRange()); }

  // Copies everything shown (curves, pins, ticks, axis, range).
  void CopyFrom(const PatternChart& other);

  // Points drawn on a log axis must be positive: those that are not.
  int LeftOutOnLogAxis() const;

  QLineSeries* CurrentSeries() const { return currentSeries_; }
  const std::vector<QLineSeries*>& PinSeries() const { return pinSeries_; }
  QScatterSeries* TickSeries() const { return tickSeries_; }
  QAbstractAxis* XAxis() const;
  QAbstractAxis* YAxis() const { return yAxis_; }
  bool HintShown() const;
  QString HintText() const;

  // Draws the curves for the range at the plot area's width.
  void Redraw();

 private:
  void Rebuild();
  QLineSeries* AddLine(const QString& name, const QColor& color);
  std::vector<QPointF> Drawn(const PlotCurve& c, int columns) const;
  void UpdateTitles();
  void PlaceHint();
  QString CurrentName() const;
  // Pixel columns of a plot area (a default before the first layout).
  static int Columns(const QRectF& area);

  PlotCurve current_;
  std::vector<PlotCurve> pins_;
  std::vector<double> ticks_;
  QStringList tickLabels_;
  QString ticksName_;
  std::vector<QPointF> peakMarks_, profile_, background_;
  bool log_ = false;
  PlotRange range_;
  QValueAxis* xAxis_ = nullptr;
  QValueAxis* linAxis_ = nullptr;
  QLogValueAxis* logAxis_ = nullptr;
  QAbstractAxis* yAxis_ = nullptr;  // the one shown
  QValueAxis* tickAxis_ = nullptr;
  QLineSeries* currentSeries_ = nullptr;
  std::vector<QLineSeries*> pinSeries_;
  QScatterSeries* tickSeries_ = nullptr;
  QScatterSeries* peakSeries_ = nullptr;
  QLineSeries* profileSeries_ = nullptr;
  QLineSeries* backgroundSeries_ = nullptr;
  QGraphicsSimpleTextItem* hint_ = nullptr;
  bool redrawing_ = false;
  int columns_ = 0;
  double height_ = 0;
};

// The chart in a view with the mouse and key handling, a small tool bar
// and the actions the main window's View menu shares.
class PatternPlot : public QWidget {
  Q_OBJECT
 public:
  explicit PatternPlot(QWidget* parent = nullptr);
  ~PatternPlot() override;

  // Shows a pattern (pins stay) and resets the view; false, leaving the view
  // as it is, when the curve is the one shown already.
  bool ShowCurve(PlotCurve curve);
  const PlotCurve& Current() const { return chart_->Current(); }
  // Tick marks under the pattern, for instance generated reflections' 2 theta:
  // one call draws them (in the legend as `name`), an empty list removes them.
  void SetTicks(std::vector<double> x, const QString& name, QStringList labels = {}) {
    chart_->SetTicks(std::move(x), name, std::move(labels));
  }

  PatternChart* Chart() const { return chart_; }
  QChartView* View() const { return view_; }

  // The wavelength (Å) for the cursor's d spacing, 0 or less when unknown.
  void SetWavelengthSource(std::function<double()> source) { wavelength_ = std::move(source); }
  // What the status bar shows for a point of the plot, in view pixels.
  QString CursorText(QPointF viewPos) const;

  // Writes the plot at this size in pixels; the format follows the file's
  // suffix (.png, .svg, .pdf). False, with the reason, when it cannot.
  bool Export(const QString& path, QSize size, QString* error = nullptr) const;

  // View changes, in view pixels: zoom about a point by a factor (> 1 in;
  // Shift: x only, Ctrl: intensity only), zoom to a rectangle, pan by a
  // distance.
  void ZoomAt(QPointF viewPos, double factor, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void ZoomTo(QRectF viewRect);
  void PanBy(QPointF viewDelta);

  QAction* resetAction() const { return reset_; }
  QAction* logAction() const { return log_; }
  QAction* keepAction() const { return keep_; }
  QAction* clearPinsAction() const { return clearPins_; }

 signals:
  void CursorMoved(const QString& text);
  // A click with Ctrl held, at this x of the pattern (to add a peak there).
  void AddPeakClicked(double x);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointF ToValue(QPointF viewPos) const;

  PatternChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QToolBar* tools_ = nullptr;
  QAction* reset_ = nullptr;
  QAction* log_ = nullptr;
  QAction* keep_ = nullptr;
  QAction* clearPins_ = nullptr;
  QRubberBand* band_ = nullptr;
  QPoint pressPos_;
  QPoint lastPos_;
  enum class Drag { None, Band, Pan } drag_ = Drag::None;
  std::function<double()> wavelength_;
};

}  // namespace xandor::ui
