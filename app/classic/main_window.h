// The main window: the lists, the keyword and page-count boxes, the buttons and the two canvases.
#pragma once

#include <memory>

#include <QFont>
#include <QWidget>

#include "app/common/look.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace karvelo {

class CanvasWidget;
class QtSurface;
// The controls' names are the layout's; the window needs only the type here.
enum class Control;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // The client area: the outer 474 × 541 less a usual frame.
    static constexpr int clientWidth = 468;
    static constexpr int clientHeight = 507;

    MainWindow();
    ~MainWindow() override;

    // The widget behind a control the harvest reaches; nullptr for MainWindow itself.
    QWidget* ControlWidget(Control control) const;
    QtSurface& Surface();
    // True once the user has closed the window, also while a harvest is still winding down.
    bool IsClosing() const { return closing; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ConnectButtons();
    void OnCreated();
    void OpenHelp();
    // A button of the layout, by its object name.
    QPushButton* Button(const char16_t* name) const;

    std::unique_ptr<QtSurface> surface;
    bool closing = false;

    // The controls the surface reaches after they are built; the rest are found by their names.
    QPlainTextEdit* wordList = nullptr;       // 编辑框1
    QPlainTextEdit* answerList = nullptr;     // 编辑框2
    QLineEdit* keywordBox = nullptr;          // 编辑框3
    QLineEdit* pageCountBox = nullptr;        // 编辑框4
    CanvasWidget* progressCanvas = nullptr;   // 画板1
    CanvasWidget* cookieCanvas = nullptr;     // 画板2
};

}  // namespace karvelo
