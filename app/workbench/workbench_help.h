// The workbench's own help: what each part of the window does, its keys, and where things are kept.
#pragma once

class QDialog;
class QWidget;

namespace karvelo {

// Opens the help beside the workbench (not modal, so the window can be used while reading); a
// second call brings the one already open to the front.
QDialog* ShowWorkbenchHelp(QWidget* workbench);

}  // namespace karvelo
