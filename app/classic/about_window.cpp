// The About box.
#include "app/classic/about_window.h"

#include <xlsxwriter.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

#include "app/classic/main_window.h"
#include "base/version.h"

namespace karvelo {

// Built in code. The Qt line reports the library's version at run time through qVersion, while the
// libxlsxwriter line reports LXW_VERSION, fixed when the program is built.
QString AboutText()
{
    // %1 takes the program's version, the same value the dialog's heading shows.
    QString text = QString::fromUtf16(u"Karvelo 长尾词采集器 %1\n\n").arg(QString::fromLatin1(KarveloVersion));
    text += QString::fromUtf16(u"本程序使用了以下程序库，各按其许可证发布：\n\n");
    text += QStringLiteral("Qt %1 (%2): GNU Lesser General Public License v3 (LGPL-3.0)\n")
                .arg(QString::fromLatin1(qVersion()), QStringLiteral("https://www.qt.io"));
    text += QStringLiteral("libcurl: curl license (MIT/X derivative), https://curl.se\n");
    text += QStringLiteral("Boost (Boost.Regex): Boost Software License 1.0, https://www.boost.org\n");
    text += QStringLiteral("libxlsxwriter %1: BSD 2-Clause (FreeBSD) License, https://libxlsxwriter.github.io\n")
                .arg(QString::fromLatin1(LXW_VERSION));
    text += QStringLiteral("nlohmann-json: MIT License, https://github.com/nlohmann/json\n");
    text += QStringLiteral("CLI11: BSD 3-Clause License, https://github.com/CLIUtils/CLI11\n");
    return text;
}

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QString::fromUtf16(u"关于 Karvelo"));
    // CustomizeWindowHint with only these hints leaves a title bar, system menu and close button,
    // so the dialog has no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QPalette palette = this->palette();
    // The palette's Window colour is set and autofill is turned on, so the dialog paints
    // DialogColour itself instead of the style's default background.
    palette.setColor(QPalette::Window, DialogColour());
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString::fromUtf16(u"Karvelo 长尾词采集器 %1").arg(QString::fromLatin1(KarveloVersion)), this);
    heading->setObjectName(QStringLiteral("aboutHeading"));
    heading->setFont(ChineseFont(16, true));
    layout->addWidget(heading);

    // Selectable, so a licence line can be copied.
    auto* licences = new QPlainTextEdit(AboutText(), this);
    licences->setObjectName(QStringLiteral("aboutText"));
    licences->setReadOnly(true);
    licences->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(licences);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* aboutQt = buttons->addButton(QString::fromUtf16(u"关于 Qt"), QDialogButtonBox::ActionRole);
    // QApplication::aboutQt shows Qt's own About box on top of this one.
    connect(aboutQt, &QPushButton::clicked, this, [this] { QApplication::aboutQt(); });
    // The Close button has the reject role, so pressing it rejects and closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Only a starting size; nothing here fixes it.
    resize(520, 340);
}

}  // namespace karvelo
