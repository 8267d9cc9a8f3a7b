// The workbench's 文件 and 帮助 menus.
#include "app/workbench/library/library_menu.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "app/common/qt_text.h"
#include "app/workbench/file_dialog.h"
#include "app/workbench/library/library_session.h"
#include "app/workbench/problem_text.h"
#include "app/workbench/workbench_help.h"
#include "app/workbench/results/results_fetch_dialog.h"
#include "app/workbench/workbench_window.h"

namespace karvelo {

namespace {


// The name filters shared by the open and new dialogs: libraries by their two extensions first,
// then every file.
const QString libraryFilter = QString::fromUtf16(u"词库 (*.sqlite *.db);;所有文件 (*)");

// Opens through the window, making the file when `create` is set. An empty path, as a cancelled
// dialog gives, does nothing. A failure shows the window's summary and detail in a box titled
// after the action that was asked for.
void Open(WorkbenchWindow& window, const QString& path, bool create)
{
    if (path.isEmpty())
        return;
    ProblemText problem;
    if (!window.OpenLibrary(path, create, problem.summary, &problem.detail))
        ShowProblemBox(&window, create ? U(u"新建词库") : U(u"打开词库"), problem);
}

// Moves an existing file (and its journals) aside under a name of its own; false, with the reason.
bool MoveAside(const QString& path, QString& moved, QString& problem)
{
    const QFileInfo file(path);
    // Seconds in the stamp keep two moves made in the same minute from taking the same name.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The marker and stamp go between the base name and the suffix, so the moved file keeps its
    // extension; a file with no suffix gets no trailing dot.
    moved = file.dir().filePath(file.completeBaseName() + U(u"-旧-") + stamp +
                                (file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix()));
    // If the main file cannot be renamed, nothing on disk has changed, and the caller stops
    // without creating anything.
    if (!QFile::rename(path, moved)) {
        problem = U(u"无法把 %1 改名为 %2（文件夹只读或没有权限）。没有新建词库，原文件保持原样。")
                      .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(moved));
        return false;
    }
    // Each journal that exists follows the file under the same new name, so none is left beside
    // the new empty library. These renames are not checked.
    for (const QString& journal : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        if (QFileInfo::exists(path + journal))
            QFile::rename(path + journal, moved + journal);
    return true;
}

void NewLibrary(WorkbenchWindow& window)
{
    // A run writes to the open library: no file is moved aside under it.
    if (window.IsRunning()) {
        ShowProblemBox(&window, U(u"新建词库"), {U(u"挖掘进行中，结束后才能新建或换词库。"), QString()});
        return;
    }
    // The save dialog starts in the open library's folder with a default file name proposed.
    const QString folder = QFileInfo(window.LibraryPath()).absolutePath();
    // The dialog's own "replace?" would not say what replacing does; the question below does.
    const QString path = AskFileName(&window, QFileDialog::AcceptSave, U(u"新建词库"), folder + U(u"/词库.sqlite"),
                                     libraryFilter, nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    // Overwrite confirmation is turned off in the dialog, so an existing file is asked about here
    // instead.
    if (QFileInfo::exists(path)) {
        QMessageBox ask(QMessageBox::Question, U(u"新建词库"),
                        U(u"%1 已经存在。\n\n“新建空词库”：原文件改名留作备份（名字里加“旧”和时间），"
                          u"再在原处新建一个空词库。\n“打开原文件”：不新建，打开这个文件，其中的关键词都保留。")
                            .arg(QDir::toNativeSeparators(path)),
                        QMessageBox::NoButton, &window);
        QPushButton* fresh = ask.addButton(U(u"新建空词库"), QMessageBox::AcceptRole);
        QPushButton* keep = ask.addButton(U(u"打开原文件"), QMessageBox::AcceptRole);
        QPushButton* cancel = ask.addButton(U(u"取消"), QMessageBox::RejectRole);
        fresh->setObjectName(QStringLiteral("replaceLibrary"));
        keep->setObjectName(QStringLiteral("keepLibrary"));
        // The default is opening the file as it is, the choice that changes nothing on disk;
        // Escape cancels.
        ask.setDefaultButton(keep);
        ask.setEscapeButton(cancel);
        ask.exec();
        if (ask.clickedButton() == keep) {
            Open(window, path, false);
            return;
        }
        // Anything other than the two choices, the cancel button or closing the box, ends here
        // with nothing done.
        if (ask.clickedButton() != fresh)
            return;
        QString moved;
        QString problem;
        if (!MoveAside(path, moved, problem)) {
            ShowProblemBox(&window, U(u"新建词库"), {problem, QString()});
            return;
        }
    }
    // Reached for a path that did not exist, or once the old file has been moved aside; either way
    // the file is created empty.
    Open(window, path, true);
}

// Rebuilt every time the submenu is about to show, so it lists what `RecentLibraries` returns at
// that moment. Each action captures its own path by value.
void FillRecent(QMenu& menu, WorkbenchWindow& window)
{
    menu.clear();
    const QStringList recent = RecentLibraries();
    for (const QString& path : recent) {
        QAction* action = menu.addAction(QDir::toNativeSeparators(path));
        QObject::connect(action, &QAction::triggered, &window, [&window, path] { Open(window, path, false); });
    }
    // A disabled entry keeps an empty submenu from looking broken.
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
        // A cancelled dialog returns an empty path, which `Open` ignores.
        const QString folder = QFileInfo(window.LibraryPath()).absolutePath();
        Open(window, AskFileName(&window, QFileDialog::AcceptOpen, U(u"打开词库"), folder, libraryFilter), false);
    });
    QMenu* recent = file->addMenu(U(u"最近的词库"));
    recent->setObjectName(QStringLiteral("recentLibraries"));
    // The recent list is filled lazily, on each opening of the submenu, not once at build time.
    QObject::connect(recent, &QMenu::aboutToShow, &window, [recent, &window] { FillRecent(*recent, window); });
    file->addSeparator();
    QAction* fetchResults = file->addAction(U(u"获取搜索结果…"));
    fetchResults->setObjectName(QStringLiteral("fetchResults"));
    QObject::connect(fetchResults, &QAction::triggered, &window, [&window] { StartResultsFetch(window); });

    // The workbench's own help; the main window's 使用帮助 tells about the classic window.
    QMenu* help = bar->addMenu(U(u"帮助(&H)"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* usage = help->addAction(U(u"批量挖掘帮助(&U)"));
    usage->setObjectName(QStringLiteral("workbenchHelpAction"));
    // The standard help key opens this help.
    usage->setShortcut(QKeySequence::HelpContents);
    usage->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the window keeps its shortcut working while the menu is closed;
    // `WindowShortcut` limits it to this window.
    window.addAction(usage);
    QObject::connect(usage, &QAction::triggered, &window, [&window] { ShowWorkbenchHelp(&window); });
    return bar;
}

}  // namespace karvelo
