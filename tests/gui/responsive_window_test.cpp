// The window while the site keeps it waiting: it paints, it takes a close, and the run ends at once.
#include "tests/gui/responsive_window_test.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/classic/main_window.h"
#include "app/classic/qt_surface.h"
#include "classic/harvest_run.h"
#include "platform/net/cookie_store.h"
#include "surface/window_surface.h"

using karvelo::testsupport::ScopedSiteProxy;
using karvelo::testsupport::SiteServer;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

}  // namespace

void ResponsiveWindowTest::initTestCase()
{
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(cookieFolder.Path()));
    karvelo::ResetCookieStoreForTesting();
}

void ResponsiveWindowTest::theWindowPaintsAndTakesACloseWhileAPageHangs()
{
    // The site never answers: without a window that works meanwhile, the run would hold it for
    // the whole stall time and ignore the close box.
    SiteServer site(R"({"rules": [{"behaviour": "silent"}]})");
    QVERIFY(site.Running());
    ScopedSiteProxy proxy(site);
    karvelo::InitHarvestState();
    karvelo::MainWindow window;
    karvelo::InstallWindowSurface(&window.Surface());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QLineEdit*>(QString::fromUtf16(u"编辑框3"))->setText(QStringLiteral("kw"));
    window.findChild<QLineEdit*>(QString::fromUtf16(u"编辑框4"))->setText(QStringLiteral("1"));

    QWidget* canvas = window.findChild<QWidget*>(QString::fromUtf16(u"画板1"));
    QVERIFY(canvas);
    PaintCounter counter;
    canvas->installEventFilter(&counter);
    int paintsWhileWaiting = -1;
    QTimer::singleShot(800, &window, [canvas] { canvas->update(); });
    QTimer::singleShot(1500, &window, [&] {
        paintsWhileWaiting = counter.paints;
        window.close();
    });

    auto* start = window.findChild<QPushButton*>(QString::fromUtf16(u"开始采集"));
    QVERIFY(start);
    QElapsedTimer clock;
    clock.start();
    start->click();

    QVERIFY2(clock.elapsed() < 10000, "the close ends the run at once, not after the stall time");
    QVERIFY(paintsWhileWaiting > 0);
    QVERIFY(window.IsClosing());
    QCOMPARE(int(site.Requests().size()), 1);
    QVERIFY(!QApplication::activeModalWidget());
    karvelo::InstallWindowSurface(nullptr);
}

QTEST_MAIN(ResponsiveWindowTest)
