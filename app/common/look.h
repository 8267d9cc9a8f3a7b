// The look every window of the program shares: its Chinese font, its colour, its frame and place.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace karvelo {

// 宋体 when it is installed, otherwise a CJK font that is, so Chinese never shows as boxes.
QString ChineseFontFamily();
QFont ChineseFont(int pixelSize, bool bold = false);
// The dialog colour every window of the program has as background.
QColor DialogColour();
// Fixed size, a close box but no minimise or maximise box.
void MakeFixedDialogFrame(QWidget& window, int clientWidth, int clientHeight);
// Places a window of the given outer size in the middle of the screen it is on.
void CentreOnScreen(QWidget& window, int outerWidth, int outerHeight);

}  // namespace karvelo
