// The workbench's 文件 menu.
#include "app/workbench/library/library_menu.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "app/common/qt_text.h"
#include "app/workbench/library/library_session.h"
#include "app/workbench/results/results_fetch_dialog.h"
#include "app/workbench/workbench_window.h"

namespace karvelo {

namespace {


const QString libraryFilter = QString::fromUtf16(u"词库 (*.sqlite *.db);;所有文件 (*)");

void Open(WorkbenchWindow& window, const QString& path, bool create)
{
    if (path.isEmpty())
        return;
    QString problem;
    if (!window.OpenLibrary(path, create, problem))
        QMessageBox::warning(&window, create ? U(u"新建词库") : U(u"打开词库"), problem);
}

void NewLibrary(WorkbenchWindow& window)
{
    const QString folder = QFileInfo(window.LibraryPath()).absolutePath();
    const QString path = QFileDialog::getSaveFileName(&window, U(u"新建词库"), folder + U(u"/词库.sqlite"),
                                                      libraryFilter);
    // An existing file is opened as it is, never emptied: a library keeps its keywords, anything
    // else is refused untouched.
    Open(window, path, true);
}

void FillRecent(QMenu& menu, WorkbenchWindow& window)
{
    menu.clear();
    const QStringList recent = RecentLibraries();
    for (const QString& path : recent) {
        QAction* action = menu.addAction(QDir::toNativeSeparators(path));
        QObject::connect(action, &QAction::triggered, &window, [&window, path] { Open(window, path, false); });
    }
    if (recent.isEmpty())
        menu.addAction(U(u"（无）"))->setEnabled(false);
}

}  // namespace

QMenuBar* BuildLibraryMenu(WorkbenchWindow& window)
{
    auto* bar = new QMenuBar(&window);
    QMenu* file = bar->addMenu(U(u"文件(&F)"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction* newLibrary = file->addAction(U(u"新建词库…"));
    newLibrary->setObjectName(QStringLiteral("newLibrary"));
    QObject::connect(newLibrary, &QAction::triggered, &window, [&window] { NewLibrary(window); });
    QAction* openLibrary = file->addAction(U(u"打开词库…"));
    openLibrary->setObjectName(QStringLiteral("openLibrary"));
    QObject::connect(openLibrary, &QAction::triggered, &window, [&window] {
        const QString folder = QFileInfo(window.LibraryPath()).absolutePath();
        Open(window, QFileDialog::getOpenFileName(&window, U(u"打开词库"), folder, libraryFilter), false);
    });
    QMenu* recent = file->addMenu(U(u"最近的词库"));
    recent->setObjectName(QStringLiteral("recentLibraries"));
    QObject::connect(recent, &QMenu::aboutToShow, &window, [recent, &window] { FillRecent(*recent, window); });
    file->addSeparator();
    QAction* fetchResults = file->addAction(U(u"获取搜索结果…"));
    fetchResults->setObjectName(QStringLiteral("fetchResults"));
    QObject::connect(fetchResults, &QAction::triggered, &window, [&window] { StartResultsFetch(window); });
    return bar;
}

}  // namespace karvelo
