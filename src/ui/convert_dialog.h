// SPDX-License-Identifier: GPL-3.0-or-later
// "Convert many files...": many files, one target format, an output folder
// and the overwrite choice; a progress dialog whose Cancel stops after the
// current file; the summary goes into the report pad.
#pragma once

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/convert.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressDialog;
class QPushButton;

namespace xandor {
class Session;
}

namespace xandor::ui {

class ConvertDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ConvertDialog(Session& session, QWidget* parent = nullptr);
  ~ConvertDialog() override;

  void SetFiles(const QStringList& files);
  QStringList Files() const;
  // A target by its short name ("gsas-esd"); false when there is none.
  bool SetTarget(const QString& name);
  void SetOutputFolder(const QString& folder);
  void SetOverwrite(bool on);
  // The block of a multi-block file, as typed ("2"; empty: none).
  void SetBlock(const QString& block);
  bool Running() const { return worker_.joinable(); }

  // Starts converting (the Convert button); the window stays responsive.
  void Start();
  // Stops after the file being converted (the progress dialog's Cancel).
  void Cancel() { cancel_.store(true); }

 signals:
  // The run ended and its summary is in the pad.
  void Finished();

 private:
  void AddFiles();
  void ChooseFolder();
  void ShowProgress(int done, int total, const QString& current);
  void Done();

  Session& session_;
  QListWidget* files_ = nullptr;
  QComboBox* target_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QCheckBox* overwrite_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLineEdit* step_ = nullptr;
  QLineEdit* block_ = nullptr;
  QPushButton* convert_ = nullptr;
  QProgressDialog* progress_ = nullptr;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::vector<FileResult> results_;
  ConvertOptions options_;
};

// Shows the dialog (one at a time) over the main window.
void ShowConvertDialog(QWidget* parent, Session& session);

}  // namespace xandor::ui
