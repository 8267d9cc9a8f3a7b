// The workbench's file dialogs.
#include "app/workbench/file_dialog.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

namespace karvelo {

namespace {

// The detail view's columns take the width of what they hold ("31.2 KiB", dates): at the
// workbench's font their fixed widths cut the sizes short.
void FitColumns(QFileDialog& dialog)
{
    // Looks up the detail view by the object name "treeView"; when the dialog has no child of that
    // name, nothing is resized.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view)
        return;
    // Starts at column 1, so the name column keeps its width and only the columns after it are
    // fitted to their contents.
    const auto fit = [view] {
        for (int column = 1; column < view->header()->count(); ++column)
            view->resizeColumnToContents(column);
    };
    // The file system model fills a folder in after the dialog shows, so the fit runs again each
    // time a folder finishes loading; the view is the connection's context, so the connection ends
    // with the view.
    if (auto* files = qobject_cast<QFileSystemModel*>(view->model()))
        QObject::connect(files, &QFileSystemModel::directoryLoaded, view, fit);
    // Fits at once too, for whatever is already loaded.
    fit();
}

}  // namespace

QString AskFileName(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title, const QString& start,
                    const QString& filters, QString* chosenFilter, QFileDialog::Options options)
{
    QFileDialog dialog(parent, title, QString(), filters);
    dialog.setObjectName(QStringLiteral("fileDialog"));
    dialog.setOptions(options);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QFileInfo startInfo(start);
    // An empty start leaves the dialog in its own default folder.
    if (start.isEmpty()) {
    } else if (startInfo.isDir()) {
        dialog.setDirectory(start);
    } else {
        dialog.setDirectory(startInfo.absolutePath());
        // When saving, the name is filled in even though the file does not exist yet; when
        // opening, only an existing file is preselected.
        if (mode == QFileDialog::AcceptSave || startInfo.exists())
            dialog.selectFile(startInfo.fileName());
    }
    if (chosenFilter && !chosenFilter->isEmpty())
        dialog.selectNameFilter(*chosenFilter);
    FitColumns(dialog);
    // A cancel, or an accept with nothing selected, gives an empty string and leaves
    // `chosenFilter` as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

}  // namespace karvelo
