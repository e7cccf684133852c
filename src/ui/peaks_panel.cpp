// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/peaks_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "peaks/commands.h"
#include "ui/main_window.h"
#include "ui/pattern_plot.h"
#include "workspace/session.h"

namespace xandor::ui {

namespace {

// Builds the panel where peak search options are set and the found peaks are listed, and passes
// the user's actions on as named commands of the main window. Each option change is copied both to
// the session's peak options and to the stored settings, so commands find them in the session.
// Refresh goes the other way: it reads the session's result into the table and hands markers and
// optional fit lines to the plot. Adding or deleting a peak doesn't touch the result directly;
// both build a complete new list of positions and go through Refit, which leaves it in the session
// and runs the refit command.
QSettings PeakSettings() { return QSettings(QStringLiteral("Xandor"), QStringLiteral("Xandor")); }

// A cell that sorts by its number (empty cells last).
class NumberItem : public QTableWidgetItem {
 public:
  NumberItem(double v, int digits)
      : QTableWidgetItem(std::isfinite(v) ? QString::number(v, 'f', digits) : QString()), v_(v) {
    setFlags(flags() & ~Qt::ItemIsEditable);
    setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  // Compares the numbers, not the texts, which would put "10.0" before "9.5". Two non-finite
  // values are equal in order, since neither is less than the other, and in ascending order they
  // follow the finite ones.
  bool operator<(const QTableWidgetItem& other) const override {
    const auto* o = dynamic_cast<const NumberItem*>(&other);
    if (!o) return QTableWidgetItem::operator<(other);
    if (!std::isfinite(v_)) return false;
    if (!std::isfinite(o->v_)) return true;
    return v_ < o->v_;
  }

 private:
  // Kept unrounded, so rows whose cells show the same digits still sort by their true values.
  double v_;
};

// The number of entries sets the table's column count, and their order must match the values and
// digits arrays in Refresh.
const char* const kColumns[] = {"2theta", "esd", "d", "height", "FWHM", "area", "shape", "R"};

}  // namespace

PeaksPanel::PeaksPanel(Convert3Main& main, Session& session, QWidget* parent)
    : QWidget(parent), main_(main), session_(session) {
  setObjectName("peaksPanel");
  auto spin = [this](const char* name, double lo, double hi, double step, int digits) {
    auto* s = new QDoubleSpinBox(this);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setDecimals(digits);
    return s;
  };
  threshold_ = spin("peakThreshold", 0.1, 1000, 0.5, 1);
  from_ = spin("peakFrom", -1e6, 1e6, 1, 2);
  to_ = spin("peakTo", -1e6, 1e6, 1, 2);
  ratio_ = spin("peakRatio", 0, 1, 0.05, 3);
  // Qt shows this text in place of the number when the box is at its minimum, here 0, so a ratio
  // of 0 means that none was entered.
  ratio_->setSpecialValueText("the file's, else 0.5");
  profile_ = new QComboBox(this);
  profile_->setObjectName("peakProfile");
  profile_->addItems({"pseudo-Voigt", "split Pearson VII"});
  background_ = new QComboBox(this);
  background_->setObjectName("peakBackground");
  background_->addItems({"SNIP", "none"});
  ka2_ = new QCheckBox("K-alpha2 doublets", this);
  ka2_->setObjectName("peakKa2");
  showFit_ = new QCheckBox("Show fitted profile and background", this);
  showFit_->setObjectName("peakShowFit");

  auto* form = new QFormLayout;
  form->addRow("Threshold (sigma):", threshold_);
  form->addRow("From (0 to 0: all):", from_);
  form->addRow("To:", to_);
  form->addRow("Profile:", profile_);
  form->addRow(ka2_);
  form->addRow("K-alpha2 ratio:", ratio_);
  form->addRow("Background:", background_);
  form->addRow(showFit_);

  auto button = [this](const char* text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
  };
  QPushButton* find = button("Find peaks", "peakFind");
  cancel_ = button("Cancel", "peakCancel");
  QPushButton* del = button("Delete", "peakDelete");
  QPushButton* send = button("Send peaks to workbench", "peakSend");
  QPushButton* exportCsv = button("Export...", "peakExport");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(find);
  buttons->addWidget(cancel_);
  auto* buttons2 = new QHBoxLayout;
  buttons2->addWidget(del);
  buttons2->addWidget(exportCsv);
  buttons2->addWidget(send);

  table_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)), this);
  table_->setObjectName("peakTable");
  QStringList heads;
  for (const char* c : kColumns) heads << c;
  table_->setHorizontalHeaderLabels(heads);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  // Switching sorting on sorts by the current indicator, so the indicator is set first: column 0,
  // ascending position.
  table_->setSortingEnabled(true);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons2);

  // The options as they were at the last run.
  const peaks::Options defaults;
  QSettings st = PeakSettings();
  // While this is set OptionsChanged returns at once, so a half-loaded form can't overwrite the
  // settings still to be read.
  loading_ = true;
  threshold_->setValue(st.value("peaks/threshold", defaults.threshold).toDouble());
  from_->setValue(st.value("peaks/from", defaults.from).toDouble());
  to_->setValue(st.value("peaks/to", defaults.to).toDouble());
  ratio_->setValue(st.value("peaks/ratio", defaults.ka2Ratio).toDouble());
  profile_->setCurrentIndex(st.value("peaks/profile", 0).toInt() == 1 ? 1 : 0);
  background_->setCurrentIndex(st.value("peaks/background", 0).toInt() == 1 ? 1 : 0);
  ka2_->setChecked(st.value("peaks/ka2", defaults.ka2).toBool());
  showFit_->setChecked(st.value("peaks/showFit", false).toBool());
  loading_ = false;
  // Must follow the reset of loading_. It gives the session the values as the boxes hold them,
  // clamped to their ranges and rounded to their decimals: a stored threshold of 3.14 becomes 3.1.
  OptionsChanged();

  for (QDoubleSpinBox* s : {threshold_, from_, to_, ratio_})
    connect(s, &QDoubleSpinBox::valueChanged, this, &PeaksPanel::OptionsChanged);
  for (QComboBox* c : {profile_, background_})
    connect(c, &QComboBox::currentIndexChanged, this, &PeaksPanel::OptionsChanged);
  connect(ka2_, &QCheckBox::toggled, this, &PeaksPanel::OptionsChanged);
  // This option changes only what is drawn, so a Refresh from the existing result is enough and no
  // fit is run.
  connect(showFit_, &QCheckBox::toggled, this, [this] {
    OptionsChanged();
    Refresh();
  });
  connect(find, &QPushButton::clicked, this, [this] { main_.RunCommand("mnuFindPeaks"); });
  // Only raises a flag in the session's peak state; the click doesn't itself end a run.
  connect(cancel_, &QPushButton::clicked, this, [this] { peaks::PeaksOf(session_).cancelRequested = true; });
  connect(del, &QPushButton::clicked, this, &PeaksPanel::DeleteSelected);
  connect(send, &QPushButton::clicked, this, [this] { main_.RunCommand("mnuPeaksToWorkbench"); });
  connect(exportCsv, &QPushButton::clicked, this, [this] { main_.RunCommand("mnuExportPeaks"); });
}

void PeaksPanel::OptionsChanged() {
  if (loading_) return;
  peaks::Options& o = peaks::PeaksOf(session_).options;
  o.threshold = threshold_->value();
  o.from = from_->value();
  o.to = to_->value();
  o.ka2Ratio = ratio_->value();
  o.profile = profile_->currentIndex() == 1 ? peaks::Profile::SplitPearsonVII : peaks::Profile::PseudoVoigt;
  o.background = background_->currentIndex() == 1 ? peaks::BackgroundMethod::None : peaks::BackgroundMethod::Snip;
  o.ka2 = ka2_->isChecked();
  QSettings st = PeakSettings();
  st.setValue("peaks/threshold", o.threshold);
  st.setValue("peaks/from", o.from);
  st.setValue("peaks/to", o.to);
  st.setValue("peaks/ratio", o.ka2Ratio);
  st.setValue("peaks/profile", profile_->currentIndex());
  st.setValue("peaks/background", background_->currentIndex());
  st.setValue("peaks/ka2", o.ka2);
  // Kept in the settings alone: it isn't part of the peak options, and Refresh reads the check box
  // directly.
  st.setValue("peaks/showFit", showFit_->isChecked());
}

void PeaksPanel::Refresh() {
  const peaks::PeakState& st = peaks::PeaksOf(session_);
  // With sorting on, setting a cell in the sort column could move its row at once, and the
  // remaining cells of that peak would land in another row.
  table_->setSortingEnabled(false);
  table_->setRowCount(0);
  std::vector<QPointF> marks, profile, background;
  if (st.result) {
    const peaks::Result& r = *st.result;
    table_->setRowCount(static_cast<int>(r.peaks.size()));
    for (size_t i = 0; i < r.peaks.size(); ++i) {
      const peaks::Peak& p = r.peaks[i];
      const int row = static_cast<int>(i);
      const double values[] = {p.position, p.esd, p.d, p.height, p.fwhm, p.area, p.shape, p.r};
      const int digits[] = {5, 5, 5, 1, 4, 2, 3, 4};
      for (int c = 0; c < static_cast<int>(std::size(values)); ++c) {
        auto* item = new NumberItem(values[c], digits[c]);
        // Sorting moves rows, so each cell carries its peak's index in the result. DeleteSelected
        // reads it back from column 0.
        item->setData(Qt::UserRole, static_cast<int>(i));
        table_->setItem(row, c, item);
      }
      // The marker at the top of the peak: its height above the background there.
      const auto at = std::lower_bound(r.x.begin(), r.x.end(), p.position);
      // lower_bound needs r.x ascending and gives the first sample at or above the position: for
      // samples 10.00, 10.02, 10.04 and a peak at 10.03, k is 2. A peak beyond the last sample
      // gives the end, which is brought back to the last index.
      const size_t k = std::min<size_t>(static_cast<size_t>(at - r.x.begin()), r.x.size() - 1);
      const double base = r.background.empty() ? 0 : r.background[k];
      // With a background of 120 and a height of 900 the marker sits at 1020. Markers are drawn
      // only when the result's source is the pattern now loaded; the table lists the peaks either
      // way.
      if (std::isfinite(p.height) && st.source == session_.pattern.InputPath) marks.emplace_back(p.position, base + p.height);
    }
    if (showFit_->isChecked() && st.source == session_.pattern.InputPath) {
      for (size_t i = 0; i < r.x.size(); ++i) {
        background.emplace_back(r.x[i], r.background[i]);
        // Where the profile has no finite value the line follows the background, so it has a point
        // at every x.
        profile.emplace_back(r.x[i], std::isfinite(r.profile[i]) ? r.profile[i] : r.background[i]);
      }
    }
  }
  table_->setSortingEnabled(true);
  // Without a result the three lists are still empty, which clears earlier markers and lines from
  // the plot.
  if (main_.Plot()) main_.Plot()->Chart()->SetPeaks(std::move(marks), std::move(profile), std::move(background));
}

// The two vectors run in parallel, so manual needs an entry for each position. The seeds are
// stored before the command runs, because it is given nothing but its name.
void PeaksPanel::Refit(std::vector<double> positions, std::vector<bool> manual) {
  std::vector<peaks::Seed> seeds;
  for (size_t i = 0; i < positions.size(); ++i) seeds.push_back({positions[i], manual[i]});
  peaks::PeaksOf(session_).edited = std::move(seeds);
  main_.RunCommand("mnuRefitPeaks");
}

// Copies the result's peaks with their manual flags and appends x as a manual one. Without a
// result the list holds x alone.
void PeaksPanel::AddPeak(double x) {
  const peaks::PeakState& st = peaks::PeaksOf(session_);
  std::vector<double> pos;
  std::vector<bool> manual;
  if (st.result)
    for (const peaks::Peak& p : st.result->peaks) {
      pos.push_back(p.position);
      manual.push_back(p.manual);
    }
  pos.push_back(x);
  manual.push_back(true);
  Refit(std::move(pos), std::move(manual));
}

void PeaksPanel::DeleteSelected() {
  const peaks::PeakState& st = peaks::PeaksOf(session_);
  if (!st.result) return;
  std::set<int> gone;
  // Collects result indices, not row numbers. If the selected rows carry 3 and 0 out of four
  // peaks, peaks 1 and 2 are kept and refitted.
  for (const QModelIndex& i : table_->selectionModel()->selectedRows()) {
    if (QTableWidgetItem* item = table_->item(i.row(), 0)) gone.insert(item->data(Qt::UserRole).toInt());
  }
  if (gone.empty()) return;
  std::vector<double> pos;
  std::vector<bool> manual;
  for (size_t i = 0; i < st.result->peaks.size(); ++i)
    if (!gone.count(static_cast<int>(i))) {
      pos.push_back(st.result->peaks[i].position);
      manual.push_back(st.result->peaks[i].manual);
    }
  Refit(std::move(pos), std::move(manual));
}

}  // namespace xandor::ui
