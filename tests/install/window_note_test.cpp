// Where the window says the word list went: in the usage help, and in one note after the first run
// that saved it. Run as it is (beside the program: nothing is said) and, by install_test.py, copied
// into a folder the user may not write, with KARVELO_EXPECTED_WORD_LIST naming where the list goes
// and KARVELO_SITE_PROXY the loopback site it started, which that user may not be able to start.
#include <cstdio>
#include <optional>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

// moc cannot read the control names of the surface headers; it needs nothing from them.
#ifndef Q_MOC_RUN
#include "app/classic/help_window.h"
#include "app/classic/main_window.h"
#include "app/classic/qt_surface.h"
#include "surface/window_surface.h"
#include "classic/harvest_run.h"
#include "classic/word_list.h"
#include "platform/net/cookie_store.h"
#include "tests/support/site_server.h"
#endif

using karvelo::Control;
using karvelo::testsupport::ScopedEnv;
using karvelo::testsupport::ScopedSiteProxy;
using karvelo::testsupport::SiteServer;
using karvelo::testsupport::TempFolder;

class WindowNoteTest : public QObject {
    Q_OBJECT

private:
    TempFolder cookieFolder;
    QString expected;

    QList<QMessageBox*> Notes(const QWidget& window) const
    {
        return window.findChildren<QMessageBox*>(QStringLiteral("WordListMessage"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!cookieFolder.Path().empty());
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(cookieFolder.Path()));
        expected = qEnvironmentVariable("KARVELO_EXPECTED_WORD_LIST");
    }

    void cleanup() { std::remove(karvelo::WordListPath().c_str()); }

    void theWordListGoesWhereExpected()
    {
        QCOMPARE(QFile::decodeName(QByteArray::fromStdString(karvelo::WordListFallbackPath())), expected);
    }

    void theHelpShowsWhereTheWordListIsOnlyWhenItIsNotBesideTheProgram()
    {
        karvelo::HelpWindow help(nullptr);
        auto* path = help.findChild<QLineEdit*>(QStringLiteral("WordListPath"));
        if (expected.isEmpty()) {
            QVERIFY(!path);
            QCOMPARE(help.size(), QSize(karvelo::HelpWindow::clientWidth, karvelo::HelpWindow::clientHeight));
            return;
        }
        QVERIFY(path);
        QCOMPARE(path->text(), expected);
        QVERIFY(path->isReadOnly());
        auto* note = help.findChild<QLabel*>(QStringLiteral("WordListNote"));
        QVERIFY(note);
        // Both inside the dialog, below the usual text rather than over it.
        for (QWidget* widget : {static_cast<QWidget*>(note), static_cast<QWidget*>(path)}) {
            QVERIFY(help.rect().contains(widget->geometry()));
            QVERIFY(widget->geometry().top() >= karvelo::HelpWindow::clientHeight);
        }
    }

    void theFirstRunThatSavesSaysWhereOnceWithoutStoppingAnything()
    {
        std::optional<SiteServer> site;
        std::optional<ScopedSiteProxy> proxy;
        std::optional<ScopedEnv> givenProxy;
        if (const QByteArray given = qgetenv("KARVELO_SITE_PROXY"); !given.isEmpty()) {
            givenProxy.emplace("http_proxy", given.toStdString());
        } else {
            site.emplace();
            QVERIFY(site->Running());
            proxy.emplace(*site);
        }
        karvelo::ResetCookieStoreForTesting();
        karvelo::InitHarvestState();
        karvelo::MainWindow window;
        karvelo::InstallWindowSurface(&window.Surface());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* start = window.findChild<QPushButton*>(QString::fromUtf16(u"开始采集"));
        QVERIFY(start);
        karvelo::SetControlText(Control::编辑框3, "abc");
        karvelo::SetControlText(Control::编辑框4, "1");

        start->click();
        const QList<QMessageBox*> notes = Notes(window);
        QVERIFY(QFile::exists(QFile::decodeName(QByteArray::fromStdString(karvelo::WordListPath()))));
        if (expected.isEmpty()) {
            QVERIFY(notes.isEmpty());
        } else {
            QCOMPARE(notes.size(), 1);
            QVERIFY(notes.front()->isVisible());
            QCOMPARE(notes.front()->windowModality(), Qt::NonModal);
            QVERIFY2(notes.front()->text().contains(expected), qPrintable(notes.front()->text()));
            notes.front()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(Notes(window).isEmpty());
        }

        start->click();
        QVERIFY2(Notes(window).isEmpty(), "said once only");

        karvelo::InstallWindowSurface(nullptr);
        karvelo::ReleaseHarvestState();
        karvelo::ResetCookieStoreForTesting();
    }
};

QTEST_MAIN(WindowNoteTest)
#include "window_note_test.moc"
