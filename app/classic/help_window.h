// The usage-help window, opened as a dialog from the main window.
#pragma once

#include <QDialog>

namespace karvelo {

class HelpWindow : public QDialog {
    Q_OBJECT

public:
    // The client area: the outer 438 × 297 less the same frame as the main window.
    static constexpr int clientWidth = 432;
    static constexpr int clientHeight = 263;

    explicit HelpWindow(QWidget* parent);
};

}  // namespace karvelo
