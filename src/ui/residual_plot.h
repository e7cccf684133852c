// SPDX-License-Identifier: GPL-3.0-or-later
// The workbench's residual plot: after a refinement, observed minus
// calculated 2 theta against 2 theta for every reflection used, a zero line,
// the reflection's indices and diagnostics on hover; the reflections whose
// residual is larger than three times the standard error of fit in a colour
// of their own, and a ring around those the regression diagnostics flag.
#pragma once

#include <QChartView>
#include <QPointF>
#include <QStringList>
#include <string>
#include <vector>

class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace xandor::cell {
struct RefinedCell;
struct Diagnostics;
}

namespace xandor::ui {

class ResidualPlot : public QChartView {
  Q_OBJECT
 public:
  explicit ResidualPlot(QWidget* parent = nullptr);

  // Shows the refinement's residuals with their diagnostics (null, or ones
  // that failed: no reflection is marked). Null clears the plot.
  void Show(const cell::RefinedCell* refined, const cell::Diagnostics* diagnostics);

  // The drawn points, (2 theta, residual): within three standard errors of
  // fit, and beyond; the ringed ones, which the diagnostics flag.
  std::vector<QPointF> Points() const;
  std::vector<QPointF> Outliers() const;
  std::vector<QPointF> Flagged() const;
  // The labels of the residual axis at its ticks, as drawn.
  QStringList ResidualLabels() const;
  // The zero line's points.
  std::vector<QPointF> ZeroLine() const;
  // The text shown when the pointer is on the point of reflection i (in the
  // refinement's order); empty for none.
  QString PointText(int i) const;

 private:
  void Hovered(const QPointF& point, bool state);

  QScatterSeries* inside_;
  QScatterSeries* outside_;
  QScatterSeries* flagged_;
  QLineSeries* zero_;
  QValueAxis* x_;
  QValueAxis* y_;
  struct Entry {
    QPointF at;
    int h, k, l;
    double observed, calculated;
    bool diagnosed = false;
    double standardised = 0, leverage = 0, cooks = 0;
    std::string flag;
  };
  std::vector<Entry> entries_;
};

}  // namespace xandor::ui
