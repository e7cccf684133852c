// The program's icon: a beam spot with the rings a powder sample diffracts.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace xandor::ui {

QPixmap ProgramPixmap(int size = 32);
QIcon ProgramIcon();

}  // namespace xandor::ui
