// SPDX-License-Identifier: GPL-3.0-or-later
// The peak panel beside the main window's plot: the options of "Find peaks"
// (kept between runs), its buttons, and the peak table (sortable; rows
// deleted, peaks added by a Ctrl+click on the plot, then refitted).
#pragma once

#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QTableWidget;

namespace xandor {
class Session;
}

namespace xandor::ui {

class Convert3Main;

class PeaksPanel : public QWidget {
  Q_OBJECT
 public:
  PeaksPanel(Convert3Main& main, Session& session, QWidget* parent = nullptr);

  // Shows the session's list in the table and on the plot.
  void Refresh();
  // Adds a peak at x to the list and refits (a Ctrl+click on the plot).
  void AddPeak(double x);
  // Deletes the selected rows and refits.
  void DeleteSelected();

  QTableWidget* Table() const { return table_; }

 private:
  void OptionsChanged();
  void Refit(std::vector<double> positions, std::vector<bool> manual);

  Convert3Main& main_;
  Session& session_;
  QDoubleSpinBox *threshold_, *from_, *to_, *ratio_;
  QComboBox *profile_, *background_;
  QCheckBox *ka2_, *showFit_;
  QPushButton* cancel_;
  QTableWidget* table_;
  bool loading_ = false;
};

}  // namespace xandor::ui
