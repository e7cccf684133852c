// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/residual_plot.h"

#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "cell/diagnostics.h"
#include "cell/refinement.h"

namespace xandor::ui {

namespace {

// Copies the points out, so the result stays valid when Show replaces the series' contents.
std::vector<QPointF> PointsOf(const QXYSeries* s) {
  const QList<QPointF> list = s->points();
  return {list.begin(), list.end()};
}

}  // namespace

// Builds the chart once, with empty series and both axes; Show later swaps only points, ranges and
// titles. The chart owns the series and axes added to it, and the view owns the chart.
ResidualPlot::ResidualPlot(QWidget* parent) : QChartView(parent) {
  setObjectName("residualPlot");
  auto* chart = new QChart;
  chart->setTitle("Residuals: no refinement yet");
  chart->legend()->setAlignment(Qt::AlignBottom);
  zero_ = new QLineSeries(chart);
  zero_->setName("zero");
  zero_->setPen(QPen(Qt::gray, 1, Qt::DashLine));
  inside_ = new QScatterSeries(chart);
  inside_->setName("obs - calc");
  inside_->setMarkerSize(8);
  inside_->setColor(QColor(0x1f, 0x77, 0xb4));
  outside_ = new QScatterSeries(chart);
  outside_->setName("beyond 3 s");
  outside_->setMarkerSize(10);
  outside_->setColor(QColor(0xd6, 0x27, 0x28));
  flagged_ = new QScatterSeries(chart);
  flagged_->setName("flagged by the diagnostics");
  flagged_->setMarkerSize(18);
  // A transparent fill and a size of 18, against 8 and 10 for the points, make this a ring around
  // a point that stays visible inside it.
  flagged_->setColor(Qt::transparent);
  flagged_->setBorderColor(QColor(0xff, 0x7f, 0x0e));
  flagged_->setPen(QPen(QColor(0xff, 0x7f, 0x0e), 2));
  for (QXYSeries* s : {static_cast<QXYSeries*>(zero_), static_cast<QXYSeries*>(inside_),
                       static_cast<QXYSeries*>(outside_), static_cast<QXYSeries*>(flagged_)})
    chart->addSeries(s);
  // The zero line explains itself: no legend entry for it.
  for (QLegendMarker* m : chart->legend()->markers(zero_)) m->setVisible(false);
  chart->setMargins(QMargins(4, 4, 4, 4));
  x_ = new QValueAxis;
  x_->setTitleText("2 theta (degrees)");
  x_->setLabelFormat("%.0f");
  y_ = new QValueAxis;
  y_->setTitleText("obs - calc (deg.)");
  y_->setLabelFormat("%.3f");
  // The axes must belong to the chart before a series can be attached to them. A series left
  // unattached would not follow the ranges set in Show.
  chart->addAxis(x_, Qt::AlignBottom);
  chart->addAxis(y_, Qt::AlignLeft);
  for (QXYSeries* s : {static_cast<QXYSeries*>(zero_), static_cast<QXYSeries*>(inside_),
                       static_cast<QXYSeries*>(outside_), static_cast<QXYSeries*>(flagged_)}) {
    s->attachAxis(x_);
    s->attachAxis(y_);
  }
  // The zero line is left out, as it has no reflection to describe.
  for (QScatterSeries* s : {inside_, outside_, flagged_})
    connect(s, &QScatterSeries::hovered, this, &ResidualPlot::Hovered);
  setChart(chart);
  setRenderHint(QPainter::Antialiasing, true);
  setMinimumSize(260, 260);
}

// Rebuilds the plot from scratch. Either pointer may be null: without a refinement the plot is
// emptied, and without usable diagnostics the residuals are drawn with no limit and no rings.
// Values are copied into entries_, so the tooltips need neither argument afterwards.
void ResidualPlot::Show(const cell::RefinedCell* refined, const cell::Diagnostics* diagnostics) {
  entries_.clear();
  QList<QPointF> in, out, ringed;
  // Rows are matched to reflections by index, so diagnostics that failed or have a different
  // number of rows are set aside as a whole.
  const bool diagnosed = refined && diagnostics && diagnostics->failure.empty() &&
                         diagnostics->rows.size() == refined->reflections.size();
  // An s of 0.002 gives a limit of 0.006 degrees. Zero stands for no limit, and every point then
  // goes to the inside series.
  const double limit = diagnosed && diagnostics->s > 0 && std::isfinite(diagnostics->s) ? 3 * diagnostics->s : 0;
  double x0 = 0, x1 = 1, big = 0;
  if (refined) {
    for (size_t i = 0; i < refined->reflections.size(); ++i) {
      const cell::FittedReflection& r = refined->reflections[i];
      const double d = r.Residual();
      // Points that cannot be drawn are skipped, so an index into entries_ may be smaller than the
      // reflection's own. The diagnostics row must therefore be looked up with i.
      if (!std::isfinite(d) || !std::isfinite(r.observed2Theta)) continue;
      const QPointF at(r.observed2Theta, d);
      Entry e;
      e.at = at;
      e.h = r.h;
      e.k = r.k;
      e.l = r.l;
      e.observed = r.observed2Theta;
      e.calculated = r.calculated2Theta;
      if (diagnosed) {
        const cell::ReflectionDiagnostic& row = diagnostics->rows[i];
        e.diagnosed = true;
        e.standardised = row.standardised;
        e.leverage = row.leverage;
        e.cooks = row.cooks;
        e.flag = row.flag;
      }
      (limit > 0 && std::fabs(d) > limit ? out : in) << at;
      // The ring comes on top of the point's own marker, so a flagged reflection is in two series.
      // Flagging does not depend on the 3 s limit.
      if (!e.flag.empty()) ringed << at;
      entries_.push_back(std::move(e));
      big = std::max(big, std::fabs(d));
    }
  }
  if (!entries_.empty()) {
    auto [lo, hi] = std::minmax_element(entries_.begin(), entries_.end(),
                                        [](const Entry& a, const Entry& b) { return a.at.x() < b.at.x(); });
    // Five percent of the span on each side, but at least 0.5 degrees: points from 20 to 80 show
    // 17 to 83, and a single point at 30 shows 29.5 to 30.5.
    const double margin = std::max(0.5, (hi->at.x() - lo->at.x()) * 0.05);
    x0 = lo->at.x() - margin;
    x1 = hi->at.x() + margin;
  }
  inside_->replace(in);
  outside_->replace(out);
  flagged_->replace(ringed);
  zero_->replace(QList<QPointF>{{x0, 0}, {x1, 0}});
  x_->setRange(x0, x1);
  // The range is symmetric, which keeps zero in the middle, with 15 percent of headroom. The floor
  // of 1e-4 keeps it from collapsing when the residuals are all zero or there are none.
  const double y = std::max(big, 1e-4) * 1.15;
  y_->setRange(-y, y);
  // Enough decimals that the labels a tick apart differ: one more than the
  // tick step's first significant place.
  const int ticks = std::max(2, y_->tickCount());
  const double step = 2 * y / (ticks - 1);
  // With a largest residual of 0.02, y is 0.023 and five ticks give a step of 0.0115; -log10 of
  // that is 1.94, rounded up to 2, plus one makes 3 decimals and the format "%.3f".
  const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, 1, 9);
  y_->setLabelFormat(QString("%.%1f").arg(decimals));
  if (!refined) chart()->setTitle("Residuals: no refinement yet");
  else if (!diagnosed)
    chart()->setTitle(QString("Residuals of the %1 refinement: %2 reflections")
                          .arg(QString::fromStdString(refined->method))
                          .arg(entries_.size()));
  else
    chart()->setTitle(QString("Residuals of the %1 refinement: %2 reflections, %3 beyond 3 s, %4 flagged (s = %5)")
                          .arg(QString::fromStdString(refined->method))
                          .arg(entries_.size())
                          .arg(out.size())
                          .arg(ringed.size())
                          .arg(diagnostics->s, 0, 'g', 3));
}

// Holds only the points within the limit; those beyond it are in Outliers(). Flagged() repeats
// points from either of the two.
std::vector<QPointF> ResidualPlot::Points() const { return PointsOf(inside_); }
std::vector<QPointF> ResidualPlot::Outliers() const { return PointsOf(outside_); }
std::vector<QPointF> ResidualPlot::Flagged() const { return PointsOf(flagged_); }
std::vector<QPointF> ResidualPlot::ZeroLine() const { return PointsOf(zero_); }

// Works out the labels from the axis range, tick count and format, with the ticks evenly spaced
// from min to max. With five ticks on a symmetric range, i = 2 gives the zero label.
QStringList ResidualPlot::ResidualLabels() const {
  QStringList labels;
  const int ticks = std::max(2, y_->tickCount());
  for (int i = 0; i < ticks; ++i) {
    const double v = y_->min() + (y_->max() - y_->min()) * i / (ticks - 1);
    labels << QString::asprintf(y_->labelFormat().toLatin1().constData(), v);
  }
  return labels;
}

// The index counts the drawn points in entries_, not the reflections of the refinement; one out of
// range gives an empty string.
QString ResidualPlot::PointText(int i) const {
  if (i < 0 || i >= static_cast<int>(entries_.size())) return {};
  const Entry& e = entries_[static_cast<size_t>(i)];
  QString text = QString("%1 %2 %3: 2 theta obs %4, calc %5, obs - calc %6")
                     .arg(e.h)
                     .arg(e.k)
                     .arg(e.l)
                     .arg(e.observed, 0, 'f', 4)
                     .arg(e.calculated, 0, 'f', 4)
                     .arg(e.at.y(), 0, 'f', 4);
  // Without usable diagnostics these figures were never filled in, so the text ends after the
  // residual.
  if (e.diagnosed) {
    text += QString("\nstandardised %1, leverage %2, Cook's D %3")
                .arg(e.standardised, 0, 'f', 2)
                .arg(e.leverage, 0, 'f', 3)
                .arg(e.cooks, 0, 'f', 3);
    if (!e.flag.empty()) text += "\nflagged: " + QString::fromStdString(e.flag);
  }
  return text;
}

// The signal brings a position but no index, so the nearest entry is searched for. One slot serves
// the three point series, since entries_ holds the points of them all.
void ResidualPlot::Hovered(const QPointF& point, bool state) {
  if (!state) {
    QToolTip::hideText();
    return;
  }
  int best = -1;
  double bestDistance = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Each difference is divided by its axis span, because the x axis covers degrees and the y
    // axis often thousandths. With spans of 66 and 0.046, an offset of 0.66 in x weighs 0.01, as
    // much as 0.00046 in y. The floor of 1e-12 prevents a division by zero.
    const double d = std::hypot((entries_[i].at.x() - point.x()) / std::max(1e-12, x_->max() - x_->min()),
                                (entries_[i].at.y() - point.y()) / std::max(1e-12, y_->max() - y_->min()));
    // The strict comparison keeps the first of several equally near entries.
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  if (best >= 0) QToolTip::showText(QCursor::pos(), PointText(best), this);
}

}  // namespace xandor::ui
