// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pattern_plot.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QKeyEvent>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QRubberBand>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QToolBar>
#include <QToolTip>
#include <QCursor>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cell/datatype.h"
#include "cell/model.h"
#include "workspace/failure.h"
#include "workspace/session.h"

namespace xandor::ui {

namespace {

// Draws the current pattern with kept patterns, ticks and peaks, and turns mouse and keys into
// changes of the visible range. CurveOfPattern makes a PlotCurve from the session's pattern, and
// ShowCurve passes it to PatternChart, which keeps the full data and gives Qt Charts just the
// points PointsForDisplay picks for the present width. Rebuild makes the series anew from the
// stored data and ends in Redraw, which fills the pattern lines for the range. Zooming and panning
// go through SetRange, which mends unusable limits. Export paints a second chart filled by
// CopyFrom, so new drawing state has to be copied there too.
const QColor kCurrentColor(0x1f, 0x4e, 0x9a);
const QColor kPinColors[] = {QColor(0xd9, 0x73, 0x0d), QColor(0x2e, 0x8b, 0x57), QColor(0x8e, 0x44, 0xad),
                             QColor(0xc0, 0x39, 0x2b), QColor(0x70, 0x70, 0x70)};
const QColor kTickColor(0xb0, 0x10, 0x30);
// Tick marks sit this high in the hidden 0..1 axis of their own, so that
// they stay under the pattern whatever the intensity range.
constexpr double kTickHeight = 0.035;
// The hint of an empty workspace.
const char* const kHint = "Open a pattern to see it here";

// 1, 2 or 5 times a power of ten, near span / ticks.
double NiceInterval(double span, int ticks) {
  // A zero, negative, NaN or infinite span has no usable logarithm; 1 keeps the callers' divisions
  // valid.
  if (!(span > 0) || !std::isfinite(span)) return 1;
  // For a span of 90 and 6 ticks raw is 15, p is 10 and m is 1.5. That is no longer below 1.5, so
  // the interval is 2 * 10 = 20.
  const double raw = span / std::max(1, ticks);
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / p;
  return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
}

// Sets the range with ticks at round values. The axis counts its ticks
// with fixed ticks meanwhile: the old interval over the new range (or the
// other way round) could make tens of thousands of them.
// As many ticks as fit (a label every `spacing` pixels of `length`) up to 6.
void SetRangeAndTicks(QValueAxis* axis, double lo, double hi, double length, double spacing) {
  // 300 pixels with a label every 70 give 4 ticks. A length of zero, before the chart is laid out,
  // counts as room for 6.
  const int ticks = length > 0 ? std::clamp(static_cast<int>(length / spacing), 1, 6) : 6;
  const double step = NiceInterval(hi - lo, ticks);
  axis->setTickType(QValueAxis::TicksFixed);
  axis->setRange(lo, hi);
  // Dynamic ticks are counted from the anchor, so it is put on a multiple of the step at or below
  // lo: 13 with a step of 5 gives 10, and the labels in view fall on 15, 20 and so on.
  axis->setTickAnchor(std::floor(lo / step) * step);
  axis->setTickInterval(step);
  axis->setTickType(QValueAxis::TicksDynamic);
}

QString PointsText(int n) { return n == 1 ? QStringLiteral("1 point") : QStringLiteral("%1 points").arg(n); }

// The sizes are compared before the points, because std::equal reads as many points from b as a
// has.
bool SameCurve(const PlotCurve& a, const PlotCurve& b) {
  // Bit for bit, so that NaN compares as itself.
  return a.title == b.title && a.total == b.total && a.nonFinite == b.nonFinite && a.xIsAngle == b.xIsAngle &&
         a.axis == b.axis &&
         a.points.size() == b.points.size() &&
         std::equal(a.points.begin(), a.points.end(), b.points.begin(), [](const QPointF& p, const QPointF& q) {
           return std::memcmp(&p, &q, sizeof(QPointF)) == 0;
         });
}

QImage TickMarker() {
  QImage img(15, 15, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  // A bar 3 pixels wide in the middle, with 6 transparent pixels on either side. The image is as
  // large as the marker size Rebuild sets for the ticks; change both together.
  p.fillRect(QRect(6, 0, 3, 15), kTickColor);
  return img;
}

}  // namespace

PlotCurve CurveOfPattern(const Pattern& p) {
  PlotCurve c;
  // An empty curve has a total of 0, which the titles, the hint and the cursor text take as "no
  // pattern".
  if (!p.HaveY) return c;
  c.title = QString::fromStdString(p.Title).trimmed();
  // The stated number of points can be larger than the arrays, so the smallest count wins and the
  // loop stays inside them.
  long long n = std::min<long long>(p.NPoints, p.YData.Size());
  if (p.HaveX) n = std::min(n, p.XData.Size());
  if (n < 1) return c;
  c.total = static_cast<int>(n);
  c.xIsAngle = p.HaveX || p.HaveRange;
  c.axis = p.Axis;
  c.points.reserve(static_cast<size_t>(n));
  const auto& y = p.YData.Values();
  // Counts from 1 because the point number itself is x when the pattern has neither x values nor a
  // range. With a start of 10 and a step of 0.02 the third point lies at 10.04. total counts the
  // points left out as well, so it equals the points kept plus nonFinite.
  for (long long i = 1; i <= n; ++i) {
    const double x = p.HaveX ? p.XData.Values()[static_cast<size_t>(i - 1)]
                     : p.HaveRange ? p.XStart + static_cast<double>(i - 1) * p.XStep
                                   : static_cast<double>(i);
    const double v = y[static_cast<size_t>(i - 1)];
    if (std::isfinite(x) && std::isfinite(v)) c.points.emplace_back(x, v);
    else ++c.nonFinite;
  }
  return c;
}

// Thins a curve to what the screen can show. Neighbouring points that fall into the same pixel
// column form a run, and a long run is replaced by its lowest and highest point, so narrow peaks
// keep their height. With rising x, 100000 points in view over 1000 columns become at most 2000.
// Short curves and unusable ranges come back unchanged.
std::vector<QPointF> PointsForDisplay(const std::vector<QPointF>& pts, double x0, double x1, int columns) {
  const size_t n = pts.size();
  if (n <= 4 || !(x1 > x0) || columns < 1) return pts;
  const double scale = columns / (x1 - x0);
  auto column = [&](double x) -> long long {
    // -1 and columns mark the two sides outside the view. With 10 to 20 over 1000 columns, 12.345
    // falls into column 234. x1 itself would give 1000, so it is held to 999.
    if (x < x0) return -1;
    if (x > x1) return columns;
    return std::min<long long>(columns - 1, static_cast<long long>((x - x0) * scale));
  };
  std::vector<QPointF> out;
  out.reserve(std::min<size_t>(n, static_cast<size_t>(columns) * 4 + 16));
  size_t a = 0;
  while (a < n) {
    const long long col = column(pts[a].x());
    // lo and hi are indices, not values, because the order of the two points is needed below.
    size_t lo = a, hi = a, b = a + 1;
    while (b < n && column(pts[b].x()) == col) {
      if (pts[b].y() < pts[lo].y()) lo = b;
      if (pts[b].y() > pts[hi].y()) hi = b;
      ++b;
    }
    const bool inView = col >= 0 && col < columns;
    // Runs this short are copied whole. Outside the view the limit is higher, since there are at
    // most two such sides when x is sorted.
    if (b - a <= (inView ? 2u : 4u)) {
      out.insert(out.end(), pts.begin() + static_cast<long>(a), pts.begin() + static_cast<long>(b));
    } else if (inView) {
      // The column's vertical stroke; the strokes of neighbouring columns
      // join as the pattern's own line would, within a pixel.
      out.push_back(pts[std::min(lo, hi)]);
      // The two points go out in their order in the data, so that the line does not run backwards.
      // In a flat run both are the same point, which is then added twice without changing the
      // line.
      out.push_back(pts[std::max(lo, hi)]);
    } else {
      // Outside the view only the lines into and out of it matter.
      out.push_back(pts[a]);
      out.push_back(pts[b - 1]);
    }
    a = b;
  }
  return out;
}

// ---------------------------------------------------------------- chart

PatternChart::PatternChart(QGraphicsItem* parent) : QChart(parent) {
  setAnimationOptions(QChart::NoAnimation);
  legend()->setAlignment(Qt::AlignTop);
  legend()->setVisible(false);
  setMargins(QMargins(4, 4, 8, 4));
  xAxis_ = new QValueAxis;
  xAxis_->setLabelFormat("%g");
  addAxis(xAxis_, Qt::AlignBottom);
  tickAxis_ = new QValueAxis;
  tickAxis_->setRange(0, 1);
  addAxis(tickAxis_, Qt::AlignRight);
  tickAxis_->setVisible(false);
  linAxis_ = new QValueAxis;
  linAxis_->setLabelFormat("%g");
  addAxis(linAxis_, Qt::AlignLeft);
  logAxis_ = new QLogValueAxis;
  logAxis_->setBase(10);
  logAxis_->setLabelFormat("%g");
  // With -1 Qt Charts works out the number of minor lines from the base.
  logAxis_->setMinorTickCount(-1);
  logAxis_->setMinorGridLineColor(QColor(0xee, 0xee, 0xee));
  addAxis(logAxis_, Qt::AlignLeft);
  logAxis_->setVisible(false);
  yAxis_ = linAxis_;
  hint_ = new QGraphicsSimpleTextItem(QString::fromUtf8(kHint), this);
  hint_->setBrush(QColor(0x60, 0x60, 0x60));
  QFont f = hint_->font();
  f.setPointSizeF(f.pointSizeF() * 1.2);
  hint_->setFont(f);
  hint_->setZValue(10);
  // Needs the axes, yAxis_ and the hint in place: Rebuild attaches the series to the axes, and the
  // Redraw at its end moves the hint.
  Rebuild();
  // A new width changes the points worth drawing; otherwise Qt Charts maps
  // the points it has to the new area itself.
  connect(this, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
    // Height only decides how many intensity labels fit, so it counts from 30 pixels, the spacing
    // of those labels. height_ is set in Redraw alone, so small changes add up until they reach
    // the limit.
    if (Columns(area) != columns_ || std::abs(area.height() - height_) >= 30) Redraw();
    else PlaceHint();
  });
}

PatternChart::~PatternChart() = default;

QAbstractAxis* PatternChart::XAxis() const { return xAxis_; }

void PatternChart::SetCurrent(PlotCurve curve) {
  current_ = std::move(curve);
  // The constructor makes this series even for an empty curve, so a new pattern needs a new name
  // here and no Rebuild.
  if (currentSeries_) currentSeries_->setName(CurrentName());
  UpdateTitles();
  ResetRange();
}

QString PatternChart::CurrentName() const {
  return current_.title.isEmpty() ? PointsText(current_.total) : current_.title;
}

void PatternChart::Pin() {
  // Keeps a copy of the whole curve, not of the thinned points, so that it can be thinned again
  // for other ranges. An empty curve is not kept.
  if (current_.points.empty()) return;
  pins_.push_back(current_);
  Rebuild();
}

void PatternChart::ClearPins() {
  pins_.clear();
  Rebuild();
}

void PatternChart::SetTicks(std::vector<double> x, const QString& name, QStringList labels) {
  ticks_.clear();
  tickLabels_.clear();
  // Labels count only if there is one for each position. Otherwise none are stored, and
  // TickLabelNear returns an empty text.
  const bool labelled = labels.size() == static_cast<qsizetype>(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    if (std::isfinite(x[i])) {
      // Position and label are skipped together, so both lists keep the same index: 20, NaN, 30
      // with labels a, b, c leaves 20, 30 with a, c.
      ticks_.push_back(x[i]);
      if (labelled) tickLabels_.append(labels[static_cast<qsizetype>(i)]);
    }
  ticksName_ = name;
  Rebuild();
}

QString PatternChart::TickLabelNear(double x) const {
  if (tickLabels_.size() != static_cast<qsizetype>(ticks_.size()) || ticks_.empty()) return QString();
  // The hover signal gives a point and no index, so the tick is found again by distance. Of two
  // equally near ticks the first wins.
  size_t best = 0;
  for (size_t i = 1; i < ticks_.size(); ++i)
    if (std::abs(ticks_[i] - x) < std::abs(ticks_[best] - x)) best = i;
  return tickLabels_[static_cast<qsizetype>(best)];
}

void PatternChart::SetPeaks(std::vector<QPointF> markers, std::vector<QPointF> profile,
                            std::vector<QPointF> background) {
  peakMarks_ = std::move(markers);
  // Long curves are drawn at a fixed density: their lowest and highest
  // values in each of 4000 columns.
  auto thin = [](std::vector<QPointF> v) {
    // 4000 columns give about two points each, so a curve below 8000 points would gain nothing.
    // The ends of the curve serve as the range; if x falls from front to back, PointsForDisplay
    // returns the curve whole.
    if (v.size() < 8000) return v;
    return PointsForDisplay(v, v.front().x(), v.back().x(), 4000);
  };
  profile_ = thin(std::move(profile));
  background_ = thin(std::move(background));
  Rebuild();
}

void PatternChart::SetLogAxis(bool on) {
  // Returns without a Rebuild when nothing changes; CopyFrom allows for that with a Rebuild of its
  // own.
  if (on == log_) return;
  log_ = on;
  // Both axes stay in the chart (Qt Charts leaves a removed axis's labels
  // behind); the series follow the one shown.
  yAxis_ = on ? static_cast<QAbstractAxis*>(logAxis_) : linAxis_;
  (on ? static_cast<QAbstractAxis*>(linAxis_) : logAxis_)->setVisible(false);
  yAxis_->setVisible(true);
  // The series are made anew because AddLine attaches them to yAxis_ and because peak marks at or
  // below zero are left out on the log axis. The range is reset after that, since a linear one may
  // start at zero.
  Rebuild();
  ResetRange();
}

QLineSeries* PatternChart::AddLine(const QString& name, const QColor& color) {
  auto* s = new QLineSeries;
  s->setName(name);
  QPen pen(color);
  pen.setWidthF(1.0);
  // A cosmetic pen keeps its width in pixels whatever the scaling.
  pen.setCosmetic(true);
  s->setPen(pen);
  s->setColor(color);
  s->setMarkerSize(5);
  // The series has to be in the chart before an axis can be attached to it. The chart owns it from
  // here on.
  addSeries(s);
  s->attachAxis(xAxis_);
  s->attachAxis(yAxis_);
  return s;
}

void PatternChart::Rebuild() {
  // Deletes the series, so the stored pointers are invalid until they are cleared or set again
  // below. Nothing that uses them, such as Redraw, may run before that.
  removeAllSeries();
  pinSeries_.clear();
  tickSeries_ = nullptr;
  for (size_t i = 0; i < pins_.size(); ++i) {
    const PlotCurve& p = pins_[i];
    // There are five colours, so the sixth kept pattern takes the first one again. Kept patterns
    // are added before the current one, which is therefore drawn over them.
    pinSeries_.push_back(AddLine(QStringLiteral("kept: %1").arg(p.title.isEmpty() ? PointsText(p.total) : p.title),
                                 kPinColors[i % std::size(kPinColors)]));
  }
  currentSeries_ = AddLine(CurrentName(), kCurrentColor);
  if (!ticks_.empty()) {
    tickSeries_ = new QScatterSeries;
    tickSeries_->setName(ticksName_);
    tickSeries_->setColor(kTickColor);
    tickSeries_->setBorderColor(kTickColor);
    tickSeries_->setMarkerSize(15);
    tickSeries_->setLightMarker(TickMarker());
    addSeries(tickSeries_);
    tickSeries_->attachAxis(xAxis_);
    // Attached to the hidden 0..1 axis, the ticks follow zooming in x but keep their height when
    // the intensity range changes.
    tickSeries_->attachAxis(tickAxis_);
    QList<QPointF> pts;
    pts.reserve(static_cast<qsizetype>(ticks_.size()));
    for (double x : ticks_) pts.append(QPointF(x, kTickHeight));
    tickSeries_->replace(pts);
    // Hovering a tick names it (h k l).
    connect(tickSeries_, &QScatterSeries::hovered, this, [this](const QPointF& p, bool on) {
      const QString label = on ? TickLabelNear(p.x()) : QString();
      if (label.isEmpty()) QToolTip::hideText();
      else QToolTip::showText(QCursor::pos(), label);
    });
  }
  peakSeries_ = nullptr;
  profileSeries_ = backgroundSeries_ = nullptr;
  // These lines get their points here once. Redraw does not fill them again, which is why SetPeaks
  // thins them for the whole curve and not for a range.
  auto line = [this](const QString& name, const QColor& color, const std::vector<QPointF>& pts) {
    QLineSeries* l = AddLine(name, color);
    l->replace(QList<QPointF>(pts.begin(), pts.end()));
    return l;
  };
  if (!background_.empty()) backgroundSeries_ = line(QStringLiteral("background"), QColor(120, 120, 120), background_);
  if (!profile_.empty()) profileSeries_ = line(QStringLiteral("fitted profile"), QColor(220, 110, 0), profile_);
  if (!peakMarks_.empty()) {
    peakSeries_ = new QScatterSeries;
    peakSeries_->setName(QStringLiteral("peaks"));
    peakSeries_->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    peakSeries_->setMarkerSize(9);
    peakSeries_->setColor(QColor(200, 0, 0));
    peakSeries_->setBorderColor(QColor(200, 0, 0));
    addSeries(peakSeries_);
    peakSeries_->attachAxis(xAxis_);
    peakSeries_->attachAxis(yAxis_);
    QList<QPointF> pts;
    // A logarithmic axis has no place for values at or below zero.
    for (const QPointF& p : peakMarks_)
      if (!log_ || p.y() > 0) pts.append(p);
    peakSeries_->replace(pts);
  }
  legend()->setVisible(!pins_.empty() || !ticks_.empty() || !peakMarks_.empty());
  UpdateTitles();
  Redraw();
}

int PatternChart::LeftOutOnLogAxis() const {
  if (!log_) return 0;
  int n = 0;
  auto count = [&n](const PlotCurve& c) {
    // The comparison adds 1 for each point at or below zero. Kept patterns count too, as the
    // number stands in the title of the axis they share.
    for (const QPointF& p : c.points) n += p.y() <= 0;
  };
  count(current_);
  for (const PlotCurve& p : pins_) count(p);
  return n;
}

void PatternChart::UpdateTitles() {
  if (current_.total == 0) {
    setTitle(QString());
  } else {
    QString t = current_.title.isEmpty() ? PointsText(current_.total)
                                         : QStringLiteral("%1 (%2)").arg(current_.title, PointsText(current_.total));
    // The total includes these points: "scan (500 points), 2 not finite, left out" means 498 are
    // drawn.
    if (current_.nonFinite > 0) t += QStringLiteral(", %1 not finite, left out").arg(current_.nonFinite);
    setTitle(t);
  }
  // One curve without x of its own is enough to turn the title to point numbers. The kind of axis,
  // in contrast, is taken from the current pattern alone.
  bool angle = current_.total > 0 ? current_.xIsAngle : true;
  for (const PlotCurve& p : pins_) angle = angle && p.xIsAngle;
  const xandor::XAxis axis = current_.total > 0 ? current_.axis : xandor::XAxis::TwoTheta;
  xAxis_->setTitleText(!angle                  ? QStringLiteral("x (point number)")
                       : axis == xandor::XAxis::Q      ? QStringLiteral("Q (Å⁻¹)")
                       : axis == xandor::XAxis::D      ? QStringLiteral("d (Å)")
                                               : QStringLiteral("2θ (degrees)"));
  QString y = QStringLiteral("counts");
  if (log_) {
    y += QStringLiteral(", log scale");
    const int out = LeftOutOnLogAxis();
    if (out > 0) y += QStringLiteral(" (%1 ≤ 0 left out)").arg(PointsText(out));
  }
  yAxis_->setTitleText(y);
}

bool PatternChart::HintShown() const { return hint_->isVisible(); }
QString PatternChart::HintText() const { return hint_->text(); }

PlotRange PatternChart::FullRange() const {
  // The limits start the wrong way round, so the first point sets both, and a lower limit still
  // above the upper one means there was no point.
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  auto take = [&](const PlotCurve& c) {
    for (const QPointF& p : c.points) {
      if (log_ && p.y() <= 0) continue;
      x0 = std::min(x0, p.x());
      x1 = std::max(x1, p.x());
      y0 = std::min(y0, p.y());
      y1 = std::max(y1, p.y());
    }
  };
  take(current_);
  for (const PlotCurve& p : pins_) take(p);
  const bool haveY = y0 <= y1;
  // Ticks (generated reflections, say, over all angles) widen the view only
  // when there is no pattern to show.
  if (!(x0 <= x1))
    for (double t : ticks_) {
      x0 = std::min(x0, t);
      x1 = std::max(x1, t);
    }
  PlotRange r;
  if (x0 <= x1) {
    r.x0 = x0;
    r.x1 = x1;
    // A single x needs some width to be drawn: 20 becomes 19.5 to 20.5, and 100 becomes 99 to 101.
    // The comparison is relative, so that rounding differences do not count as a width.
    if (!(x1 - x0 > std::abs(x0) * 1e-12)) {
      const double half = std::max(0.5, std::abs(x0) * 0.01);
      r.x0 = x0 - half;
      r.x1 = x1 + half;
    }
  }
  if (log_) {
    if (haveY) {
      // Room on a log axis is a factor and not a sum: 10 to 1000 becomes 5 to 2000.
      r.y0 = y0 / 2;
      r.y1 = y1 * 2;
    } else {
      r.y0 = 1;
      r.y1 = 10;
    }
  } else if (haveY) {
    // Zero is kept in view on the linear axis. Counts from 20 to 1000 give 0 to 1050: 5 percent is
    // added on top, and below only when there are negative values. A curve of zeros gets a height
    // of 1 before the margin.
    double lo = std::min(0.0, y0), hi = std::max(0.0, y1);
    if (!(hi - lo > 0)) hi = lo + 1;
    const double pad = (hi - lo) * 0.05;
    r.y0 = lo < 0 ? lo - pad : lo;
    r.y1 = hi + pad;
  }
  return r;
}

// Takes limits from zooming, panning and FullRange. x limits that are not finite or not rising
// leave the present x range as it is. The tests are written with "not greater" so that NaN fails
// them as well.
void PatternChart::SetRange(const PlotRange& in) {
  PlotRange r = in;
  if (!std::isfinite(r.x0) || !std::isfinite(r.x1) || !(r.x1 > r.x0)) {
    r.x0 = range_.x0;
    r.x1 = range_.x1;
  }
  if (log_) {
    if (!(r.y1 > 0) || !std::isfinite(r.y1)) r.y1 = 10;
    // A lower limit that a log axis cannot show is put three decades below the upper one: 0 to
    // 5000 becomes 5 to 5000.
    if (!(r.y0 > 0) || !(r.y0 < r.y1)) r.y0 = r.y1 / 1000;
  } else if (!std::isfinite(r.y0) || !std::isfinite(r.y1) || !(r.y1 > r.y0)) {
    r.y0 = range_.y0;
    r.y1 = range_.y1 > range_.y0 ? range_.y1 : range_.y0 + 1;
  }
  // Stored before Redraw, which reads the limits from range_ and takes no arguments.
  range_ = r;
  Redraw();
}

void PatternChart::CopyFrom(const PatternChart& o) {
  current_ = o.current_;
  pins_ = o.pins_;
  ticks_ = o.ticks_;
  tickLabels_ = o.tickLabels_;
  ticksName_ = o.ticksName_;
  peakMarks_ = o.peakMarks_;
  profile_ = o.profile_;
  background_ = o.background_;
  // The order counts. SetLogAxis does nothing if the setting is already the same, so Rebuild has
  // to follow for the copied data. It also resets the range when it does switch, so the range is
  // copied last.
  SetLogAxis(o.log_);
  Rebuild();
  SetRange(o.range_);
}

std::vector<QPointF> PatternChart::Drawn(const PlotCurve& c, int columns) const {
  if (!log_) return PointsForDisplay(c.points, range_.x0, range_.x1, columns);
  std::vector<QPointF> positive;
  positive.reserve(c.points.size());
  // Points at or below zero go before the thinning and not after it. Otherwise such a point could
  // be chosen as the lowest of its column and take the place of one that can be drawn.
  for (const QPointF& p : c.points)
    if (p.y() > 0) positive.push_back(p);
  return PointsForDisplay(positive, range_.x0, range_.x1, columns);
}

void PatternChart::Redraw() {
  // New ranges can change the labels and with them the plot area, whose signal leads back here.
  // The flag ends that circle.
  if (redrawing_) return;
  redrawing_ = true;
  // Each change of the points or the axes has Qt Charts work out the lines
  // afresh: empty series while the axes change, so that the work is done
  // once, for the new points.
  for (QLineSeries* s : pinSeries_) s->clear();
  if (currentSeries_) currentSeries_->clear();
  const QRectF area = plotArea();
  SetRangeAndTicks(xAxis_, range_.x0, range_.x1, area.width(), 70);
  // The log axis is no QValueAxis, so the cast gives null and just its range is set; its ticks
  // follow from the base.
  if (auto* lin = qobject_cast<QValueAxis*>(yAxis_)) SetRangeAndTicks(lin, range_.y0, range_.y1, area.height(), 30);
  else yAxis_->setRange(range_.y0, range_.y1);
  // Remembered with the height, so that the handler for a new plot area can tell whether the
  // points have to be picked again.
  const int columns = columns_ = Columns(area);
  height_ = area.height();
  auto show = [&](QLineSeries* s, const PlotCurve& c) {
    const std::vector<QPointF> pts = Drawn(c, columns);
    s->replace(QList<QPointF>(pts.begin(), pts.end()));
    // Points of their own once they stand apart.
    long long inView = 0;
    for (const QPointF& p : pts) inView += p.x() >= range_.x0 && p.x() <= range_.x1;
    // Markers appear once there are 8 pixels or more for each point on average: on 1000 columns,
    // up to 125 points in view.
    s->setPointsVisible(inView * 8 <= columns);
  };
  for (size_t i = 0; i < pins_.size() && i < pinSeries_.size(); ++i) show(pinSeries_[i], pins_[i]);
  if (currentSeries_) show(currentSeries_, current_);
  hint_->setVisible(current_.total == 0 && pins_.empty());
  PlaceHint();
  redrawing_ = false;
}

// Before the first layout the area has no width, and 1000 columns stand in for it. A width of
// 812.4 gives 813.
int PatternChart::Columns(const QRectF& area) { return area.width() >= 2 ? static_cast<int>(std::ceil(area.width())) : 1000; }

void PatternChart::PlaceHint() {
  const QRectF area = plotArea();
  // Without a plot area yet, the hint is centred in the whole chart.
  const QRectF box = area.isEmpty() ? QRectF(QPointF(0, 0), size()) : area;
  const QRectF text = hint_->boundingRect();
  hint_->setPos(box.center() - QPointF(text.width() / 2, text.height() / 2));
}

// ---------------------------------------------------------------- widget

PatternPlot::PatternPlot(QWidget* parent) : QWidget(parent) {
  setObjectName("patternPlot");
  chart_ = new PatternChart;
  // The view takes ownership of the chart.
  view_ = new QChartView(chart_, this);
  view_->setObjectName("patternView");
  view_->setRenderHint(QPainter::Antialiasing, true);
  // Without tracking, moves would arrive only while a button is held, and the cursor's position
  // would not be shown.
  view_->setMouseTracking(true);
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->setToolTip(
      "Wheel: zoom (Shift: x only, Ctrl: intensity only)\nDrag: pan\n"
      "Right-drag or Shift+drag: zoom to a box\nHome or double-click: the whole pattern");
  // Wheel and mouse events arrive at the viewport, keys at the view itself, so the filter is
  // needed on both.
  view_->viewport()->installEventFilter(this);
  view_->installEventFilter(this);
  band_ = new QRubberBand(QRubberBand::Rectangle, view_->viewport());

  reset_ = new QAction("&Reset plot view", this);
  reset_->setObjectName("mnuResetPlot");
  reset_->setShortcut(Qt::Key_Home);
  // Home resets the plot only while the focus is in this widget, so it keeps its usual meaning in
  // a text editor next to it. The action must also be added to the widget, as is done below, for
  // this to work.
  reset_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  reset_->setToolTip("Show the whole pattern (Home)");
  connect(reset_, &QAction::triggered, this, [this] { chart_->ResetRange(); });
  log_ = new QAction("&Logarithmic intensity axis", this);
  log_->setObjectName("mnuLogAxis");
  log_->setCheckable(true);
  connect(log_, &QAction::toggled, this, [this](bool on) { chart_->SetLogAxis(on); });
  keep_ = new QAction("&Keep for comparison", this);
  keep_->setObjectName("mnuKeepPattern");
  keep_->setToolTip("Draw the next pattern over this one");
  connect(keep_, &QAction::triggered, this, [this] { chart_->Pin(); });
  clearPins_ = new QAction("Clear kep&t patterns", this);
  clearPins_->setObjectName("mnuClearPins");
  connect(clearPins_, &QAction::triggered, this, [this] { chart_->ClearPins(); });
  addAction(reset_);

  tools_ = new QToolBar(this);
  tools_->setObjectName("plotTools");
  tools_->setIconSize(QSize(16, 16));
  tools_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Short captions on the buttons; the menu keeps the long ones.
  reset_->setIconText("Reset");
  log_->setIconText("Log");
  keep_->setIconText("Keep");
  clearPins_->setIconText("Clear kept");
  tools_->addAction(reset_);
  tools_->addAction(log_);
  tools_->addAction(keep_);
  tools_->addAction(clearPins_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tools_);
  layout->addWidget(view_, 1);
}

PatternPlot::~PatternPlot() = default;

bool PatternPlot::ShowCurve(PlotCurve curve) {
  // An unchanged curve leaves the chart alone, so the user's zoom outlasts commands that do not
  // change the pattern.
  if (SameCurve(curve, chart_->Current())) return false;
  chart_->SetCurrent(std::move(curve));
  return true;
}

QPointF PatternPlot::ToValue(QPointF viewPos) const {
  // Goes from view to scene to chart to axis values. Passing the current series selects the axes
  // it is attached to and not the 0..1 axis of the ticks.
  const QPointF inChart = chart_->mapFromScene(view_->mapToScene(viewPos.toPoint()));
  return chart_->mapToValue(inChart, chart_->CurrentSeries());
}

QString PatternPlot::CursorText(QPointF viewPos) const {
  const QPointF inChart = chart_->mapFromScene(view_->mapToScene(viewPos.toPoint()));
  if (!chart_->plotArea().contains(inChart)) return QString();
  const QPointF v = chart_->mapToValue(inChart, chart_->CurrentSeries());
  const bool angle = chart_->Current().total == 0 || chart_->Current().xIsAngle;
  const xandor::XAxis axis = chart_->Current().total == 0 ? xandor::XAxis::TwoTheta : chart_->Current().axis;
  if (angle && axis != xandor::XAxis::TwoTheta) {
    // d and Q: the other of the two, which needs no wavelength.
    const bool q = axis == xandor::XAxis::Q;
    QString text = q ? QStringLiteral("Q = %1 Å⁻¹").arg(v.x(), 0, 'f', 4) : QStringLiteral("d = %1 Å").arg(v.x(), 0, 'f', 4);
    text += QStringLiteral("   y = %1").arg(v.y(), 0, 'g', 6);
    // Q and d are each 2 pi over the other, so one formula serves both ways: Q = 2 gives d =
    // 3.1416. Zero and negative values have no counterpart.
    if (v.x() > 0)
      text += q ? QStringLiteral("   d = %1 Å").arg(2 * M_PI / v.x(), 0, 'f', 4)
                : QStringLiteral("   Q = %1 Å⁻¹").arg(2 * M_PI / v.x(), 0, 'f', 4);
    return text;
  }
  QString text = angle ? QStringLiteral("2θ = %1°").arg(v.x(), 0, 'f', 4) : QStringLiteral("x = %1").arg(v.x(), 0, 'f', 2);
  text += QStringLiteral("   y = %1").arg(v.y(), 0, 'g', 6);
  const double lambda = wavelength_ ? wavelength_() : 0;
  // d exists only for angles between 0 and 180 degrees and with a wavelength. If the conversion
  // still throws, the text just goes without d; an exception must not leave an event handler of
  // Qt.
  if (angle && lambda > 0 && v.x() > 0 && v.x() < 180) {
    try {
      const double d = cell::ValueToD(cell::kType2Theta, v.x(), lambda);
      if (std::isfinite(d)) text += QStringLiteral("   d = %1 Å").arg(d, 0, 'f', 4);
    } catch (const Failure&) {
    }
  }
  return text;
}

void PatternPlot::ZoomAt(QPointF viewPos, double factor, Qt::KeyboardModifiers modifiers) {
  if (!(factor > 0)) return;
  // The value under the cursor stays where it is, and the distances to both limits are divided by
  // the factor. With 10 to 50, the cursor at 20 and a factor of 2, the range becomes 15 to 35.
  // Factors below 1 zoom out.
  const QPointF c = ToValue(viewPos);
  PlotRange r = chart_->Range();
  const bool xOnly = modifiers & Qt::ShiftModifier;
  const bool yOnly = modifiers & Qt::ControlModifier;
  if (!yOnly) {
    r.x0 = c.x() - (c.x() - r.x0) / factor;
    r.x1 = c.x() + (r.x1 - c.x()) / factor;
  }
  if (!xOnly) {
    if (chart_->LogAxis() && c.y() > 0) {
      // The same in decades: 1 to 10000 with the cursor at 100 and a factor of 2 becomes 10 to
      // 1000.
      const double lc = std::log10(c.y());
      r.y0 = std::pow(10.0, lc - (lc - std::log10(r.y0)) / factor);
      r.y1 = std::pow(10.0, lc + (std::log10(r.y1) - lc) / factor);
    } else if (!chart_->LogAxis()) {
      r.y0 = c.y() - (c.y() - r.y0) / factor;
      r.y1 = c.y() + (r.y1 - c.y()) / factor;
    }
  }
  chart_->SetRange(r);
}

void PatternPlot::ZoomTo(QRectF viewRect) {
  const QRectF rect = viewRect.normalized();
  // A right click without a real drag leaves a tiny box, which is ignored.
  if (rect.width() < 4 || rect.height() < 4) return;
  const QPointF a = ToValue(rect.topLeft()), b = ToValue(rect.bottomRight());
  // The values are sorted again because pixels count downwards while the intensity grows upwards.
  chart_->SetRange({std::min(a.x(), b.x()), std::max(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.y(), b.y())});
}

void PatternPlot::PanBy(QPointF delta) {
  const QRectF area = chart_->plotArea();
  if (area.width() < 1 || area.height() < 1) return;
  PlotRange r = chart_->Range();
  // The picture follows the mouse, so the range moves the other way: a drag to the right by a
  // tenth of the width turns 10 to 20 into 9 to 19.
  const double dx = -delta.x() / area.width() * (r.x1 - r.x0);
  r.x0 += dx;
  r.x1 += dx;
  if (chart_->LogAxis()) {
    // Equal distances on a log axis are equal factors. With 1 to 10000, a drag down by a quarter
    // of the height multiplies both limits by 10, and their ratio stays.
    const double f = std::pow(r.y1 / r.y0, delta.y() / area.height());
    r.y0 *= f;
    r.y1 *= f;
  } else {
    const double dy = delta.y() / area.height() * (r.y1 - r.y0);
    r.y0 += dy;
    r.y1 += dy;
  }
  chart_->SetRange(r);
}

bool PatternPlot::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(event);
    const QRectF area = chart_->plotArea();
    // Keys have no cursor position, so they zoom about the middle of the plot area. 0.8 is 1 /
    // 1.25, so minus undoes plus.
    const QPointF centre = view_->mapFromScene(chart_->mapToScene(area.center()));
    switch (k->key()) {
      case Qt::Key_Plus:
      case Qt::Key_Equal: ZoomAt(centre, 1.25); return true;
      case Qt::Key_Minus: ZoomAt(centre, 0.8); return true;
      case Qt::Key_Left: PanBy({area.width() / 10, 0}); return true;
      case Qt::Key_Right: PanBy({-area.width() / 10, 0}); return true;
      case Qt::Key_Up: PanBy({0, area.height() / 10}); return true;
      case Qt::Key_Down: PanBy({0, -area.height() / 10}); return true;
      default: return false;
    }
  }
  if (watched != view_->viewport()) return false;
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* w = static_cast<QWheelEvent*>(event);
      // A usual wheel notch is 120 units. Finer wheels send less, and the power makes two half
      // steps equal to one whole step.
      const double steps = w->angleDelta().y() / 120.0;
      if (steps != 0) ZoomAt(w->position(), std::pow(1.25, steps), w->modifiers());
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(event);
      pressPos_ = lastPos_ = m->position().toPoint();
      const bool box = m->button() == Qt::RightButton ||
                       (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ShiftModifier));
      // Tested before a drag can start, so Ctrl with the left button sends the position and
      // neither pans nor draws a box, even with Shift held.
      if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ControlModifier)) {
        emit AddPeakClicked(ToValue(m->position()).x());
        return true;
      }
      if (box) {
        drag_ = Drag::Band;
        band_->setGeometry(QRect(pressPos_, QSize()));
        band_->show();
      } else if (m->button() == Qt::LeftButton || m->button() == Qt::MiddleButton) {
        drag_ = Drag::Pan;
        view_->viewport()->setCursor(Qt::ClosedHandCursor);
      }
      view_->setFocus();
      return true;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(event);
      const QPoint pos = m->position().toPoint();
      if (drag_ == Drag::Band) band_->setGeometry(QRect(pressPos_, pos).normalized());
      else if (drag_ == Drag::Pan) PanBy(pos - lastPos_);
      // Panning works in steps from the last position, because PanBy shifts the range as it is
      // now. The box in contrast is measured from pressPos_.
      lastPos_ = pos;
      emit CursorMoved(CursorText(pos));
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(event);
      if (drag_ == Drag::Band) {
        band_->hide();
        ZoomTo(QRectF(pressPos_, m->position()));
      }
      if (drag_ == Drag::Pan) view_->viewport()->unsetCursor();
      // Releasing a button ends the drag, whichever button it is.
      drag_ = Drag::None;
      return true;
    }
    case QEvent::MouseButtonDblClick:
      chart_->ResetRange();
      return true;
    case QEvent::Leave:
      emit CursorMoved(QString());
      // Passed on, so that the view handles the event as well; the empty text clears the message
      // in the status bar.
      return false;
    default:
      return false;
  }
}

// Paints to the file that the ending of the path names. Failures come back as false with a reason,
// if the caller gave a place for it.
bool PatternPlot::Export(const QString& path, QSize size, QString* error) const {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (size.width() < 16 || size.height() < 16 || size.width() > 20000 || size.height() > 20000)
    return fail(QStringLiteral("the size must lie between 16 and 20000 pixels"));
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix != "png" && suffix != "svg" && suffix != "pdf")
    return fail(QStringLiteral("the file name must end in .png, .svg or .pdf"));

  // A chart of its own at the chosen size, so that the window's plot keeps
  // its layout.
  QGraphicsScene scene;
  auto* chart = new PatternChart;
  // The scene owns the chart from here and deletes it on return.
  scene.addItem(chart);
  chart->CopyFrom(*chart_);
  chart->setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
  // The layout would normally wait for the event loop, which does not run in between here. Without
  // these two steps the plot area would not yet fit the new size.
  if (chart->layout()) chart->layout()->activate();
  QCoreApplication::sendPostedEvents(chart, QEvent::LayoutRequest);
  // Set again now that the area is known, so that points and ticks are picked for the size of the
  // export.
  chart->SetRange(chart_->Range());
  const QRectF area(QPointF(0, 0), QSizeF(size));
  scene.setSceneRect(area);

  if (suffix == "png") {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the image is saved.
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      scene.render(&p, area, area);
    }
    if (!image.save(path, "PNG")) return fail(QStringLiteral("cannot write %1").arg(path));
  } else if (suffix == "svg") {
    QSvgGenerator gen;
    gen.setFileName(path);
    gen.setSize(size);
    gen.setViewBox(QRect(QPoint(0, 0), size));
    gen.setTitle(chart_->title());
    QPainter p;
    if (!p.begin(&gen)) return fail(QStringLiteral("cannot write %1").arg(path));
    scene.render(&p, area, area);
    p.end();
  } else {
    QPdfWriter pdf(path);
    pdf.setResolution(96);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Page sizes are in points, 72 to the inch, and the resolution is 96: 1200 pixels become 900
    // points, which the writer counts as 1200 units again.
    pdf.setPageSize(QPageSize(QSizeF(size.width() * 72.0 / 96, size.height() * 72.0 / 96), QPageSize::Point));
    pdf.setTitle(chart_->title());
    QPainter p;
    if (!p.begin(&pdf)) return fail(QStringLiteral("cannot write %1").arg(path));
    p.setRenderHint(QPainter::Antialiasing);
    scene.render(&p, QRectF(0, 0, pdf.width(), pdf.height()), area);
    p.end();
  }
  // A painter can start well and the file still fail to be written, on a full disk for instance. A
  // missing file has size 0 here too.
  if (QFileInfo(path).size() <= 0) return fail(QStringLiteral("cannot write %1").arg(path));
  return true;
}

}  // namespace xandor::ui
