// The window-surface operations on the Qt widgets, converting between GBK and Qt text.
#include "app/classic/qt_surface.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "app/classic/canvas_widget.h"
#include "app/classic/main_window.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

// Which bytes ended the line before a block. A block the user made with Enter has none recorded
// and reads back as "\r\n", as a Windows edit box would store it.
enum BreakKind { breakUnknown = -1, breakCrLf = 1, breakLf = 2, breakCr = 3 };

const char* BreakBytes(int kind)
{
    switch (kind) {
    case breakLf: return "\n";
    case breakCr: return "\r";
    default: return "\r\n";
    }
}

}  // namespace

Text ReadPlainTextEdit(const QPlainTextEdit& box)
{
    Text content;
    for (QTextBlock block = box.document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block != box.document()->firstBlock())
            content += BreakBytes(block.userState());
        // A line break typed with Shift+Enter stays inside the block.
        QString line = block.text();
        line.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
        content += EncodeGbk(line);
    }
    return content;
}

void AppendPlainTextEdit(QPlainTextEdit& box, const Text& text)
{
    const QString decoded = DecodeGbk(text);
    QTextCursor cursor(box.document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    qsizetype i = 0;
    // "\r" then "\n" in two appends is one "\r\n", as it would be in the bytes.
    QTextBlock last = box.document()->lastBlock();
    if (decoded.startsWith(QLatin1Char('\n')) && last.userState() == breakCr && last.length() == 1 &&
        last != box.document()->firstBlock()) {
        last.setUserState(breakCrLf);
        i = 1;
    }
    qsizetype segmentStart = i;
    for (; i < decoded.size(); ++i) {
        const QChar ch = decoded[i];
        if (ch != QLatin1Char('\r') && ch != QLatin1Char('\n'))
            continue;
        cursor.insertText(decoded.mid(segmentStart, i - segmentStart));
        int kind = ch == QLatin1Char('\n') ? breakLf : breakCr;
        if (ch == QLatin1Char('\r') && i + 1 < decoded.size() && decoded[i + 1] == QLatin1Char('\n')) {
            kind = breakCrLf;
            ++i;
        }
        cursor.insertBlock();
        cursor.block().setUserState(kind);
        segmentStart = i + 1;
    }
    cursor.insertText(decoded.mid(segmentStart));
    cursor.endEditBlock();
}

QtSurface::QtSurface(MainWindow& window) : window(&window) {}

Text QtSurface::ReadControlText(Control control)
{
    if (!window)
        return {};
    QWidget* widget = window->ControlWidget(control);
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
        return ReadPlainTextEdit(*box);
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return EncodeGbk(line->text());
    return {};
}

void QtSurface::SetControlText(Control control, const Text& text)
{
    if (!window)
        return;
    if (control == Control::MainWindow) {
        window->setWindowTitle(DecodeGbk(text));
        return;
    }
    QWidget* widget = window->ControlWidget(control);
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        box->clear();
        AppendPlainTextEdit(*box, text);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(DecodeGbk(text));
    }
}

void QtSurface::AppendControlText(Control control, const Text& text)
{
    if (!window)
        return;
    QWidget* widget = window->ControlWidget(control);
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        AppendPlainTextEdit(*box, text);
        // The caret goes to the end, dropping any selection, and the view follows it.
        QTextCursor caret = box->textCursor();
        caret.movePosition(QTextCursor::End);
        box->setTextCursor(caret);
        box->ensureCursorVisible();
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(line->text() + DecodeGbk(text));
        line->end(false);
    }
}

void QtSurface::ClearCanvas(Control canvas)
{
    if (!window)
        return;
    if (auto* widget = qobject_cast<CanvasWidget*>(window->ControlWidget(canvas)))
        widget->Clear();
}

void QtSurface::WriteCanvas(Control canvas, const Text& text)
{
    if (!window)
        return;
    if (auto* widget = qobject_cast<CanvasWidget*>(window->ControlWidget(canvas)))
        widget->Write(DecodeGbk(text));
}

void QtSurface::ShowMessage(const Text& text)
{
    // A window being closed asks the user nothing more.
    if (!window || window->IsClosing())
        return;
    // Owned by no window, yet application-modal: it blocks every window until OK.
    QMessageBox box(QMessageBox::NoIcon, DecodeGbk("\xD0\xC5\xCF\xA2\xA3\xBA"),  // 信息：
                    DecodeGbk(text), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool QtSurface::SetClipboardText(const Text& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QString wanted = DecodeGbk(text);
    clipboard->setText(wanted, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == wanted;
}

void QtSurface::ProcessEvents()
{
    // Dispatches what is waiting and returns; a quit request only ends the outer loop later.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtSurface::IsClosing() const { return !window || window->IsClosing(); }

}  // namespace karvelo
