// The mining workbench: the settings form, the engine on a thread of its own, the live table.
#include "app/workbench/workbench_window.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "app/common/beside.h"
#include "app/common/qt_text.h"
#include "app/workbench/library/library_menu.h"
#include "app/workbench/library/library_session.h"
#include "app/common/look.h"
#include "app/workbench/mine_report_text.h"
#include "app/workbench/mine_runner.h"
#include "app/workbench/analysis/analysis_panel.h"
#include "app/workbench/analysis/analysis_pipeline.h"
#include "app/workbench/file_dialog.h"
#include "app/workbench/results_view.h"
#include "app/workbench/seeds_loader.h"
#include "app/workbench/workbench_form.h"

namespace karvelo {

namespace {

const QColor statusBlue(0, 136, 255);
const QColor problemRed(204, 0, 0);

// The size a first start gets, cut to the screen; the settings' least height before they scroll.
constexpr int defaultWidth = 1200;
constexpr int defaultHeight = 760;
constexpr int formMinimumHeight = 110;
// Below this the settings start folded away.
constexpr int shortScreenHeight = 700;
// A library file this big (about 100,000 keywords) takes a moment to check.
constexpr qint64 openShownFrom = 32 << 20;

// The parts of the skin the main window's controls do not need: the table, the progress bar, and
// the spin boxes, drawn whole with their arrows (the main window's skin styles disabled ones, which
// would leave their buttons as bare bevels).
const char* const workbenchStyleSheet = R"(
QTableView {
    border: 1px solid rgb(123, 158, 189);
    background: white;
    gridline-color: rgb(214, 224, 234);
    selection-background-color: rgb(51, 153, 255);
    selection-color: white;
}
QProgressBar {
    border: 1px solid rgb(123, 158, 189);
    background: white;
    text-align: center;
}
QProgressBar::chunk {
    background: rgb(0, 136, 255);
}
QAbstractSpinBox {
    border: 1px solid rgb(123, 158, 189);
    background: white;
    padding-right: 16px;
}
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
    subcontrol-origin: border;
    width: 16px;
    border: none;
    border-left: 1px solid rgb(214, 224, 234);
    background: transparent;
}
QAbstractSpinBox::up-button {
    subcontrol-position: top right;
}
QAbstractSpinBox::down-button {
    subcontrol-position: bottom right;
}
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover {
    background: rgb(229, 241, 251);
}
QAbstractSpinBox::up-button:pressed, QAbstractSpinBox::down-button:pressed {
    background: rgb(204, 228, 247);
}
QAbstractSpinBox::up-arrow {
    image: url(:/karvelo/spin-up.svg);
    width: 7px;
    height: 4px;
}
QAbstractSpinBox::down-arrow {
    image: url(:/karvelo/spin-down.svg);
    width: 7px;
    height: 4px;
}
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off {
    image: url(:/karvelo/spin-up-disabled.svg);
}
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off {
    image: url(:/karvelo/spin-down-disabled.svg);
}
)";

}  // namespace

WorkbenchWindow::WorkbenchWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("WorkbenchWindow"));
    setWindowTitle(U(u"批量挖掘 - Karvelo"));
    setFont(ChineseFont(12));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DialogColour());
    setPalette(palette);
    setAutoFillBackground(true);
    setStyleSheet(QString::fromLatin1(workbenchStyleSheet));
    BuildControls();
    ConnectKeys();
    WorkbenchSettings settings;
    const QString seedsFile = form->LoadSettings(settings);
    if (!seedsFile.isEmpty())
        seedsLoader->Restore(seedsFile);
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    // A window saved on a bigger or a lost screen is placed afresh, title bar and all on screen.
    if (geometry.isEmpty() || !restoreGeometry(geometry) || !OnScreen())
        FitOnScreen();
    else if (split->restoreState(settings.value(QStringLiteral("formSplit")).toByteArray()))
        SyncFormToggle();
    UpdateButtons();
    ShowStatus(U(u"就绪：每行一个种子，选好来源后按“开始”或 Enter"), false);
    // A big library is opened once the window is up: its first rows show while its check runs.
    if (QFileInfo(LastLibraryPath()).size() >= openShownFrom)
        QTimer::singleShot(0, this, &WorkbenchWindow::OpenLastLibrary);
    else
        OpenLastLibrary();
    form->SeedsBox()->setFocus();
}

WorkbenchWindow::~WorkbenchWindow()
{
    // Nothing may reach this window any more, whatever the threads still say.
    ++runSerial;
    ++librarySerial;
    loader.reset();
    if (runner)
        EndRunNow(false);
    SaveSettings();
}

void WorkbenchWindow::BuildControls()
{
    form = new WorkbenchForm(this);
    seedsLoader = new SeedsLoader(form->SeedsBox(), this);
    results = new ResultsView(this);
    startButton = MakeButton(U(u"开始"), QStringLiteral("start"), this);
    stopButton = MakeButton(U(u"停止"), QStringLiteral("stop"), this);
    exportButton = MakeButton(U(u"导出…"), QStringLiteral("export"), this);
    for (QPushButton* button : {startButton, stopButton, exportButton})
        button->setMinimumSize(72, 28);
    freshOnlyBox = new QCheckBox(U(u"只看本次"), this);
    freshOnlyBox->setObjectName(QStringLiteral("freshOnly"));
    connect(freshOnlyBox, &QCheckBox::toggled, results, &ResultsView::SetFreshOnly);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progress"));
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    statusLine = new QLabel(this);
    statusLine->setObjectName(QStringLiteral("status"));
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problemsBox = new QPlainTextEdit(this);
    problemsBox->setObjectName(QStringLiteral("problems"));
    problemsBox->setReadOnly(true);
    problemsBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    formToggle = new QToolButton(this);
    formToggle->setObjectName(QStringLiteral("formToggle"));
    formToggle->setCheckable(true);
    formToggle->setChecked(true);
    formToggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(formToggle, &QToolButton::toggled, this, &WorkbenchWindow::ShowForm);

    auto* controlsRow = new QHBoxLayout;
    controlsRow->addWidget(formToggle);
    controlsRow->addWidget(startButton);
    controlsRow->addWidget(stopButton);
    controlsRow->addWidget(progressBar, 1);
    controlsRow->addWidget(freshOnlyBox);
    controlsRow->addWidget(exportButton);

    // The results and the run's problems share one place, so the problems never push the table
    // off a laptop's screen; the tab's title counts them.
    resultTabs = new QTabWidget(this);
    resultTabs->setObjectName(QStringLiteral("resultTabs"));
    resultTabs->setDocumentMode(true);
    resultTabs->addTab(results, U(u"关键词"));
    resultTabs->addTab(problemsBox, U(u"问题"));
    auto* sideBySide = new QSplitter(Qt::Horizontal, this);
    sideBySide->setObjectName(QStringLiteral("resultsSplit"));
    sideBySide->setChildrenCollapsible(false);
    sideBySide->addWidget(resultTabs);
    sideBySide->addWidget(new AnalysisPanel(results->Analysis(), sideBySide));
    sideBySide->setStretchFactor(0, 3);
    sideBySide->setStretchFactor(1, 1);

    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addLayout(controlsRow);
    lowerLayout->addWidget(statusLine);
    lowerLayout->addWidget(sideBySide, 1);

    // The settings scroll rather than hold the window taller than a laptop's screen, and fold away
    // (the button, or the splitter's handle) to give the results the room.
    formArea = new QScrollArea(this);
    formArea->setObjectName(QStringLiteral("formArea"));
    formArea->setWidget(form);
    formArea->setWidgetResizable(true);
    formArea->setFrameShape(QFrame::NoFrame);
    formArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formArea->setMinimumHeight(formMinimumHeight);
    split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("formSplit"));
    split->addWidget(formArea);
    split->addWidget(lower);
    split->setCollapsible(0, true);
    split->setCollapsible(1, false);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    connect(split, &QSplitter::splitterMoved, this, [this] { SyncFormToggle(); });
    split->setSizes({form->sizeHint().height(), lower->sizeHint().height()});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setMenuBar(BuildLibraryMenu(*this));
    layout->addWidget(split, 1);
    SyncFormToggle();

    // Focus follows the order a person fills the window in, then the results.
    QList<QWidget*> order = form->FocusOrder();
    order += {formToggle, startButton, stopButton, exportButton, results->FilterBox(), results->Table(), problemsBox};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(form, &WorkbenchForm::loadSeedsClicked, this, [this] { LoadSeedsFromFile(); });
    connect(startButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(stopButton, &QPushButton::clicked, this, [this] { Stop(); });
    connect(exportButton, &QPushButton::clicked, results, &ResultsView::ChooseExport);
    connect(results, &ResultsView::status, this, &WorkbenchWindow::ShowStatus);
    connect(results, &ResultsView::totalChanged, this, [this](long total) {
        if (!std::exchange(endTotalPending, false) || runner || !lastReport)
            return;
        ShowRunEnd(*lastReport, total);
    });
    connect(seedsLoader, &SeedsLoader::status, this, &WorkbenchWindow::ShowStatus);
    connect(seedsLoader, &SeedsLoader::busyChanged, this, &WorkbenchWindow::UpdateButtons);
}

void WorkbenchWindow::ShowForm(bool shown)
{
    // Folded away, the settings are hidden, so Tab does not wander into controls out of sight.
    formArea->setVisible(shown);
    const QList<int> sizes = split->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (shown && total > 0) {
        // The form's own height when there is room, else what leaves the results their share.
        const int wanted = std::min(form->sizeHint().height(), std::max(formMinimumHeight, total / 2));
        split->setSizes({wanted, std::max(1, total - wanted)});
    } else if (shown) {
        // Not laid out yet: the splitter keeps these and gives what the window adds to the results.
        split->setSizes({form->sizeHint().height(), split->widget(1)->sizeHint().height()});
    }
    SyncFormToggle();
}

void WorkbenchWindow::SyncFormToggle()
{
    // Dragged shut by the splitter's handle counts as folded too.
    const QList<int> sizes = split->sizes();
    const bool shown = !formArea->isHidden() && !(sizes.value(0) == 0 && sizes.value(1) > 0);
    if (!shown)
        formArea->hide();
    const QSignalBlocker quiet(formToggle);
    formToggle->setChecked(shown);
    formToggle->setText(shown ? U(u"收起设置 ▲") : U(u"展开设置 ▼"));
    formToggle->setToolTip(shown ? U(u"收起设置，让结果表格更高") : U(u"显示种子、来源和挖掘设置"));
}

void WorkbenchWindow::FitOnScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Room for a window manager's title bar and borders, which the available area does not leave out.
    constexpr int frameAllowance = 40;
    const int width = std::min(defaultWidth, area.width() - 16);
    const int height = std::min(defaultHeight, area.height() - frameAllowance);
    resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
    CentreOnScreen(*this, this->width() + 8, this->height() + frameAllowance);
    // A short screen (800×600) gets the results first; the settings are one click away.
    if (area.height() < shortScreenHeight)
        ShowForm(false);
}

bool WorkbenchWindow::OnScreen() const
{
    const QRect frame = frameGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(frame.topLeft() + QPoint(frame.width() / 2, 8)) &&
            frame.height() <= screen->availableGeometry().height() + 8)
            return true;
    return false;
}

void WorkbenchWindow::ConnectKeys()
{
    // Ctrl+Enter starts from anywhere, the seeds box too, where Enter begins a new line.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] { Start(); });
    }
    // Ctrl+S exports and Esc stops, so the whole window can be worked from the keyboard.
    auto* exportShortcut = new QShortcut(QKeySequence::Save, this);
    connect(exportShortcut, &QShortcut::activated, results, &ResultsView::ChooseExport);
    auto* stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stopShortcut, &QShortcut::activated, this, [this] { Stop(); });
    startButton->setToolTip(U(u"Enter 或 Ctrl+Enter"));
    stopButton->setToolTip(QStringLiteral("Esc"));
    exportButton->setToolTip(QStringLiteral("Ctrl+S"));
}

void WorkbenchWindow::SaveSettings() const
{
    WorkbenchSettings settings;
    form->SaveSettings(settings);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("formSplit"), split->saveState());
    settings.sync();
}

MinedTableModel& WorkbenchWindow::Model()
{
    return results->Model();
}

std::optional<MineOptions> WorkbenchWindow::Options(QString& problem) const
{
    return form->Options(problem);
}

std::vector<MinedRow> WorkbenchWindow::ShownRows() const
{
    return results->ShownRows();
}

QString WorkbenchWindow::SelectedRowsText() const
{
    return results->SelectedRowsText();
}

bool WorkbenchWindow::Export(const QString& path, ExportFormat format, QString& error)
{
    return results->Export(path, format, error);
}

void WorkbenchWindow::ShowStatus(const QString& text, bool problem)
{
    statusLine->setText(text);
    statusLine->setToolTip(QString());
    QPalette palette = statusLine->palette();
    palette.setColor(QPalette::WindowText, problem ? problemRed : statusBlue);
    statusLine->setPalette(palette);
}

void WorkbenchWindow::UpdateButtons()
{
    const bool running = runner != nullptr;
    // The title tells a run apart in the task bar, and to scripts that drive the window.
    const QString library = libraryPath.isEmpty() ? U(u"（没有词库）") : QDir::toNativeSeparators(libraryPath);
    setWindowTitle((running ? U(u"批量挖掘（挖掘中） - %1 - Karvelo") : U(u"批量挖掘 - %1 - Karvelo")).arg(library));
    startButton->setEnabled(!running && !seedsLoader->IsBusy());
    stopButton->setEnabled((running && !stopAsked) || seedsLoader->IsBusy());
    form->SetRunning(running || seedsLoader->IsBusy());
}

void WorkbenchWindow::Beside(const std::function<void()>& work)
{
    // A window not shown yet has nothing to paint, and its own events are not all ready to run.
    if (!isVisible()) {
        work();
        return;
    }
    WaitBeside(work);
    // Closed meanwhile: closed now, once what it waited for is done.
    if (std::exchange(closeAsked, false))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void WorkbenchWindow::closeEvent(QCloseEvent* event)
{
    // A library being opened or a run being begun is waited for (a moment at most), then closed.
    if (starting) {
        closeAsked = true;
        event->ignore();
        return;
    }
    // Stopped as 停止 does; what the engine found stays.
    if (runner)
        EndRunNow(true);
    SaveSettings();
    event->accept();
}

void WorkbenchWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter in a settings field starts, as the default button of a dialog would; the seeds box
    // keeps Enter for new lines, and the table and filter keep theirs.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* focus = focusWidget();
    if (enter && event->modifiers() == Qt::NoModifier && focus != results->Table() && focus != results->FilterBox() &&
        focus != problemsBox) {
        Start();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkbenchWindow::LoadSeedsFromFile()
{
    const QString path = AskFileName(this, QFileDialog::AcceptOpen, U(u"载入种子"), QString(),
                                     U(u"文本文件 (*.txt *.doc *.csv);;所有文件 (*)"));
    if (!path.isEmpty())
        seedsLoader->Load(path);
}

}  // namespace karvelo
