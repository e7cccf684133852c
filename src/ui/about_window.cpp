#include "ui/about_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

#include "ui/program_icon.h"
#include "workspace/session.h"

namespace xandor::ui {

namespace {
// Layout in twips, as the window was drawn; 15 twips make a pixel.
constexpr int Px(int twips) { return twips / 15; }
}  // namespace

About::About(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), mainWindow_(mainWindow) {
  setObjectName("About");
  setWindowTitle("About...");
  // The system's window colour is the colour behind text (Base), not the
  // dialog grey. The role stays Window: a Base background role would make
  // the labels draw in the Text colour and ignore their own.
  QPalette own = palette();
  own.setColor(QPalette::Window, own.color(QPalette::Base));
  setPalette(own);
  setAutoFillBackground(true);
  setGeometry(Px(900), Px(975), Px(5340), Px(2910));

  image_ = new QLabel(this);
  image_->setObjectName("Image1");
  image_->setGeometry(Px(240), Px(240), Px(480), Px(480));
  image_->setPixmap(ProgramPixmap(Px(480)));
  image_->setToolTip("Tools for X-ray diffraction.");
  image_->installEventFilter(this);

  QLabel* title = new QLabel(kAppTitle, this);
  title->setObjectName("lblAbout3");
  QFont f("MS Sans Serif");
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(12);
  f.setBold(true);
  title->setFont(f);
  QPalette blue = title->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  title->setPalette(blue);
  title->move(Px(840), Px(240));
  title->adjustSize();
  labels_[3] = title;

  QLabel* version = new QLabel(this);
  version->setObjectName("lblAbout1");
  version->move(Px(840), Px(600));
  labels_[1] = version;

  QFrame* line = new QFrame(this);
  line->setObjectName("Line1");
  line->setGeometry(Px(240), Px(960) - 1, Px(5040) - Px(240), 2);
  line->setAutoFillBackground(true);
  QPalette linePal = line->palette();
  linePal.setColor(QPalette::Window, Qt::blue);
  line->setPalette(linePal);

  QLabel* text = new QLabel(this);
  text->setObjectName("lblAbout2");
  text->setGeometry(Px(240), Px(1080), Px(4635), Px(1755));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  labels_[2] = text;

  for (QLabel* l : {labels_[1], labels_[2], labels_[3]}) l->installEventFilter(this);

  // Escape or Enter dismisses it as a click does, for the keyboard.
  auto* dismiss = new QAction(this);
  dismiss->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  connect(dismiss, &QAction::triggered, this, &About::Dismiss);
  addAction(dismiss);

  // The load: version and author text, then a redraw.
  version->setText(kVersionLine);
  version->adjustSize();
  text->setText(kAboutText);
  update();
}

bool About::eventFilter(QObject* watched, QEvent* event) {
  if (watched == image_ && event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    Qt::KeyboardModifiers mods = me->modifiers();
    if (me->button() == Qt::RightButton && mods.testFlag(Qt::ControlModifier) && mods.testFlag(Qt::AltModifier) &&
        !mods.testFlag(Qt::ShiftModifier)) {
      labels_[2]->setText(kAboutHiddenText);
      QCoreApplication::processEvents();
    } else {
      Dismiss();
    }
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease && watched != image_) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(me->position().toPoint())) {
      Dismiss();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void About::Dismiss() {
  close();
  if (mainWindow_) {
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
  }
}

}  // namespace xandor::ui
