// The main window's controls, its created-handler and its buttons.
#include "app/classic/main_window.h"

#include <limits>

#include <QApplication>
#include <QFile>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSvgRenderer>

#include "app/classic/canvas_widget.h"
#include "app/classic/help_window.h"
#include "app/classic/qt_surface.h"
#include "app/classic/main_menu.h"
#include "classic/harvest_run.h"
#include "classic/word_list.h"
#include "surface/window_surface.h"

// Resources of a static library are registered by hand.
static void InitResources() { Q_INIT_RESOURCE(karvelo); }

namespace karvelo {

namespace {

// Style 1 of the skin for every window: flat controls framed by a one-pixel line, shaded buttons.
const char* const skinStyleSheet = R"(
QPushButton {
    border: 1px solid rgb(123, 158, 189);
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:0.5 #eef3f8, stop:1 #d3e0ec);
    color: black;
    padding: 0px;
}
QPushButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:0.5 #f3f8fc, stop:1 #e0ebf5);
}
QPushButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d3e0ec, stop:1 #ffffff);
}
QPushButton:focus {
    border: 1px solid rgb(83, 118, 149);
}
QLineEdit, QPlainTextEdit {
    border: 1px solid rgb(123, 158, 189);
    background: white;
    color: black;
    selection-background-color: rgb(51, 153, 255);
    selection-color: white;
}
QGroupBox {
    border: 1px solid rgb(123, 158, 189);
    margin-top: 7px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 8px;
    padding: 0px 2px;
}
QPushButton:disabled {
    border: 1px solid rgb(190, 190, 190);
    background: rgb(232, 232, 232);
    color: rgb(150, 150, 150);
}
QLineEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled {
    border: 1px solid rgb(190, 190, 190);
    background: rgb(238, 238, 238);
    color: rgb(150, 150, 150);
}
QCheckBox:disabled, QLabel:disabled {
    color: rgb(150, 150, 150);
}
QGroupBox:disabled {
    color: rgb(150, 150, 150);
    border-color: rgb(190, 190, 190);
}
)";

const QColor red(255, 0, 0);
const QColor statusBlue(0, 136, 255);

QLabel* MakeLabel(QWidget* parent, const char16_t* name, QRect geometry, const Text& text, const QColor& colour)
{
    auto* label = new QLabel(DecodeGbk(text), parent);
    label->setObjectName(QString::fromUtf16(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QPushButton* PlaceButton(QWidget* parent, const char16_t* name, QRect geometry, const Text& text)
{
    auto* button = new QPushButton(DecodeGbk(text), parent);
    button->setObjectName(QString::fromUtf16(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

QPlainTextEdit* MakeList(QWidget* parent, const char16_t* name, QRect geometry)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromUtf16(name));
    box->setGeometry(geometry);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setMaximumBlockCount(0);
    return box;
}

QLineEdit* MakeLine(QWidget* parent, const char16_t* name, QRect geometry, const Text& text)
{
    auto* box = new QLineEdit(DecodeGbk(text), parent);
    box->setObjectName(QString::fromUtf16(name));
    box->setGeometry(geometry);
    // A line edit stops at 32767 characters by default; the boxes here have no such limit.
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

CanvasWidget* MakeCanvas(QWidget* parent, const char16_t* name, QRect geometry)
{
    auto* canvas = new CanvasWidget(statusBlue, parent);
    canvas->setObjectName(QString::fromUtf16(name));
    canvas->setGeometry(geometry);
    return canvas;
}

QPixmap LogoPicture(QSize size)
{
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/karvelo/logo.svg"));
    QPainter painter(&picture);
    renderer.render(&painter);
    return picture;
}

QIcon WindowIcon()
{
    QIcon icon;
    QSvgRenderer renderer(QStringLiteral(":/karvelo/karvelo.svg"));
    for (int side : {16, 24, 32, 48, 64, 128}) {
        QPixmap picture(side, side);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

// Once, after the first run that saved the word list away from the program: the run has ended by
// then, and the box does not hold the user up either, since it is not modal.
void TellWhereTheWordListWent(MainWindow& window)
{
    static bool told = false;
    const Text moved = WordListFallbackPath();
    const QString path = QFile::decodeName(QByteArray::fromStdString(moved));
    if (told || moved.empty() || window.IsClosing() || !QFile::exists(path))
        return;
    told = true;
    auto* box = new QMessageBox(QMessageBox::Information, DecodeGbk("\xD0\xC5\xCF\xA2\xA3\xBA"),  // 信息：
                                QString::fromUtf16(u"程序所在的文件夹不能保存词表，词表文件保存在：\n") + path,
                                QMessageBox::Ok, &window);
    box->setObjectName(QStringLiteral("WordListMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace


MainWindow::MainWindow() : surface(std::make_unique<QtSurface>(*this))
{
    ::InitResources();
    setObjectName(QStringLiteral("MainWindow"));
    MakeFixedDialogFrame(*this, clientWidth, clientHeight);
    setFont(ChineseFont(12));
    setWindowIcon(WindowIcon());
    BuildControls();
    ConnectButtons();
    CentreOnScreen(*this, 474, 541);
    InstallMainMenu(*this);
    // No input reaches the window before this has run: the event loop starts later.
    OnCreated();
    // The keyword is what a person types first.
    keywordBox->setFocus();
}

QtSurface& MainWindow::Surface() { return *surface; }

MainWindow::~MainWindow()
{
    if (InstalledWindowSurface() == surface.get())
        InstallWindowSurface(nullptr);
}

void MainWindow::BuildControls()
{
    const QFont heading = ChineseFont(16, true);
    MakeLabel(this, u"标签5", {56, 6, 64, 24}, "\xB3\xA4\xCE\xB2\xB4\xCA", red)->setFont(heading);  // 长尾词
    MakeLabel(this, u"标签6", {280, 6, 80, 24}, "\xC6\xA5\xC5\xE4\xCE\xC4\xD5\xC2", red)->setFont(heading);  // 匹配文章

    wordList = MakeList(this, u"编辑框1", {11, 40, 184, 296});
    answerList = MakeList(this, u"编辑框2", {211, 40, 248, 296});

    PlaceButton(this, u"按钮2", {32, 347, 64, 24}, "\xB8\xB4\xD6\xC6");   // 复制
    PlaceButton(this, u"按钮3", {180, 347, 64, 24}, "\xC7\xE5\xBF\xD5");  // 清空
    PlaceButton(this, u"按钮1", {320, 345, 64, 24}, "\xB8\xB4\xD6\xC6");  // 复制

    auto* settings = new QGroupBox(DecodeGbk("\xB2\xC9\xBC\xAF\xC9\xE8\xD6\xC3"), this);  // 采集设置
    settings->setObjectName(QString::fromUtf16(u"分组框1"));
    settings->setGeometry(8, 379, 264, 96);
    // The group box's children are placed relative to the group box.
    MakeLabel(settings, u"标签3", {28, 16, 44, 22}, "\xB9\xD8\xBC\xFC\xD7\xD6", Qt::black);  // 关键字
    keywordBox = MakeLine(settings, u"编辑框3", {11, 41, 61, 24}, {});
    MakeLabel(settings, u"标签4", {100, 15, 52, 24}, "\xB2\xC9\xBC\xAF\xCA\xFD\xC1\xBF", Qt::black);  // 采集数量
    pageCountBox = MakeLine(settings, u"编辑框4", {100, 41, 41, 24}, "5");
    QPushButton* startButton =
        PlaceButton(settings, u"开始采集", {176, 32, 72, 40}, "\xBF\xAA\xCA\xBC\xB2\xC9\xBC\xAF");  // 开始采集
    MakeLabel(settings, u"标签11", {16, 72, 144, 16},
              "\xB2\xC9\xBC\xAF\xCA\xFD\xC1\xBF*10=\xB9\xD8\xBC\xFC\xD7\xD6\xB8\xF6\xCA\xFD",  // 采集数量*10=关键字个数
              red);

    auto* logo = new QLabel(this);
    logo->setObjectName(QString::fromUtf16(u"图片框1"));
    logo->setGeometry(277, 384, 187, 56);
    logo->setPixmap(LogoPicture(logo->size()));

    PlaceButton(this, u"按钮6", {341, 444, 59, 24}, "\xCA\xB9\xD3\xC3\xB0\xEF\xD6\xFA");  // 使用帮助
    PlaceButton(this, u"按钮5", {405, 444, 59, 24}, "\xC3\xE2\xB7\xD1\xC9\xFD\xBC\xB6");  // 免费升级

    progressCanvas = MakeCanvas(this, u"画板1", {16, 486, 104, 16});
    cookieCanvas = MakeCanvas(this, u"画板2", {128, 486, 104, 16});
    // 长尾词来源：百度知道 谷歌 天涯问答等
    MakeLabel(this, u"标签2", {240, 486, 224, 16},
              "\xB3\xA4\xCE\xB2\xB4\xCA\xC0\xB4\xD4\xB4\xA3\xBA\xB0\xD9\xB6\xC8\xD6\xAA\xB5\xC0 \xB9\xC8\xB8\xE8 "
              "\xCC\xEC\xD1\xC4\xCE\xCA\xB4\xF0\xB5\xC8",
              statusBlue);

    // Focus moves through the controls in the order a person fills them in.
    setTabOrder(keywordBox, pageCountBox);
    setTabOrder(pageCountBox, startButton);
}

QPushButton* MainWindow::Button(const char16_t* name) const
{
    return findChild<QPushButton*>(QString::fromUtf16(name));
}

void MainWindow::ConnectButtons()
{
    connect(Button(u"按钮2"), &QPushButton::clicked, this,
            [this] { surface->SetClipboardText(surface->ReadControlText(Control::编辑框1)); });
    connect(Button(u"按钮1"), &QPushButton::clicked, this,
            [this] { surface->SetClipboardText(surface->ReadControlText(Control::编辑框2)); });
    connect(Button(u"按钮3"), &QPushButton::clicked, this, [this] {
        surface->SetControlText(Control::编辑框1, {});
        surface->SetControlText(Control::编辑框2, {});
    });
    connect(Button(u"按钮6"), &QPushButton::clicked, this, [this] { OpenHelp(); });
    connect(Button(u"开始采集"), &QPushButton::clicked, this, [this] {
        RunHarvest();
        TellWhereTheWordListWent(*this);
    });
    // 按钮5 has no handler: clicking it does nothing.
}

void MainWindow::OnCreated()
{
    // The skin, the font and the icon reach every window of the program, the help and message boxes too.
    qApp->setStyleSheet(QString::fromLatin1(skinStyleSheet));
    QApplication::setFont(ChineseFont(12));
    QApplication::setWindowIcon(windowIcon());
    // Karvelo 长尾词采集器v1.0（联系作者：karvelo@example.org）
    surface->SetControlText(Control::MainWindow,
                            "Karvelo \xB3\xA4\xCE\xB2\xB4\xCA\xB2\xC9\xBC\xAF\xC6\xF7v1.0"
                            "\xA3\xA8\xC1\xAA\xCF\xB5\xD7\xF7\xD5\xDF\xA3\xBAkarvelo@example.org\xA3\xA9");
    // Eight lines: "", 欢迎使用本软, "", 更多软件请访问 + our shop, "",
    // 采集数量*10=要采集的长尾词数！！., "", 采集数量输入10代表要采集100个关键词！！
    surface->SetControlText(Control::编辑框2,
                            "\r\n"
                            "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3\xB1\xBE\xC8\xED\r\n"
                            "\r\n"
                            "\xB8\xFC\xB6\xE0\xC8\xED\xBC\xFE\xC7\xEB\xB7\xC3\xCE\xCA http://shop.karvelo.example\r\n"
                            "\r\n"
                            "\xB2\xC9\xBC\xAF\xCA\xFD\xC1\xBF*10=\xD2\xAA\xB2\xC9\xBC\xAF\xB5\xC4\xB3\xA4\xCE\xB2\xB4\xCA"
                            "\xCA\xFD\xA3\xA1\xA3\xA1.\r\n"
                            "\r\n"
                            "\xB2\xC9\xBC\xAF\xCA\xFD\xC1\xBF\xCA\xE4\xC8\xEB"
                            "10\xB4\xFA\xB1\xED\xD2\xAA\xB2\xC9\xBC\xAF"
                            "100\xB8\xF6\xB9\xD8\xBC\xFC\xB4\xCA\xA3\xA1\xA3\xA1");
}

void MainWindow::OpenHelp()
{
    // A new window each time; exec() keeps every other window of the program disabled until it closes.
    HelpWindow help(this);
    help.exec();
}

QWidget* MainWindow::ControlWidget(Control control) const
{
    switch (control) {
    case Control::编辑框1: return wordList;
    case Control::编辑框2: return answerList;
    case Control::编辑框3: return keywordBox;
    case Control::编辑框4: return pageCountBox;
    case Control::画板1: return progressCanvas;
    case Control::画板2: return cookieCanvas;
    case Control::MainWindow: return nullptr;
    }
    return nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A harvest may still be running inside ProcessEvents: it sees IsClosing() and stops,
    // while the controls stay alive until the event loop has returned.
    closing = true;
    hide();
    event->accept();
}

}  // namespace karvelo
