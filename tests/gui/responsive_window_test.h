// The window while the site keeps it waiting: the test class, apart so moc reads no control name.
#pragma once

#include <QObject>

#include "tests/support/site_server.h"

class ResponsiveWindowTest : public QObject {
    Q_OBJECT

private:
    karvelo::testsupport::TempFolder cookieFolder;

private slots:
    void initTestCase();
    void theWindowPaintsAndTakesACloseWhileAPageHangs();
};
