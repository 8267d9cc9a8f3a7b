// The main window's menu bar and what its entries do.
#include "app/classic/main_menu.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/common/qt_text.h"
#include "app/classic/about_window.h"
#include "app/common/export.h"
#include "app/classic/main_window.h"
#include "app/workbench/workbench_window.h"

namespace karvelo {

namespace {

// Key of the window property where InstallMainMenu stores the client widget and ClientArea reads
// it back.
const char* const clientAreaProperty = "karveloClientArea";


// A missing box gives an empty list. "\r\n" is folded to "\n" before the split so no line keeps a
// trailing "\r". An empty box still gives one empty string.
QStringList ListLines(MainWindow& window, const char16_t* name)
{
    auto* box = window.findChild<QPlainTextEdit*>(U(name));
    if (!box)
        return {};
    QString text = box->toPlainText();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.split(QLatin1Char('\n'));
}

// `chosen` starts as the CSV filter so the dialog preselects it, and getSaveFileName writes back
// the filter actually picked.
void ExportLists(MainWindow& window)
{
    const QString csvFilter = U(u"CSV 文件 (*.csv)");
    const QString gbkFilter = U(u"文本文件 GBK (*.txt)");
    const QString utf8Filter = U(u"文本文件 UTF-8 (*.txt)");
    QString chosen = csvFilter;
    QString path = QFileDialog::getSaveFileName(&window, U(u"导出词表"), QDir::home().filePath(QStringLiteral("karvelo.csv")),
                                                csvFilter + QStringLiteral(";;") + gbkFilter + QStringLiteral(";;") + utf8Filter,
                                                &chosen);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // SavedFormat may still override this and may add a suffix to `path`. For example, "words"
    // with the GBK filter is saved as "words.txt" in GBK, and "words.xlsx" becomes a workbook
    // whatever filter was picked.
    ExportFormat filter = ExportFormat::csv;
    if (chosen == gbkFilter)
        filter = ExportFormat::txtGbk;
    else if (chosen == utf8Filter)
        filter = ExportFormat::txtUtf8;
    const ExportFormat format = SavedFormat(path, filter);
    QString error;
    // Both boxes are read line by line. Pairing and dropping of empty lines happen in
    // ExportClassicLists.
    if (!ExportClassicLists(path, format, ListLines(window, u"编辑框1"), ListLines(window, u"编辑框2"), error))
        QMessageBox::warning(&window, U(u"导出词表"), U(u"无法写入 %1：%2").arg(QDir::toNativeSeparators(path), error));
}

// Only direct children are searched, so a workbench owned by some other widget is not reused.
void OpenWorkbench(MainWindow& window)
{
    // One workbench: a second click brings the open one to the front, with its results.
    auto* workbench = window.findChild<WorkbenchWindow*>(QString(), Qt::FindDirectChildrenOnly);
    // Parented to the window, so the next search finds it and it is destroyed with the window.
    if (!workbench)
        workbench = new WorkbenchWindow(&window);
    workbench->show();
    workbench->raise();
    workbench->activateWindow();
}

}  // namespace

// Null until InstallMainMenu has stored the property, because an absent property converts to a
// null pointer.
QWidget* ClientArea(MainWindow& window)
{
    return window.property(clientAreaProperty).value<QWidget*>();
}

QMenuBar* InstallMainMenu(MainWindow& window)
{
    // The client area bears the window's name: the classic positions are given relative to it.
    auto* client = new QWidget(&window);
    // The window's object name is copied onto the client.
    client->setObjectName(window.objectName());
    // The list is taken before any reparenting, so moving controls does not change what the loop
    // walks. The client itself and any top-level child such as a dialog are skipped.
    const QList<QWidget*> controls = window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls) {
        if (control == client || control->isWindow())
            continue;
        // setParent hides a widget, so each control is shown again. Its old coordinates now count
        // from the client's corner, which sits just below the menu.
        const QRect geometry = control->geometry();
        control->setParent(client);
        control->setGeometry(geometry);
        control->show();
    }
    // The tab order was set among the controls before they moved; a reparent keeps it.

    auto* bar = new QMenuBar(&window);
    bar->setObjectName(QStringLiteral("menuBar"));
    // A desktop-wide menu would take the bar out of the window and change its height.
    bar->setNativeMenuBar(false);

    QMenu* file = bar->addMenu(U(u"文件(&F)"));
    QAction* exportLists = file->addAction(U(u"导出词表…(&E)"));
    exportLists->setObjectName(QStringLiteral("exportListsAction"));
    // Each lambda holds the window by reference. Passing the window as context disconnects the
    // lambdas when it is destroyed.
    QObject::connect(exportLists, &QAction::triggered, &window, [&window] { ExportLists(window); });
    file->addSeparator();
    QAction* quit = file->addAction(U(u"退出(&X)"));
    quit->setObjectName(QStringLiteral("quitAction"));
    QObject::connect(quit, &QAction::triggered, &window, [&window] { window.close(); });

    QMenu* mine = bar->addMenu(U(u"挖掘(&M)"));
    QAction* workbench = mine->addAction(U(u"批量挖掘…(&B)"));
    workbench->setObjectName(QStringLiteral("workbenchAction"));
    QObject::connect(workbench, &QAction::triggered, &window, [&window] { OpenWorkbench(window); });

    QMenu* help = bar->addMenu(U(u"帮助(&H)"));
    QAction* usage = help->addAction(U(u"使用帮助(&U)"));
    usage->setObjectName(QStringLiteral("helpAction"));
    // If no such button exists, the entry does nothing.
    QObject::connect(usage, &QAction::triggered, &window, [&window] {
        // Exactly what 按钮6 does.
        if (auto* button = window.findChild<QPushButton*>(U(u"按钮6")))
            button->click();
    });
    QAction* about = help->addAction(U(u"关于 Karvelo(&A)"));
    about->setObjectName(QStringLiteral("aboutAction"));
    // A fresh modal box on the stack each time, destroyed when exec returns.
    QObject::connect(about, &QAction::triggered, &window, [&window] {
        AboutWindow box(&window);
        box.exec();
    });

    // For example, a menu 22 high gives a bar of 468 × 22 at the top, the client of 468 × 507 at y
    // 22, and a fixed window of 468 × 529.
    const int menuHeight = bar->sizeHint().height();
    const int width = MainWindow::clientWidth;
    const int height = MainWindow::clientHeight;
    bar->setGeometry(0, 0, width, menuHeight);
    client->setGeometry(0, menuHeight, width, height);
    window.setFixedSize(width, height + menuHeight);
    // Stored only after the geometry is final, for ClientArea to read.
    window.setProperty(clientAreaProperty, QVariant::fromValue<QWidget*>(client));
    // The outer size grows by the menu, so the window is centred again.
    CentreOnScreen(window, 474, 541 + menuHeight);
    return bar;
}

}  // namespace karvelo
