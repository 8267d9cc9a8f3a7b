// The usage-help window: one transparent label with four paragraphs, and where the word list went
// when it is not beside the program.
#include "app/classic/help_window.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>

#include "app/classic/main_window.h"
#include "app/classic/qt_surface.h"
#include "classic/word_list.h"

namespace karvelo {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HelpWindow"));
    // The frame starts at the client size; the dialog grows below only when the word-list note is
    // added.
    MakeFixedDialogFrame(*this, clientWidth, clientHeight);
    setWindowTitle(QString());
    setFont(ChineseFont(12));

    auto* label = new QLabel(this);
    label->setObjectName(QString::fromUtf16(u"透明标签1"));
    label->setGeometry(8, 8, 400, 248);
    label->setFont(ChineseFont(16));
    // With no background of its own, the label shows the dialog's background through it.
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so nothing in the paragraphs is read as markup.
    label->setTextFormat(Qt::PlainText);
    // The adjacent literals join into one GBK byte string, with blank lines between paragraphs,
    // and DecodeGbk turns it into the label's QString.
    label->setText(DecodeGbk(
        // 部分杀毒软件可能把本软件误报为病毒或木马，这是误报，请放心使用，也可以把本软件加入杀毒软件的信任列表。
        "\xB2\xBF\xB7\xD6\xC9\xB1\xB6\xBE\xC8\xED\xBC\xFE\xBF\xC9\xC4\xDC\xB0\xD1\xB1\xBE\xC8\xED\xBC\xFE\xCE\xF3"
        "\xB1\xA8\xCE\xAA\xB2\xA1\xB6\xBE\xBB\xF2\xC4\xBE\xC2\xED\xA3\xAC\xD5\xE2\xCA\xC7\xCE\xF3\xB1\xA8\xA3\xAC"
        "\xC7\xEB\xB7\xC5\xD0\xC4\xCA\xB9\xD3\xC3\xA3\xAC\xD2\xB2\xBF\xC9\xD2\xD4\xB0\xD1\xB1\xBE\xC8\xED\xBC\xFE"
        "\xBC\xD3\xC8\xEB\xC9\xB1\xB6\xBE\xC8\xED\xBC\xFE\xB5\xC4\xD0\xC5\xC8\xCE\xC1\xD0\xB1\xED\xA1\xA3\n\n"
        // 使用中如发现任何问题，欢迎告诉我们，我们会在以后的版本中改正。
        "\xCA\xB9\xD3\xC3\xD6\xD0\xC8\xE7\xB7\xA2\xCF\xD6\xC8\xCE\xBA\xCE\xCE\xCA\xCC\xE2\xA3\xAC\xBB\xB6\xD3\xAD"
        "\xB8\xE6\xCB\xDF\xCE\xD2\xC3\xC7\xA3\xAC\xCE\xD2\xC3\xC7\xBB\xE1\xD4\xDA\xD2\xD4\xBA\xF3\xB5\xC4\xB0\xE6"
        "\xB1\xBE\xD6\xD0\xB8\xC4\xD5\xFD\xA1\xA3\n\n"
        // 感谢您对本软件的支持！联系作者：karvelo@example.org
        "\xB8\xD0\xD0\xBB\xC4\xFA\xB6\xD4\xB1\xBE\xC8\xED\xBC\xFE\xB5\xC4\xD6\xA7\xB3\xD6\xA3\xA1\xC1\xAA\xCF\xB5"
        "\xD7\xF7\xD5\xDF\xA3\xBAkarvelo@example.org\n\n"
        // 更多软件请访问我们的网店：http://shop.karvelo.example
        "\xB8\xFC\xB6\xE0\xC8\xED\xBC\xFE\xC7\xEB\xB7\xC3\xCE\xCA\xCE\xD2\xC3\xC7\xB5\xC4\xCD\xF8\xB5\xEA\xA3\xBA"
        "http://shop.karvelo.example"));

    int extraHeight = 0;
    const Text moved = WordListFallbackPath();
    // An empty path means there is nothing more to show, and the window keeps its size.
    if (!moved.empty()) {
        // Below the usual text, which fills its label: the path in a box of its own, so a long one
        // can be scrolled through and copied.
        auto* note = new QLabel(QString::fromUtf16(u"程序所在的文件夹不能保存词表，词表文件保存在："), this);
        note->setObjectName(QStringLiteral("WordListNote"));
        // The note starts at clientHeight, just below the original client area and the help label
        // inside it.
        note->setGeometry(8, clientHeight, 416, 20);
        // QFile::decodeName reads the path in the local file-name encoding, so a path with
        // non-ASCII folders shows correctly.
        auto* where = new QLineEdit(QFile::decodeName(QByteArray::fromStdString(moved)), this);
        where->setObjectName(QStringLiteral("WordListPath"));
        where->setReadOnly(true);
        where->setGeometry(8, clientHeight + 22, 416, 22);
        where->setCursorPosition(0);
        // The 52 is the note's 20 pixels, a 2-pixel gap, the box's 22 pixels and an 8-pixel bottom
        // margin: clientHeight + 22 + 22 + 8.
        extraHeight = 52;
        setFixedSize(clientWidth, clientHeight + extraHeight);
    }

    // The same extra height is added here, so the taller window stays centred.
    CentreOnScreen(*this, 438, 297 + extraHeight);
}

}  // namespace karvelo
