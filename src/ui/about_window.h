// The About window: the icon, the program's name and version, and a few
// words about it. A press on the picture or a click on a label dismisses it.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QFrame;

namespace xandor::ui {

inline constexpr const char* kAboutText =
    "Written for the X-ray diffraction laboratory.\n"
    "Converts powder patterns between the formats of diffractometers and "
    "analysis programs, and refines unit cells from indexed reflections.";
inline constexpr const char* kAboutHiddenText = "This version was compiled for my homepage...\napril 98......";

class About : public QWidget {
  Q_OBJECT
 public:
  // mainWindow is shown and raised when the window is dismissed; it is also
  // the window's owner.
  explicit About(QWidget* mainWindow);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Dismiss();
  QPointer<QWidget> mainWindow_;
  QLabel* image_;
  QLabel* labels_[4] = {};
};

}  // namespace xandor::ui
