// The workbench's file dialogs: Qt's own, with its columns wide enough for what they show.
#pragma once

#include <QFileDialog>
#include <QString>

namespace karvelo {

// Asks for a file to read (AcceptOpen) or to write (AcceptSave), starting at `start` (a folder, or a
// file whose folder opens with its name filled in). The chosen name filter comes back through
// `chosenFilter` (and picks the first one shown when it names one). Empty when cancelled.
QString AskFileName(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title, const QString& start,
                    const QString& filters, QString* chosenFilter = nullptr, QFileDialog::Options options = {});

}  // namespace karvelo
