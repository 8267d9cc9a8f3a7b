// The main window's menu bar, offscreen: the classic layout under it, its entries and what they open.
#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#ifndef Q_MOC_RUN
#include "app/classic/about_window.h"
#include "app/classic/help_window.h"
#include "app/classic/main_menu.h"
#include "app/classic/main_window.h"
#include "app/workbench/workbench_window.h"
#include "base/version.h"
#include "tests/support/gbk.h"
#include "tests/support/site_server.h"
#endif

using karvelo::testsupport::Gbk;
using karvelo::testsupport::ReadWholeFile;
using karvelo::testsupport::TempFolder;

namespace {

// Wraps a u"" literal as a QString, so the Chinese names and menu texts reach Qt as UTF-16.
QString U(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

// Each test gets a new main window from init, shown and exposed, and loses it in cleanup, so a
// test can close or destroy the window without touching the next one.
class MainMenuTest : public QObject {
    Q_OBJECT

private:
    // Holds the redirected settings and data folders and the exported list files.
    TempFolder folder;
    std::unique_ptr<karvelo::MainWindow> window;

    // The window's first QMenuBar child.
    QMenuBar* Bar() const { return window->findChild<QMenuBar*>(); }

    // Finds a menu action by its object name.
    QAction* Action(const QString& name) const { return window->findChild<QAction*>(name); }

    // Runs the check on the first modal window that opens after this call, then lets it close.
    void WhenModalOpens(std::function<void(QWidget*)> check)
    {
        // Opening a modal window blocks the trigger that opened it until the window closes, so the
        // check has to run from a timer inside that nested event loop; the timer belongs to the
        // test object.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, check] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Stopped before the check runs, so the check runs once even if it spins the event
            // loop itself; deleteLater because this lambda is still running from the timer's own
            // signal.
            poll->stop();
            poll->deleteLater();
            check(modal);
        });
        // Polls every 10 ms until a modal widget is active.
        poll->start(10);
    }

private slots:
    void initTestCase()
    {
        // User-scope INI settings go to the temporary folder, so no test reads or writes the
        // person's own settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder.Path()));
        // The XDG config and data homes point to the same folder, for anything the program keeps
        // under them.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder.Path()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder.Path()));
    }

    void init()
    {
        window = std::make_unique<karvelo::MainWindow>();
        window->show();
        // Geometry, focus and grabbed pixels are only reliable once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() { window.reset(); }

    void focusStartsInTheKeywordBox()
    {
        // The focus widget only counts in an active window, so the window is activated and waited
        // on first.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(QApplication::focusWidget(), window->findChild<QWidget*>(QStringLiteral("编辑框3")));
    }

    void disabledControlsLookGreyed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a button") << "button";
        QTest::newRow("a text field") << "field";
        QTest::newRow("a text box") << "box";
    }

    void disabledControlsLookGreyed()
    {
        QFETCH(QString, kind);
        QWidget* control = nullptr;
        // Each kind of control is made as a child of the main window, so it is drawn with the
        // window's style.
        if (kind == QLatin1String("button"))
            control = new QPushButton(QStringLiteral("X"), window.get());
        else if (kind == QLatin1String("field"))
            control = new QLineEdit(window.get());
        else
            control = new QPlainTextEdit(window.get());
        control->setGeometry(0, 0, 60, 30);
        control->show();
        // Inside the frame, away from any text: the control's own background.
        const QColor enabled = control->grab().toImage().pixelColor(5, 5);
        control->setEnabled(false);
        const QColor disabled = control->grab().toImage().pixelColor(5, 5);
        // The control is only needed for its two images, so it is removed before the checks.
        delete control;
        QVERIFY2(enabled != disabled, qPrintable(enabled.name()));
        // Disabled must be a grey (red, green and blue equal) darker than 245: #f0f0f0 passes,
        // #f5f5f5 or white fails.
        QVERIFY2(disabled.red() == disabled.green() && disabled.green() == disabled.blue() && disabled.red() < 245,
                 qPrintable(disabled.name()));
    }

    void theClassicControlsKeepTheirPlaceInTheClientArea_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        // Positions relative to the client area, the group box's children relative to the group box.
        QTest::newRow("the word-list heading") << U(u"标签5") << QRect(56, 6, 64, 24);
        QTest::newRow("the word list") << U(u"编辑框1") << QRect(11, 40, 184, 296);
        QTest::newRow("the answer list") << U(u"编辑框2") << QRect(211, 40, 248, 296);
        QTest::newRow("the answer-list copy button") << U(u"按钮1") << QRect(320, 345, 64, 24);
        QTest::newRow("the settings group box") << U(u"分组框1") << QRect(8, 379, 264, 96);
        // Relative to the group box at (8, 379), so in the client area this box sits at (19, 420).
        QTest::newRow("the keyword box inside the group box") << U(u"编辑框3") << QRect(11, 41, 61, 24);
        QTest::newRow("the start button inside the group box") << U(u"开始采集") << QRect(176, 32, 72, 40);
        QTest::newRow("the picture box") << U(u"图片框1") << QRect(277, 384, 187, 56);
        QTest::newRow("the help button") << U(u"按钮6") << QRect(341, 444, 59, 24);
        QTest::newRow("the progress canvas") << U(u"画板1") << QRect(16, 486, 104, 16);
        QTest::newRow("the source line at the bottom right") << U(u"标签2") << QRect(240, 486, 224, 16);
    }

    void theClassicControlsKeepTheirPlaceInTheClientArea()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        // The client area holds the classic layout; the menu bar sits above it.
        QWidget* client = karvelo::ClientArea(*window);
        QVERIFY(client);
        QWidget* control = window->findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        // Geometry is relative to the parent widget, as the data rows give it.
        QCOMPARE(control->geometry(), geometry);
        // On screen, every control sits exactly one menu bar lower than in the classic window.
        const int menuHeight = Bar()->height();
        QVERIFY(menuHeight > 0);
        // The client area starts exactly one menu-bar height down and keeps the classic 468x507.
        QCOMPARE(client->geometry(), QRect(0, menuHeight, 468, 507));
        QPoint classic = geometry.topLeft();
        // Only a group-box parent adds its offset, and only one level of nesting is undone.
        if (auto* group = qobject_cast<QGroupBox*>(control->parentWidget()))
            classic += group->geometry().topLeft();
        // For 编辑框3 that is (11, 41) plus the group box's (8, 379), so (19, 420 + menu height) in
        // window coordinates.
        QCOMPARE(control->mapTo(window.get(), QPoint(0, 0)), classic + QPoint(0, menuHeight));
        QVERIFY(control->isVisible());
    }

    void theMenuBarSitsAboveTheClientArea()
    {
        // The bar spans the full width at the very top.
        QCOMPARE(Bar()->geometry(), QRect(0, 0, 468, Bar()->height()));
        // The window is the client area plus the bar's height and nothing more.
        QCOMPARE(window->size(), QSize(468, 507 + Bar()->height()));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(window->minimumSize(), window->maximumSize());
    }

    void theMenus_data()
    {
        QTest::addColumn<int>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        // Texts include the & mnemonic marker and the ellipsis exactly as shown in the menu.
        QTest::newRow("file: export the lists, quit") << 0 << U(u"文件(&F)") << QStringList{U(u"导出词表…(&E)"), U(u"退出(&X)")};
        QTest::newRow("mining: the workbench") << 1 << U(u"挖掘(&M)") << QStringList{U(u"批量挖掘…(&B)")};
        QTest::newRow("help: usage help and about") << 2 << U(u"帮助(&H)")
                                                    << QStringList{U(u"使用帮助(&U)"), U(u"关于 Karvelo(&A)")};
    }

    void theMenus()
    {
        QFETCH(int, menu);
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        // The menu bar's actions are its three top-level menus, in order.
        const QList<QAction*> menus = Bar()->actions();
        QCOMPARE(menus.size(), 3);
        QCOMPARE(menus[menu]->text(), title);
        QStringList shown;
        // Separators have no text, so they are left out of the comparison.
        for (QAction* entry : menus[menu]->menu()->actions())
            if (!entry->isSeparator())
                shown.append(entry->text());
        QCOMPARE(shown, entries);
    }

    void theWorkbenchOpensOnceAndBlocksNothing()
    {
        Action(QStringLiteral("workbenchAction"))->trigger();
        // The workbench is a child of the main window, so findChild reaches it.
        auto* workbench = window->findChild<karvelo::WorkbenchWindow*>();
        QVERIFY(workbench);
        QVERIFY(workbench->isVisible());
        // A child object, yet a separate top-level window of its own.
        QVERIFY(workbench->isWindow());
        // Nothing modal opens, and the main window stays enabled and usable beside the workbench.
        QVERIFY(!workbench->isModal());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(window->isEnabled());
        // Closing only hides it: the pointer is used again below and one child remains after the
        // second trigger.
        workbench->close();
        Action(QStringLiteral("workbenchAction"))->trigger();
        QCOMPARE(window->findChildren<karvelo::WorkbenchWindow*>().size(), 1);
        // The second trigger shows the same workbench again rather than making a new one.
        QVERIFY(workbench->isVisible());
    }

    void usageHelpOpensTheHelpWindow()
    {
        bool opened = false;
        // Arranged before the trigger, because trigger() only returns after the modal window
        // closes.
        WhenModalOpens([&](QWidget* modal) {
            opened = qobject_cast<karvelo::HelpWindow*>(modal) != nullptr;
            modal->close();
        });
        Action(QStringLiteral("helpAction"))->trigger();
        // Set only when the modal that opened is a HelpWindow.
        QVERIFY(opened);
    }

    void aboutNamesTheVersionAndTheLicences()
    {
        QString text;
        WhenModalOpens([&](QWidget* modal) {
            // The text stays empty if no aboutText box exists, and the checks below then fail.
            if (auto* box = modal->findChild<QPlainTextEdit*>(QStringLiteral("aboutText")))
                text = box->toPlainText();
            modal->close();
        });
        Action(QStringLiteral("aboutAction"))->trigger();
        QVERIFY(text.contains(QString::fromLatin1(karvelo::KarveloVersion)));
        // Each name must appear in the about text, including the LGPL note.
        for (const char* library : {"Qt", "libcurl", "Boost", "libxlsxwriter", "nlohmann-json", "CLI11", "LGPL"})
            QVERIFY2(text.contains(QLatin1String(library)), library);
    }

    void exportingTheListsWritesThemSideBySide_data()
    {
        // Index into the dialog's name filters: 0 picks CSV and 1 picks text.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("expected");
        // The CSV starts with the UTF-8 byte order mark and a header row, ends lines with CR LF,
        // and quotes the answer that holds a comma.
        QTest::newRow("CSV, UTF-8 with a header")
            << 0 << QStringLiteral("lists.csv")
            << QByteArray("\xEF\xBB\xBFkeyword,answer\r\n") + U(u"手机问题1,\"答案, 一\"\r\n手机问题2,答案二\r\n").toUtf8();
        // The text file has no header and no quoting, only a tab between word and answer.
        QTest::newRow("text in GBK, a tab between the columns")
            << 1 << QStringLiteral("lists.txt")
            << QByteArray::fromStdString(Gbk("手机问题1\t答案, 一\r\n手机问题2\t答案二\r\n"));
    }

    void exportingTheListsWritesThemSideBySide()
    {
        QFETCH(int, filter);
        QFETCH(QString, file);
        QFETCH(QByteArray, expected);
        // Lines pair by position: the first word with the first answer; the trailing line breaks
        // add no empty row.
        window->findChild<QPlainTextEdit*>(U(u"编辑框1"))->setPlainText(U(u"手机问题1\n手机问题2\n"));
        window->findChild<QPlainTextEdit*>(U(u"编辑框2"))->setPlainText(U(u"答案, 一\n答案二\n"));
        const QString path = QString::fromStdString(folder.File(file.toStdString()));
        WhenModalOpens([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // Any other modal is closed, leaving no file and failing the comparison.
            if (!dialog) {
                modal->close();
                return;
            }
            // value() gives an empty filter for an index out of range.
            dialog->selectNameFilter(dialog->nameFilters().value(filter));
            // Typed into the name box, as a person would.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name->setText(path);
                // Return in the name box accepts the dialog with the typed path.
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                // With no name box the dialog is rejected, so the test ends instead of waiting on
                // it.
                dialog->reject();
            }
        });
        Action(QStringLiteral("exportListsAction"))->trigger();
        // A missing file reads as empty and fails against the expected bytes.
        QCOMPARE(QByteArray::fromStdString(ReadWholeFile(path.toStdString()).value_or("")), expected);
    }

    void closingTheMainWindowEndsTheProgramAndAWorkbenchRun()
    {
        // Requests to that host are never answered, so the run stays in flight.
        karvelo::testsupport::SiteServer site(R"({"rules": [{"host": "zhidao.baidu.com", "behaviour": "silent"}]})");
        QVERIFY(site.Running());
        // While the proxy lives, the program's requests go to the loopback site.
        karvelo::testsupport::ScopedSiteProxy proxy(site);
        Action(QStringLiteral("workbenchAction"))->trigger();
        auto* workbench = window->findChild<karvelo::WorkbenchWindow*>();
        QVERIFY(workbench);
        workbench->findChild<QPlainTextEdit*>(QStringLiteral("seeds"))->setPlainText(U(u"手机"));
        // Start returns true once the run has begun.
        QVERIFY(workbench->Start());
        // The workbench belongs to the main window, so it does not keep the program alive on its own.
        QVERIFY(workbench->windowHandle());
        // The main window is the workbench's transient parent.
        QCOMPARE(workbench->windowHandle()->transientParent(), window->windowHandle());

        // Closing the main window alone leaves the run going.
        window->close();
        QVERIFY(workbench->IsRunning());
        // What ends the program then ends the run: the request in flight is never answered.
        QElapsedTimer ending;
        ending.start();
        window.reset();
        // Destroying the window must end the run within five seconds even though its request is
        // never answered.
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
    }

    void quitClosesTheWindow()
    {
        Action(QStringLiteral("quitAction"))->trigger();
        QVERIFY(!window->isVisible());
        // Quitting hides the window and marks it as closing.
        QVERIFY(window->IsClosing());
    }
};

// The test class sits in this .cpp file, so its moc output is included at the end.
QTEST_MAIN(MainMenuTest)
#include "main_menu_test.moc"
