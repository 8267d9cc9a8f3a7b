// The main window: the lists, the keyword and page-count boxes, the buttons and the two canvases.
#pragma once

#include <memory>

#include <QFont>
#include <QWidget>

// moc cannot read the control names of the surface headers; it needs nothing from them.
#ifndef Q_MOC_RUN
#include "app/qt_surface.h"
#include "surface/window_surface.h"
#endif

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace karvelo {

class CanvasWidget;

// 宋体 when it is installed, otherwise a CJK font that is, so Chinese never shows as boxes.
QString ChineseFontFamily();
QFont ChineseFont(int pixelSize, bool bold = false);
// The dialog colour every window of the program has as background.
QColor DialogColour();
// Fixed size, a close box but no minimise or maximise box.
void MakeFixedDialogFrame(QWidget& window, int clientWidth, int clientHeight);
// Places a window of the given outer size in the middle of the screen it is on.
void CentreOnScreen(QWidget& window, int outerWidth, int outerHeight);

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
    QtSurface& Surface() { return *surface; }
    // True once the user has closed the window, also while a harvest is still winding down.
    bool IsClosing() const { return closing; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ConnectButtons();
    void OnCreated();
    void OpenHelp();

    std::unique_ptr<QtSurface> surface;
    bool closing = false;

    QLabel* 标签5 = nullptr;
    QLabel* 标签6 = nullptr;
    QPlainTextEdit* 编辑框1 = nullptr;
    QPlainTextEdit* 编辑框2 = nullptr;
    QPushButton* 按钮2 = nullptr;
    QPushButton* 按钮3 = nullptr;
    QPushButton* 按钮1 = nullptr;
    QGroupBox* 分组框1 = nullptr;
    QLabel* 标签3 = nullptr;
    QLineEdit* 编辑框3 = nullptr;
    QLabel* 标签4 = nullptr;
    QLineEdit* 编辑框4 = nullptr;
    QPushButton* 开始采集 = nullptr;
    QLabel* 标签11 = nullptr;
    QLabel* 图片框1 = nullptr;
    QPushButton* 按钮6 = nullptr;
    QPushButton* 按钮5 = nullptr;
    CanvasWidget* 画板1 = nullptr;
    CanvasWidget* 画板2 = nullptr;
    QLabel* 标签2 = nullptr;
};

}  // namespace karvelo
