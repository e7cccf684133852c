// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/convert_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "formats/common.h"
#include "workspace/session.h"

namespace xandor::ui {

// Converts a list of files in a background thread and lists the outcome of each in the session's
// report. Start copies the settings from the widgets, then hands the work to worker_; the worker
// touches no widget but posts ShowProgress and Done to the window's thread. Done joins the worker
// before it reads results_, so options_ and results_ need no lock as long as nothing else uses
// them during a run. The destructor also stops and joins the worker.
ConvertDialog::ConvertDialog(Session& session, QWidget* parent) : QDialog(parent), session_(session) {
  setObjectName("frmConvertMany");
  setWindowTitle(QStringLiteral("Convert many files"));
  // Closing deletes the dialog, so it must be created with new, and closing during a run goes
  // through the destructor's wait.
  setAttribute(Qt::WA_DeleteOnClose);

  files_ = new QListWidget(this);
  files_->setObjectName("lstFiles");
  files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* add = new QPushButton(QStringLiteral("&Add files..."), this);
  add->setObjectName("cmdAddFiles");
  auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
  remove->setObjectName("cmdRemoveFiles");
  auto* fileButtons = new QHBoxLayout;
  fileButtons->addWidget(add);
  fileButtons->addWidget(remove);
  fileButtons->addStretch();

  target_ = new QComboBox(this);
  target_->setObjectName("cmbTarget");
  for (const ConvertFormat* f : ConvertFormats())
    if (CanWrite(*f))
      target_->addItem(QString::fromStdString(f->description + " (" + f->name + ")"), QString::fromStdString(f->name));

  folder_ = new QLineEdit(this);
  folder_->setObjectName("txtFolder");
  folder_->setPlaceholderText(QStringLiteral("beside each input file"));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
  browse->setObjectName("cmdBrowse");
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_);
  folderRow->addWidget(browse);

  // For patterns that carry no range, as the writers would prompt for it.
  start_ = new QLineEdit(this);
  start_->setObjectName("txtStart");
  start_->setPlaceholderText(QStringLiteral("initial 2 theta"));
  step_ = new QLineEdit(this);
  step_->setObjectName("txtStep");
  step_->setPlaceholderText(QStringLiteral("step 2 theta"));
  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(start_);
  rangeRow->addWidget(step_);

  overwrite_ = new QCheckBox(QStringLiteral("&Overwrite existing files"), this);
  overwrite_->setObjectName("chkOverwrite");

  convert_ = new QPushButton(QStringLiteral("&Convert"), this);
  convert_->setObjectName("cmdConvert");
  convert_->setDefault(true);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName("cmdClose");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(convert_);
  buttons->addWidget(close);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Target format:"), target_);
  form->addRow(QStringLiteral("Output folder:"), folderRow);
  form->addRow(QStringLiteral("Range where a file has none:"), rangeRow);
  form->addRow(QString(), overwrite_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(files_);
  layout->addLayout(fileButtons);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(520, 420);

  connect(add, &QPushButton::clicked, this, &ConvertDialog::AddFiles);
  // Deleting an item takes it out of the list widget; selectedItems returns a separate list, so
  // the deletion does not disturb the loop.
  connect(remove, &QPushButton::clicked, this, [this] { qDeleteAll(files_->selectedItems()); });
  connect(browse, &QPushButton::clicked, this, &ConvertDialog::ChooseFolder);
  connect(convert_, &QPushButton::clicked, this, &ConvertDialog::Start);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
}

ConvertDialog::~ConvertDialog() {
  // Cancel comes first, or the join would wait for the whole batch. A std::thread destroyed while
  // joinable ends the program, and the worker uses members of this object.
  cancel_.store(true);
  if (worker_.joinable()) worker_.join();
}

void ConvertDialog::SetFiles(const QStringList& files) {
  files_->clear();
  files_->addItems(files);
}

QStringList ConvertDialog::Files() const {
  QStringList out;
  for (int i = 0; i < files_->count(); ++i) out << files_->item(i)->text();
  return out;
}

bool ConvertDialog::SetTarget(const QString& name) {
  // Searches the names, not the captions; a name that is unknown or cannot be written gives -1 and
  // leaves the choice as it was.
  const int i = target_->findData(name);
  if (i < 0) return false;
  target_->setCurrentIndex(i);
  return true;
}

void ConvertDialog::SetOutputFolder(const QString& folder) { folder_->setText(folder); }
void ConvertDialog::SetOverwrite(bool on) { overwrite_->setChecked(on); }

void ConvertDialog::AddFiles() {
  const QStringList chosen = QFileDialog::getOpenFileNames(this, QStringLiteral("Files to convert"));
  QStringList all = Files();
  // Compared as text, so one file under two spellings is listed twice.
  for (const QString& f : chosen)
    if (!all.contains(f)) all << f;
  SetFiles(all);
}

void ConvertDialog::ChooseFolder() {
  const QString f = QFileDialog::getExistingDirectory(this, QStringLiteral("Output folder"), folder_->text());
  if (!f.isEmpty()) folder_->setText(f);
}

void ConvertDialog::Start() {
  // Assigning to worker_ while it is still joinable would end the program.
  if (Running() || files_->count() == 0 || target_->currentIndex() < 0) return;
  options_ = ConvertOptions{};
  options_.to = target_->currentData().toString().toStdString();
  options_.outputFolder = folder_->text().trimmed().toStdString();
  options_.force = overwrite_->isChecked();
  // One field alone is ignored: the range is passed on only when both are filled.
  if (!start_->text().trimmed().isEmpty() && !step_->text().trimmed().isEmpty()) {
    options_.start = start_->text().trimmed().toStdString();
    options_.step = step_->text().trimmed().toStdString();
  }
  options_.jobs = 1;  // one file after the other, off the window's thread
  options_.clock = session_.platform.Now();
  options_.programFolder = session_.platform.ProgramFolder();
  std::vector<std::string> inputs;
  for (const QString& f : Files()) inputs.push_back(f.toStdString());
  // Cleared before the thread starts, or a cancel from the last run would stop this one.
  cancel_.store(false);
  convert_->setEnabled(false);

  progress_ = new QProgressDialog(QStringLiteral("Converting..."), QStringLiteral("Cancel"), 0,
                                  static_cast<int>(inputs.size()), this);
  progress_->setObjectName("frmConvertProgress");
  progress_->setWindowModality(Qt::WindowModal);
  // Without these two the dialog would reset and hide itself on reaching its maximum; Done is to
  // close it.
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setMinimumDuration(0);
  connect(progress_, &QProgressDialog::canceled, this, &ConvertDialog::Cancel);
  progress_->show();

  // inputs is captured by copy because Start returns while the thread is still running.
  worker_ = std::thread([this, inputs] {
    results_ = ConvertFiles(
        inputs, options_,
        [this](const Progress& p) {
          const QString current = QString::fromStdString(p.current);
          // Queued, since widgets may be used only in the window's thread; the values are copied
          // because p may be gone when the call runs.
          QMetaObject::invokeMethod(
              this, [this, done = p.done, total = p.total, current] { ShowProgress(done, total, current); },
              Qt::QueuedConnection);
        },
        &cancel_);
    QMetaObject::invokeMethod(this, &ConvertDialog::Done, Qt::QueuedConnection);
  });
}

void ConvertDialog::ShowProgress(int done, int total, const QString& current) {
  if (!progress_) return;
  progress_->setMaximum(total);
  if (!current.isEmpty())
    progress_->setLabelText(QStringLiteral("%1 of %2: %3").arg(done).arg(total).arg(current));
  // Last: a modal progress dialog lets pending events run here, the end of
  // the run among them.
  progress_->setValue(done);
}

void ConvertDialog::Done() {
  // After the join the worker's writes to results_ are visible here, and worker_ is free for the
  // next Start.
  if (worker_.joinable()) worker_.join();
  if (progress_) {
    // Closing a QProgressDialog also emits canceled, so Cancel is called here although the run is
    // over.
    progress_->close();
    // Not a plain delete: Done may be running inside ShowProgress's setValue, which still uses the
    // dialog.
    progress_->deleteLater();
    progress_ = nullptr;
  }
  ReportSeparator(session_);
  AddToReport(session_, "Convert many files to " + options_.to + ".");
  for (const FileResult& r : results_) {
    if (r.outcome == Outcome::Converted)
      AddToReport(session_, "converted: " + r.input + " (" + r.reader + ") -> " + r.output);
    else
      AddToReport(session_, std::string(r.outcome == Outcome::Skipped ? "skipped: " : "failed: ") + r.input +
                                ": " + r.reason);
  }
  AddToReport(session_, SummaryText(results_));
  ReportNow(session_);
  convert_->setEnabled(true);
  emit Finished();
}

void ShowConvertDialog(QWidget* parent, Session& session) {
  // Allows one dialog per parent, which must not be null; a closed one has deleted itself, so the
  // next call makes a new one.
  if (auto* open = parent->findChild<ConvertDialog*>()) {
    open->raise();
    open->activateWindow();
    return;
  }
  auto* d = new ConvertDialog(session, parent);
  d->show();
}

}  // namespace xandor::ui
