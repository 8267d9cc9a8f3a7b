// The look every window of the program shares.
#include "app/common/look.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace karvelo {

// The candidates are tried in order and the first installed one wins, with names compared
// case-insensitively. Because the result is static, the fallback is the application font at the
// first call, and later font changes are not seen.
QString ChineseFontFamily()
{
    // Looked up once: the font list does not change while the program runs.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char16_t* candidate : {u"宋体", u"SimSun", u"NSimSun", u"WenQuanYi Micro Hei", u"Noto Sans CJK SC",
                                          u"Noto Serif CJK SC", u"WenQuanYi Zen Hei", u"AR PL UMing CN"}) {
            const QString name = QString::fromUtf16(candidate);
            if (installed.contains(name, Qt::CaseInsensitive))
                return name;
        }
        return QApplication::font().family();
    }();
    return family;
}

QFont ChineseFont(int pixelSize, bool bold)
{
    QFont font(ChineseFontFamily());
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QColor DialogColour() { return QColor(240, 240, 240); }

void MakeFixedDialogFrame(QWidget& window, int clientWidth, int clientHeight)
{
    // setWindowFlags replaces every flag. Keeping the dialog or window type and listing only the
    // title, system menu and close hints leaves out the minimise and maximise boxes. Under Qt this
    // hides a visible widget until it is shown again.
    const Qt::WindowFlags type = window.windowType() == Qt::Dialog ? Qt::Dialog : Qt::Window;
    window.setWindowFlags(type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    // This fixes the client area, not the frame, which is why CentreOnScreen takes the outer size
    // separately.
    window.setFixedSize(clientWidth, clientHeight);
    QPalette palette = window.palette();
    // The palette colour shows only because auto-fill paints the background with it.
    palette.setColor(QPalette::Window, DialogColour());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

void CentreOnScreen(QWidget& window, int outerWidth, int outerHeight)
{
    // With no screen at all, the window stays where it is.
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // move() places the frame's corner, so the outer size centres the whole window.
    window.move(area.x() + (area.width() - outerWidth) / 2, area.y() + (area.height() - outerHeight) / 2);
}

}  // namespace karvelo
