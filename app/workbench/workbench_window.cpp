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
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "app/workbench/library/library_menu.h"
#include "app/workbench/library/library_session.h"
#include "app/common/look.h"
#include "app/workbench/mine_report_text.h"
#include "app/workbench/mine_runner.h"
#include "app/common/qt_text.h"
#include "app/workbench/analysis/analysis_panel.h"
#include "app/workbench/analysis/analysis_pipeline.h"
#include "app/workbench/results_view.h"
#include "app/workbench/seeds_loader.h"
#include "app/workbench/workbench_form.h"

namespace karvelo {

namespace {


const QColor statusBlue(0, 136, 255);
const QColor problemRed(204, 0, 0);

// How long closing the window waits for the engine's last word before it goes without it.
constexpr int endWaitMs = 2000;

// The parts of the skin the main window's controls do not need: the table and the progress bar.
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
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        CentreOnScreen(*this, width(), height());
    UpdateButtons();
    ShowStatus(U(u"就绪：每行一个种子，选好来源后按“开始”或 Enter"), false);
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
    problemsBox->setMaximumHeight(110);
    problemsBox->hide();

    auto* controlsRow = new QHBoxLayout;
    controlsRow->addWidget(startButton);
    controlsRow->addWidget(stopButton);
    controlsRow->addWidget(progressBar, 1);
    controlsRow->addWidget(freshOnlyBox);
    controlsRow->addWidget(exportButton);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(BuildLibraryMenu(*this));
    layout->addWidget(form);
    layout->addLayout(controlsRow);
    layout->addWidget(statusLine);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(results);
    split->addWidget(new AnalysisPanel(results->Analysis(), split));
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    layout->addWidget(problemsBox);

    // Focus follows the order a person fills the window in, then the results.
    QList<QWidget*> order = form->FocusOrder();
    order += {startButton, stopButton, exportButton, results->FilterBox(), results->Table(), problemsBox};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(form, &WorkbenchForm::loadSeedsClicked, this, [this] { LoadSeedsFromFile(); });
    connect(startButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(stopButton, &QPushButton::clicked, this, [this] { Stop(); });
    connect(exportButton, &QPushButton::clicked, results, &ResultsView::ChooseExport);
    connect(results, &ResultsView::status, this, &WorkbenchWindow::ShowStatus);
    connect(seedsLoader, &SeedsLoader::status, this, &WorkbenchWindow::ShowStatus);
    connect(seedsLoader, &SeedsLoader::busyChanged, this, &WorkbenchWindow::UpdateButtons);
    resize(960, 680);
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

bool WorkbenchWindow::Start()
{
    // Seeds still coming from a file would be cut short.
    if (runner || seedsLoader->IsBusy())
        return false;
    QString problem;
    std::optional<MineOptions> options = form->Options(problem);
    if (!options) {
        ShowStatus(problem, true);
        return false;
    }
    if (libraryPath.isEmpty()) {
        ShowStatus(U(u"未开始：没有打开词库"), true);
        return false;
    }
    std::unique_ptr<LibraryRunStore> library = LibraryRunStore::Begin(libraryPath, *options, problem);
    if (!library) {
        ShowStatus(problem, true);
        return false;
    }
    SaveSettings();
    results->Model().ClearFresh();
    problemsBox->clear();
    problemsBox->hide();
    lastReport.reset();
    lastProgress = {};
    shownPermille = 0;
    stopAsked = false;
    progressBar->setValue(0);

    runDepth = options->depth;
    libraryRunId = library->RunId();
    results->Analysis()->SetRun(libraryRunId);
    runner = new MineRunner(std::move(*options), std::move(library));
    const int serial = ++runSerial;
    connect(runner, &MineRunner::rowsFound, this, [this, serial](const std::vector<MinedRow>& rows) {
        if (serial == runSerial)
            results->Append(rows);
    });
    connect(runner, &MineRunner::progress, this, [this, serial](const MineProgress& progress) {
        if (serial == runSerial)
            ShowProgress(progress);
    });
    connect(runner, &MineRunner::finished, this, [this, serial](const MineReport& report) {
        if (serial == runSerial)
            FinishRun(report);
    });
    runThread = MineRunner::StartOnThread(runner);
    ShowStatus(U(u"正在挖掘…"), false);
    UpdateButtons();
    return true;
}

void WorkbenchWindow::Stop()
{
    if (!runner) {
        seedsLoader->Cancel();
        return;
    }
    runner->Stop();
    stopAsked = true;
    stopButton->setEnabled(false);
    ShowStatus(U(u"正在停止…"), false);
}

void WorkbenchWindow::EndRunNow(bool deliver)
{
    runner->Stop();
    if (runThread->wait(QDeadlineTimer(endWaitMs))) {
        // The thread has ended: what it handed over waits in this window's queue.
        if (deliver)
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (runner)
            MineRunner::Release(std::exchange(runner, nullptr), std::exchange(runThread, nullptr));
        return;
    }
    // The engine did not answer in time: it ends by itself, and its thread cleans up after it.
    ++runSerial;
    MineRunner::Abandon(std::exchange(runner, nullptr), std::exchange(runThread, nullptr));
    if (deliver) {
        MineReport report;
        report.stopped = true;
        FinishRun(report);
    }
}

void WorkbenchWindow::FinishRun(const MineReport& report)
{
    if (runner)
        MineRunner::Release(std::exchange(runner, nullptr), std::exchange(runThread, nullptr));
    lastReport = report;
    results->Analysis()->SetRun(0);
    const QString problems = RunProblemsText(report);
    if (!problems.isEmpty()) {
        // Refusals and failures stay on screen with their reasons until the next run.
        problemsBox->setPlainText(problems);
        problemsBox->show();
    }
    ShowStatus(RunEndText(report, results->Model().rowCount()), !problems.isEmpty());
    // A stopped run keeps the share it had done; one that ended by itself is done.
    if (!report.stopped)
        progressBar->setValue(progressBar->maximum());
    UpdateButtons();
    RefreshRunRows(std::exchange(libraryRunId, 0));
    emit RunFinished();
}

void WorkbenchWindow::ShowProgress(const MineProgress& progress)
{
    lastProgress = progress;
    shownPermille = std::max(shownPermille, ProgressPermille(progress, runDepth));
    progressBar->setValue(shownPermille);
    if (!stopAsked)
        ShowStatus(RunProgressText(progress), ProgressHasProblems(progress));
}

void WorkbenchWindow::ShowStatus(const QString& text, bool problem)
{
    statusLine->setText(text);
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

void WorkbenchWindow::closeEvent(QCloseEvent* event)
{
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
    const QString path = QFileDialog::getOpenFileName(this, U(u"载入种子"), QString(),
                                                      U(u"文本文件 (*.txt *.doc *.csv);;所有文件 (*)"));
    if (!path.isEmpty())
        seedsLoader->Load(path);
}

}  // namespace karvelo
