// Helpers of the Qt tests.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace xandor::test {

// Runs act on the next modal widget once it has been up for a moment (so
// that a file dialog has read its folder), while the caller's modal dialog
// runs its loop. Gives up after a few seconds.
inline void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  auto upSince = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, upSince, act] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && !upSince->isValid()) upSince->start();
    bool ready = w && upSince->elapsed() >= 100;
    if (!ready && clock->elapsed() < 5000) return;
    timer->stop();
    timer->deleteLater();
    if (w) act(w);
  });
  timer->start(10);
}

}  // namespace xandor::test
