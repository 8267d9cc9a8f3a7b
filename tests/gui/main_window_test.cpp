// The main window, the help window and the Qt surface, driven as a person would, offscreen.
#include "tests/gui/main_window_test.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include "app/classic/canvas_widget.h"
#include "app/classic/help_window.h"
#include "app/classic/main_menu.h"
#include "app/classic/main_window.h"
#include "app/classic/qt_surface.h"
#include "classic/harvest_run.h"
#include "platform/net/cookie_store.h"
#include "tests/support/gbk.h"
#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"
#include "base/files.h"

using karvelo::Control;
using karvelo::Text;
using karvelo::testsupport::Gbk;
using karvelo::testsupport::ScopedEnv;
using karvelo::testsupport::ScopedSiteProxy;
using karvelo::testsupport::SiteServer;
using karvelo::testsupport::TempFolder;

namespace {

// Wraps a u"" literal as a QString, so control names and texts reach Qt as UTF-16.
QString U(const char16_t* text) { return QString::fromUtf16(text); }

// Copies the raw bytes of a Text, so GBK comparisons are byte for byte and a failure prints the
// bytes.
QByteArray Bytes(const Text& text) { return QByteArray(text.data(), qsizetype(text.size())); }

// The text a person sees in a control, whatever kind it is.
QString ShownText(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
        return box->toPlainText();
    if (auto* canvas = qobject_cast<karvelo::CanvasWidget*>(widget))
        return canvas->Shown();
    // Any other kind of widget, such as the picture box label's absent text, shows as empty.
    return {};
}

// The answer list's start text, blank lines included; eight lines with no trailing line break.
const QString welcomeLines[] = {
    {},
    U(u"欢迎使用本软"),
    {},
    U(u"更多软件请访问 http://shop.karvelo.example"),
    {},
    U(u"采集数量*10=要采集的长尾词数！！."),
    {},
    U(u"采集数量输入10代表要采集100个关键词！！"),
};

// "\n" for the widget's own text, "\r\n" for the bytes read back from it; the first line is empty,
// so the result begins with the separator.
QString Welcome(const QString& separator)
{
    QStringList lines(std::begin(welcomeLines), std::end(welcomeLines));
    return lines.join(separator);
}

// What the loopback site lists for a keyword: "KW问题n" or "KW回答n", one per line, for n from 1.
Text SiteList(const QString& keyword, const QString& kind, int count)
{
    // For ("kw", "问题", 2) this is the GBK of kw问题1 CR LF kw问题2 CR LF.
    Text lines;
    for (int n = 1; n <= count; ++n)
        lines += Gbk((keyword + kind + QString::number(n)).toStdString()) + "\r\n";
    return lines;
}

// Chinese arrives through an input method, committed as a whole.
void TypeThroughInputMethod(QWidget* widget, const QString& text)
{
    // The commit string is inserted in one edit, the way an input method delivers a finished word.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

// init and cleanup remove this file, so each test starts and ends without it.
std::string WordListPath() { return karvelo::RunDirectory() + "/Karvelo.doc"; }

std::string ReadFile(const std::string& path)
{
    // Read in binary so CR LF stays as written; a missing file gives an empty string.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

void MainWindowTest::Click(const QString& name)
{
    QWidget* control = Find(name);
    QVERIFY2(control, qPrintable(name));
    // The control's centre, in window coordinates.
    const QPoint point = control->mapTo(window.get(), control->rect().center());
    // The click goes through the window handle to whatever is at that point, so an open modal
    // window blocks it as it would a real click.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
}

void MainWindowTest::WhenModalOpens(std::function<void(QWidget*)> check)
{
    // Opening a modal window blocks the call that opened it, so the check runs from a timer inside
    // the modal's own event loop, once, then the timer is stopped and deleted.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [poll, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll->stop();
        poll->deleteLater();
        check(modal);
    });
    poll->start(10);
}

void MainWindowTest::Retype(const QString& name, const QString& text)
{
    QWidget* box = Find(name);
    Click(name);
    // Select all and delete first; otherwise the old text, such as the page count's 5, would stay
    // beside the new.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    TypeThroughInputMethod(box, text);
}

void MainWindowTest::initTestCase()
{
    // Every harvest of this program keeps its cookies in its own folder, never the user's.
    QVERIFY(!cookieFolder.Path().empty());
    // Cookies go to the test's own folder, under the data home.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(cookieFolder.Path()));
}

void MainWindowTest::init()
{
    // Cookie and harvest state are reset before each new window, so nothing carries over from the
    // last test.
    karvelo::ResetCookieStoreForTesting();
    karvelo::InitHarvestState();
    std::remove(WordListPath().c_str());
    window = std::make_unique<karvelo::MainWindow>();
    // The window's surface is installed before the window is shown; cleanup removes it before the
    // window it points into is destroyed.
    karvelo::InstallWindowSurface(&window->Surface());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void MainWindowTest::cleanup()
{
    // Removed first, so the installed surface never outlives the window it belongs to.
    karvelo::InstallWindowSurface(nullptr);
    window.reset();
    karvelo::ReleaseHarvestState();
    karvelo::ResetCookieStoreForTesting();
    std::remove(WordListPath().c_str());
}

void MainWindowTest::aWholeHarvestThroughTheWindow()
{
    SiteServer site;
    QVERIFY(site.Running());
    ScopedSiteProxy proxy(site);
    Retype(U(u"编辑框3"), U(u"手机"));
    // Two pages to harvest.
    Retype(U(u"编辑框4"), QStringLiteral("2"));

    // The click returns only after the whole harvest, so the checks below need no waiting.
    Click(U(u"开始采集"));

    const auto requests = site.Requests();
    // Two pages, asked for with pn 0 and then 10: ten words a page.
    QCOMPARE(int(requests.size()), 2);
    QCOMPARE(requests[0].pn.value_or(-1), 0);
    QCOMPARE(requests[1].pn.value_or(-1), 10);
    // The keyword is sent in the word parameter as percent-escaped GBK.
    QVERIFY2(requests[0].query.find("word=%CA%D6%BB%FA&") != std::string::npos, requests[0].query.c_str());
    // Two pages of ten give twenty words.
    const Text words = SiteList(U(u"手机"), U(u"问题"), 20);
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框1)), Bytes(words));
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框2)), Bytes(SiteList(U(u"手机"), U(u"回答"), 20)));
    QCOMPARE(Find<karvelo::CanvasWidget>(U(u"画板1"))->Shown(), U(u"已挖掘20个词"));
    QCOMPARE(Find<karvelo::CanvasWidget>(U(u"画板2"))->Shown(), U(u"Cookie清除完毕"));
    // The file drops the last line break.
    QCOMPARE(QByteArray::fromStdString(ReadFile(WordListPath())), Bytes(words.substr(0, words.size() - 2)));

    Click(U(u"按钮2"));
    // The clipboard text, turned back into GBK, must equal the word list's bytes.
    QCOMPARE(Bytes(karvelo::EncodeGbk(QGuiApplication::clipboard()->text())), Bytes(words));
}

void MainWindowTest::startingWithoutAKeywordOnlyShowsTheMessage()
{
    QString shown;
    // The message box's text is kept and its OK button clicked, which lets the click below return.
    WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    Click(U(u"开始采集"));
    QCOMPARE(shown, U(u"请输入关键字"));
    // The answer list still holds the welcome text: nothing was harvested.
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框2)), Bytes(Gbk(Welcome("\r\n").toStdString())));
}

void MainWindowTest::closingTheWindowDuringAHarvestStopsItAndHidesTheWindow()
{
    SiteServer site;
    QVERIFY(site.Running());
    ScopedSiteProxy proxy(site);
    // Set straight through the surface, without typing.
    karvelo::SetControlText(Control::编辑框3, "kw");
    karvelo::SetControlText(Control::编辑框4, "5");
    // Once page 1 has listed its first word, the user closes the window; the close is
    // handled between items, so nothing after that word is listed.
    auto* wordList = Find<QPlainTextEdit>(U(u"编辑框1"));
    // The first text in the word list schedules a close; the zero-delay timer only fires when the
    // harvest lets the event loop run between items.
    QObject::connect(wordList, &QPlainTextEdit::textChanged, window.get(), [this, wordList] {
        if (!wordList->document()->isEmpty())
            QTimer::singleShot(0, window.get(), [this] { window->close(); });
    });

    Click(U(u"开始采集"));

    // The close is handled: the window is hidden and marked as closing.
    QVERIFY(window->IsClosing());
    QVERIFY(!window->isVisible());
    // Only the first page was asked for, and only its first word listed.
    QCOMPARE(int(site.Requests().size()), 1);
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框1)), Bytes(SiteList(QStringLiteral("kw"), U(u"问题"), 1)));
    // Stopping opens no message box.
    QVERIFY(!QApplication::activeModalWidget());
}

void MainWindowTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    const QString main = QStringLiteral("MainWindow");
    const QString group = U(u"分组框1");
    // The invalid colour skips the colour check in layout().
    const QColor red(255, 0, 0), blue(0, 136, 255), black(0, 0, 0), none;
    QTest::newRow("the word-list heading sits at the top left in red") << U(u"标签5") << main << QRect(56, 6, 64, 24) << U(u"长尾词") << red;
    QTest::newRow("the answer-list heading sits at the top right in red") << U(u"标签6") << main << QRect(280, 6, 80, 24) << U(u"匹配文章") << red;
    QTest::newRow("the word list starts empty") << U(u"编辑框1") << main << QRect(11, 40, 184, 296) << QString() << none;
    // The widget holds "\n"; the CR LF form only comes back through the surface.
    QTest::newRow("the answer list starts with the welcome text") << U(u"编辑框2") << main << QRect(211, 40, 248, 296) << Welcome("\n") << none;
    QTest::newRow("the word-list copy button") << U(u"按钮2") << main << QRect(32, 347, 64, 24) << U(u"复制") << none;
    QTest::newRow("the clear button") << U(u"按钮3") << main << QRect(180, 347, 64, 24) << U(u"清空") << none;
    QTest::newRow("the answer-list copy button sits two pixels higher") << U(u"按钮1") << main << QRect(320, 345, 64, 24) << U(u"复制") << none;
    QTest::newRow("the settings group box") << U(u"分组框1") << main << QRect(8, 379, 264, 96) << U(u"采集设置") << none;
    QTest::newRow("the keyword label is placed inside the group box") << U(u"标签3") << group << QRect(28, 16, 44, 22) << U(u"关键字") << black;
    QTest::newRow("the keyword box starts empty") << U(u"编辑框3") << group << QRect(11, 41, 61, 24) << QString() << none;
    QTest::newRow("the page-count label") << U(u"标签4") << group << QRect(100, 15, 52, 24) << U(u"采集数量") << black;
    QTest::newRow("the page-count box starts at 5") << U(u"编辑框4") << group << QRect(100, 41, 41, 24) << QStringLiteral("5") << none;
    QTest::newRow("the start button") << U(u"开始采集") << group << QRect(176, 32, 72, 40) << U(u"开始采集") << none;
    QTest::newRow("the hint under the boxes is red") << U(u"标签11") << group << QRect(16, 72, 144, 16) << U(u"采集数量*10=关键字个数") << red;
    QTest::newRow("the picture box holds the logo") << U(u"图片框1") << main << QRect(277, 384, 187, 56) << QString() << none;
    QTest::newRow("the help button") << U(u"按钮6") << main << QRect(341, 444, 59, 24) << U(u"使用帮助") << none;
    QTest::newRow("the upgrade button") << U(u"按钮5") << main << QRect(405, 444, 59, 24) << U(u"免费升级") << none;
    QTest::newRow("the progress canvas starts blank") << U(u"画板1") << main << QRect(16, 486, 104, 16) << QString() << none;
    QTest::newRow("the cookie canvas starts blank") << U(u"画板2") << main << QRect(128, 486, 104, 16) << QString() << none;
    QTest::newRow("the source line is blue") << U(u"标签2") << main << QRect(240, 486, 224, 16) << U(u"长尾词来源：百度知道 谷歌 天涯问答等") << blue;
}

void MainWindowTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QWidget* control = Find(name);
    QVERIFY2(control, qPrintable(name));
    // The parent is either the main window or the settings group box, by object name.
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(ShownText(control), text);
    // Only the rows given a valid colour check the text colour.
    if (colour.isValid())
        QCOMPARE(control->palette().color(QPalette::WindowText), colour);
}

void MainWindowTest::theWindowIsAFixedDialogWithoutMinimiseOrMaximise()
{
    // The classic client area keeps its size; the window grows by the menu bar only.
    QWidget* client = karvelo::ClientArea(*window);
    QVERIFY(client);
    // The classic client area keeps its size; the menu bar adds to the window's height only.
    QCOMPARE(client->size(), QSize(468, 507));
    auto* menuBar = window->findChild<QMenuBar*>();
    QVERIFY(menuBar);
    QCOMPARE(window->size(), QSize(468, 507 + menuBar->height()));
    // Equal minimum and maximum sizes mean a fixed size.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // The window background is (240, 240, 240).
    QCOMPARE(window->palette().color(QPalette::Window), QColor(240, 240, 240));
    QVERIFY(!window->windowIcon().isNull());
    // The picture box holds a pixmap, and the window has an icon.
    QVERIFY(!Find<QLabel>(U(u"图片框1"))->pixmap().isNull());
}

void MainWindowTest::theHeadingsAreBoldSixteenPixelChinese()
{
    for (const QString& name : {U(u"标签5"), U(u"标签6")}) {
        const QFont font = Find(name)->font();
        QCOMPARE(font.pixelSize(), 16);
        QVERIFY(font.bold());
        // Both headings use the same Chinese family the program picks.
        QCOMPARE(font.family(), karvelo::ChineseFontFamily());
    }
    // Whatever font is chosen must hold Chinese, or the window shows boxes.
    QVERIFY(QFontMetrics(karvelo::ChineseFont(16)).inFont(U(u"长")[0]));
}

void MainWindowTest::theBoxesAreUnwrappedWithBothScrollBarsAndNoLimit()
{
    for (const QString& name : {U(u"编辑框1"), U(u"编辑框2")}) {
        auto* box = Find<QPlainTextEdit>(name);
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!box->isReadOnly());
    }
    // 40000 bytes is above QLineEdit's default limit of 32767, so a full read-back shows no limit
    // is set.
    const Text longKeyword(40000, 'k');
    karvelo::SetControlText(Control::编辑框3, longKeyword);
    QCOMPARE(karvelo::ReadControlText(Control::编辑框3).size(), longKeyword.size());
}

void MainWindowTest::theStartStateIsTitleWelcomeAndEmptyBoxes()
{
    QVERIFY(window->windowTitle().startsWith(U(u"Karvelo 长尾词采集器v1.0")));
    QVERIFY2(window->windowTitle().size() > U(u"Karvelo 长尾词采集器v1.0").size(), "the contact note follows");
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框2)),
             Bytes(Gbk(Welcome("\r\n").toStdString())));
    // The page count starts at 5; both the word list and the keyword box start empty.
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框4)), QByteArray("5"));
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框1)), QByteArray());
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框3)), QByteArray());
    // The application has a style sheet set.
    QVERIFY(!qApp->styleSheet().isEmpty());
}

void MainWindowTest::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("wordListBefore");
    QTest::addColumn<QByteArray>("clipboard");
    QTest::addColumn<QByteArray>("wordList");
    QTest::addColumn<QByteArray>("answerList");
    // Raw bytes as the surface stores them, one line ASCII and one GBK.
    const QByteArray words = "w1\r\n\xCA\xD6\xBB\xFA\r\n";
    const QByteArray answers = "a1\r\n";
    QTest::newRow("按钮2 copies the word list byte for byte") << U(u"按钮2") << words << words << words << answers;
    QTest::newRow("按钮2 with an empty word list puts the empty text on the clipboard") << U(u"按钮2") << QByteArray() << QByteArray() << QByteArray() << answers;
    QTest::newRow("按钮1 copies the answer list") << U(u"按钮1") << words << answers << words << answers;
    QTest::newRow("按钮3 empties both lists and leaves the clipboard") << U(u"按钮3") << words << QByteArray("before") << QByteArray() << QByteArray();
    // 按钮5 changes no list and leaves the clipboard holding "before".
    QTest::newRow("按钮5 does nothing") << U(u"按钮5") << words << QByteArray("before") << words << answers;
}

void MainWindowTest::buttons()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, wordListBefore);
    QFETCH(QByteArray, clipboard);
    QFETCH(QByteArray, wordList);
    QFETCH(QByteArray, answerList);
    // Every row starts from the same lists, boxes and clipboard; "before" tells an untouched
    // clipboard apart from one emptied.
    karvelo::SetControlText(Control::编辑框1, wordListBefore.toStdString());
    karvelo::SetControlText(Control::编辑框2, "a1\r\n");
    karvelo::SetControlText(Control::编辑框3, "seed");
    karvelo::SetControlText(Control::编辑框4, "7");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    Click(button);

    // The clipboard is turned back into GBK to compare bytes.
    QCOMPARE(Bytes(karvelo::EncodeGbk(QGuiApplication::clipboard()->text())), clipboard);
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框1)), wordList);
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框2)), answerList);
    // No button may change the keyword or page-count boxes.
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框3)), QByteArray("seed"));
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框4)), QByteArray("7"));
    // No button leaves a modal window open.
    QVERIFY(!QApplication::activeModalWidget());
}

void MainWindowTest::appendLandsAtTheEndWhereverTheCaretIs_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::newRow("caret at the very start") << 0 << 0;
    QTest::newRow("caret in the middle of the first line") << 2 << 2;
    QTest::newRow("a selection across two lines is kept, not replaced") << 1 << 6;
    QTest::newRow("a selection made backwards") << 6 << 1;
}

void MainWindowTest::appendLandsAtTheEndWhereverTheCaretIs()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    auto* box = Find<QPlainTextEdit>(U(u"编辑框1"));
    Text list;
    // Sixty lines, so the box has something to scroll.
    for (int line = 0; line < 60; ++line)
        list += "line" + std::to_string(line) + "\r\n";
    karvelo::SetControlText(Control::编辑框1, list);
    QTextCursor caret = box->textCursor();
    caret.setPosition(anchor);
    caret.setPosition(position, QTextCursor::KeepAnchor);
    box->setTextCursor(caret);
    // Scrolled to the top, so reaching the bottom below is the append's doing.
    box->verticalScrollBar()->setValue(0);

    karvelo::AppendControlText(Control::编辑框1, "\xCA\xD6\xBB\xFA\r\n");

    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框1)), Bytes(list + "\xCA\xD6\xBB\xFA\r\n"));
    // The selection is dropped, not replaced, and the appended text lands after it.
    QVERIFY(!box->textCursor().hasSelection());
    // characterCount counts a final paragraph separator, so the end of the text is one less.
    QCOMPARE(box->textCursor().position(), box->document()->characterCount() - 1);
    // The box scrolls to show the appended line.
    QCOMPARE(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum());
}

void MainWindowTest::lineBreaksComeBackAsTheyWentIn_data()
{
    QTest::addColumn<QList<QByteArray>>("appended");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("CR LF line ends, as the harvest writes them") << QList<QByteArray>{"a\r\n", "b\r\n"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("a title broken by a bare LF keeps it") << QList<QByteArray>{"one\ntwo\r\n"} << QByteArray("one\ntwo\r\n");
    QTest::newRow("a lone CR stays a lone CR") << QList<QByteArray>{"x\ry"} << QByteArray("x\ry");
    QTest::newRow("CR and LF in two appends join into one CR LF") << QList<QByteArray>{"x\r", "\ny"} << QByteArray("x\r\ny");
    QTest::newRow("empty lines in a row") << QList<QByteArray>{"\r\n\r\n", "\n\r"} << QByteArray("\r\n\r\n\n\r");
    // The lone lead byte at the end reads back as '?'.
    QTest::newRow("a lone GBK lead byte at the end reads as a question mark") << QList<QByteArray>{"ab\xCA"} << QByteArray("ab?");
    QTest::newRow("GBK bytes of every width pass unchanged") << QList<QByteArray>{"\x80\xCA\xD6\xA1\xA1z"} << QByteArray("\x80\xCA\xD6\xA1\xA1z");
    QTest::newRow("GB18030 four-byte characters pass unchanged") << QList<QByteArray>{"\x81\x36\xBE\x34\x94\x39\xFC\x36\r\n"} << QByteArray("\x81\x36\xBE\x34\x94\x39\xFC\x36\r\n");
}

void MainWindowTest::lineBreaksComeBackAsTheyWentIn()
{
    QFETCH(QList<QByteArray>, appended);
    QFETCH(QByteArray, expected);
    karvelo::SetControlText(Control::编辑框1, {});
    // Each part is appended in turn, so a CR and an LF from two appends meet.
    for (const QByteArray& part : appended)
        karvelo::AppendControlText(Control::编辑框1, part.toStdString());
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框1)), expected);
    // The same bytes set in one go must also read back unchanged.
    karvelo::SetControlText(Control::编辑框2, expected.toStdString());
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框2)), expected);
}

void MainWindowTest::linesTypedByThePersonReadBackWithCrLf()
{
    auto* box = Find<QPlainTextEdit>(U(u"编辑框1"));
    box->setFocus();
    TypeThroughInputMethod(box, U(u"手机"));
    // Return in the box reads back as CR LF.
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, QStringLiteral("b"));
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框1)), QByteArray("\xCA\xD6\xBB\xFA\r\nb"));
}

void MainWindowTest::charactersOutsideGbkAreWrittenInGb18030()
{
    karvelo::SetControlText(Control::编辑框3, {});
    TypeThroughInputMethod(Find(U(u"编辑框3")), U(u"a😀é€"));
    // é and € exist in GBK and keep their bytes; the emoji does not, and takes its GB18030 bytes.
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框3)), QByteArray("a\x94\x39\xFC\x36\xA8\xA6\x80"));
}

void MainWindowTest::aCanvasKeepsItsLineWhenRepainted()
{
    auto* canvas = Find<karvelo::CanvasWidget>(U(u"画板1"));
    const auto blueDots = [canvas] {
        const QImage image = canvas->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).blue() > 200 && image.pixelColor(x, y).red() < 100;
        return count;
    };
    // Cleared first, so only this text is counted.
    karvelo::ClearCanvas(Control::画板1);
    karvelo::WriteCanvas(Control::画板1, "\xD2\xD1\xCD\xDA\xBE\xF2" "20" "\xB8\xF6\xB4\xCA");  // 已挖掘20个词
    QCOMPARE(canvas->Shown(), U(u"已挖掘20个词"));
    // More than twenty blue pixels means the text is drawn.
    QVERIFY(blueDots() > 20);
    // The line is kept by the canvas and drawn again on repaint.
    canvas->repaint();
    QVERIFY2(blueDots() > 20, "the line survives a repaint");
    karvelo::ClearCanvas(Control::画板1);
    // Clearing leaves no blue pixel.
    QCOMPARE(blueDots(), 0);
}

void MainWindowTest::aMessageIsAModalBoxWithOneOkAndNoIcon()
{
    QString caption, text;
    // Starting values differ from those expected, so a box never seen fails the checks.
    QMessageBox::Icon icon = QMessageBox::Warning;
    QList<QAbstractButton*> buttons;
    Qt::WindowModality modality = Qt::NonModal;
    WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons();
        modality = box->windowModality();
        box->button(QMessageBox::Ok)->click();
    });
    karvelo::ShowMessage("\xC7\xEB\xCA\xE4\xC8\xEB\xB9\xD8\xBC\xFC\xD7\xD6");  // 请输入关键字
    QCOMPARE(caption, U(u"信息："));
    QCOMPARE(text, U(u"请输入关键字"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(modality, Qt::ApplicationModal);
}

void MainWindowTest::theHelpWindowBlocksTheMainWindowUntilItCloses()
{
    // Starts true and "unset", so a help window that never opens fails the checks below.
    bool clearedWhileOpen = true;
    QString title = QStringLiteral("unset");
    QSize size;
    QRect labelGeometry;
    int labelPixels = 0;
    QStringList paragraphs;
    WhenModalOpens([&](QWidget* modal) {
        QVERIFY(qobject_cast<karvelo::HelpWindow*>(modal));
        title = modal->windowTitle();
        size = modal->size();
        auto* label = modal->findChild<QLabel*>(U(u"透明标签1"));
        QVERIFY(label);
        labelGeometry = label->geometry();
        labelPixels = label->font().pixelSize();
        paragraphs = label->text().split(QStringLiteral("\n\n"));
        // A click on the clear button must not get through while the help is open.
        Click(U(u"按钮3"));
        clearedWhileOpen = karvelo::ReadControlText(Control::编辑框2).empty();
        modal->close();
    });
    // Returns only once the help window has closed.
    Click(U(u"按钮6"));
    QVERIFY(!clearedWhileOpen);
    QCOMPARE(title, QString());
    QCOMPARE(size, QSize(432, 263));
    QCOMPARE(labelGeometry, QRect(8, 8, 400, 248));
    QCOMPARE(labelPixels, 16);
    QCOMPARE(paragraphs.size(), 4);
    // A closed help window is deleted, not kept as a hidden child.
    QVERIFY(window->findChildren<karvelo::HelpWindow*>().isEmpty());

    Click(U(u"按钮3"));
    // With the help gone, the same click clears the answer list.
    QCOMPARE(Bytes(karvelo::ReadControlText(Control::编辑框2)), QByteArray());
}

void MainWindowTest::withoutADisplayTheProgramSaysSoAndFails_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::newRow("no display named at all") << QString() << QString();
    QTest::newRow("the xcb platform asked for without a display") << QStringLiteral("xcb") << QString();
    QTest::newRow("a display named that nobody serves") << QString() << QStringLiteral(":97");
}

void MainWindowTest::withoutADisplayTheProgramSaysSoAndFails()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every display setting is removed, then only the row's own settings are added back.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess program;
    program.setProcessEnvironment(environment);
    // The program's path comes in as a compile-time macro.
    program.start(QString::fromUtf8(KARVELO_PROGRAM), {});
    // Twenty seconds to exit; a program waiting for a display fails here.
    QVERIFY(program.waitForFinished(20000));
    // A normal exit with a nonzero code, not a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY(program.exitCode() != 0);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    // Exactly one line on standard error, and it names karvelo-cli.
    QCOMPARE(errors.count(QLatin1Char('\n')), 1);
    QVERIFY2(errors.contains(QStringLiteral("karvelo-cli")), qPrintable(errors));
}

// The test class is declared in its header, so no moc output is included here.
QTEST_MAIN(MainWindowTest)
