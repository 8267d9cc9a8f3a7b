// The window of a result-list fetch.
#include "app/workbench/results/results_fetch_dialog.h"

#include <algorithm>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "app/workbench/results/result_groups.h"
#include "app/workbench/workbench_window.h"

namespace karvelo {

namespace {

// How long closing waits for the engine's last word before it goes without it.
constexpr int endWaitMs = 2000;

// Converts with the string's own length, so every byte of `text` is read as UTF-8 rather than
// stopping at a zero byte.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Whether `host` is among the hosts the engine gave up on. Every host appears in refusedHosts
// either way, so ResultsFetchProblemsText uses this to tell a host that stopped answering from one
// that asked for a manual check.
bool GivenUp(const ResultsFetchSummary& summary, const std::string& host)
{
    return std::find(summary.givenUpHosts.begin(), summary.givenUpHosts.end(), host) != summary.givenUpHosts.end();
}

}  // namespace

// Three cases, checked in this order. A problem with nothing asked means the fetch never reached
// the engine, because the library or its plan could not be read. Nothing waiting means every
// keyword already had a list. Anything else gets the counts. The first check wins, so a failed
// open is reported as a failure even when `waiting` is 0.
QString ResultsFetchEndText(const ResultsFetchSummary& summary)
{
    if (!summary.problem.isEmpty() && summary.asked == 0)
        return U(u"无法获取搜索结果：%1").arg(summary.problem);
    if (summary.waiting == 0)
        return U(u"每个关键词都已有搜索结果，无需获取");
    QString text = summary.stopped ? U(u"已停止。") : U(u"已完成。");
    // The last number is what is still missing. For example, 120 waiting and 95 kept leaves 25,
    // counting both keywords not asked this time and those whose request failed.
    text += U(u"保存了 %1 个关键词的搜索结果（其中 %2 个无结果）；请求 %3 次，失败 %4，被拒 %5；还有 %6 个关键词没有搜索结果")
                .arg(summary.kept)
                .arg(summary.keptEmpty)
                .arg(summary.requests)
                .arg(summary.failed)
                .arg(summary.refused)
                .arg(summary.waiting - summary.kept);
    // A store failure is appended after the counts rather than replacing them, because the counts
    // still say what was done before the write failed.
    if (!summary.problem.isEmpty())
        text += U(u"。词库写入失败，已停止：%1").arg(summary.problem);
    return text;
}

// One line per refused host comes first. Then the failed requests and the refused ones follow,
// each under its own heading and cut to 200 lines. An empty result is what makes Finish hide the
// problems box.
QString ResultsFetchProblemsText(const ResultsFetchSummary& summary)
{
    QStringList lines;
    for (const std::string& host : summary.refusedHosts)
        lines << (GivenUp(summary, host)
                      ? U(u"%1 多次无应答，已放弃；稍后再获取，已保存的结果不会丢失").arg(FromUtf8(host))
                      : U(u"%1 拒绝了请求（要求人工验证），已停止向它请求；请稍后或在浏览器中完成验证后再获取")
                            .arg(FromUtf8(host)));
    // The engine marks a refused request's line; those stay apart from the failures, reasons and all.
    QStringList failed, refused;
    for (const std::string& line : summary.failures)
        (line.rfind("refused: ", 0) == 0 ? refused : failed) << QStringLiteral("  ") + FromUtf8(line);
    constexpr qsizetype shown = 200;
    // `items` is taken by value, so it can be cut here without changing the caller's list. With
    // 250 items, `more` is 50: the first 200 lines are kept, then a 201st line says there are 50
    // more.
    const auto add = [&lines](const QString& heading, QStringList items) {
        if (items.isEmpty())
            return;
        lines << heading;
        const qsizetype more = items.size() - shown;
        if (more > 0) {
            items = items.mid(0, shown);
            items << U(u"  …另有 %1 条").arg(more);
        }
        lines += items;
    };
    // The heading shows the larger of the engine's failure count and the number of lines held, so
    // it never shows fewer failures than the lines listed under it.
    add(U(u"失败的请求（%1）：").arg(std::max<long>(summary.failed, long(failed.size()))), failed);
    add(U(u"被拒或放弃的请求（%1）：").arg(refused.size()), refused);
    return lines.join(QLatin1Char('\n'));
}

// Builds the window and starts the fetch at once. The bar stays busy (range 0 to 0) until
// `planned` gives the number of keywords to ask. The dialog deletes itself when closed, and its
// destructor ends a fetch that is still running.
ResultsFetchDialog::ResultsFetchDialog(const QString& libraryPath, double delaySeconds, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("resultsFetch"));
    setWindowTitle(U(u"获取搜索结果 - Karvelo"));
    setAttribute(Qt::WA_DeleteOnClose);
    statusLine = new QLabel(U(u"正在读取词库…"), this);
    statusLine->setObjectName(QStringLiteral("status"));
    statusLine->setWordWrap(true);
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progress"));
    progressBar->setRange(0, 0);
    problemsBox = new QPlainTextEdit(this);
    problemsBox->setObjectName(QStringLiteral("problems"));
    problemsBox->setReadOnly(true);
    problemsBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    problemsBox->hide();
    stopButton = new QPushButton(U(u"停止"), this);
    stopButton->setObjectName(QStringLiteral("stop"));
    closeButton = new QPushButton(U(u"关闭"), this);
    closeButton->setObjectName(QStringLiteral("close"));
    // Close stays disabled until Finish, so mid-fetch the window can only be closed through
    // closeEvent or reject, and both of those go through EndNow.
    closeButton->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(stopButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(statusLine);
    layout->addWidget(progressBar);
    layout->addWidget(problemsBox, 1);
    // Without problems to show, the spare room goes below the bar, not around the status line.
    layout->addStretch(1);
    layout->addLayout(buttons);
    connect(stopButton, &QPushButton::clicked, this, &ResultsFetchDialog::Stop);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    resize(520, 200);

    // The fetcher has no parent because it is moved to its own thread. It and the thread are
    // deleted here once the thread has ended (in Finish or EndNow), or else handed to the thread's
    // `finished` signal.
    fetcher = new ResultsFetcher(libraryPath, delaySeconds);
    connect(fetcher, &ResultsFetcher::planned, this, [this](long asked, long waiting) {
        // The range is at least 1, so a plan of zero keywords still gives a determinate bar
        // instead of leaving it busy.
        progressBar->setRange(0, int(std::max(1L, asked)));
        progressBar->setValue(0);
        // After 停止 the status line keeps saying 正在停止…, even though planned and progress signals
        // from the worker may still arrive.
        if (!stopAsked)
            statusLine->setText(U(u"正在获取 %1 个关键词的搜索结果（共 %2 个没有）…").arg(asked).arg(waiting));
    });
    connect(fetcher, &ResultsFetcher::progress, this, [this](long done, long total, long kept, long failures) {
        // The value is clamped to `total`, so the bar never goes past its maximum even if more
        // requests are counted than keywords.
        progressBar->setValue(int(std::min(done, total)));
        if (!stopAsked)
            statusLine->setText(
                U(u"已请求 %1 / %2 个关键词；保存 %3 个；失败 %4").arg(done).arg(total).arg(kept).arg(failures));
    });
    connect(fetcher, &ResultsFetcher::finished, this, &ResultsFetchDialog::Finish);
    // Run is queued only after the connections above exist, so no signal is emitted before the
    // dialog is listening.
    thread = ResultsFetcher::StartOnThread(fetcher);
}

// Reached when a dialog whose fetch is still running is destroyed, for instance together with its
// parent window. `deliver` is false because no summary is shown on a window that is going away.
ResultsFetchDialog::~ResultsFetchDialog()
{
    if (fetcher)
        EndNow(false);
}

// Only asks the fetch to stop: Finish comes later through the queued `finished` signal. Once the
// fetch has ended, `fetcher` is null and this does nothing.
void ResultsFetchDialog::Stop()
{
    if (!fetcher)
        return;
    fetcher->Stop();
    stopAsked = true;
    stopButton->setEnabled(false);
    statusLine->setText(U(u"正在停止…"));
}

void ResultsFetchDialog::EndNow(bool deliver)
{
    fetcher->Stop();
    // Waits at most endWaitMs (2000 ms). If `deliver` is set, sendPostedEvents runs the queued
    // Finish now, which already deletes the fetcher and thread; the null check then returns.
    if (thread->wait(QDeadlineTimer(endWaitMs))) {
        if (deliver)
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (!fetcher)
            return;
        delete std::exchange(fetcher, nullptr);
        delete std::exchange(thread, nullptr);
        return;
    }
    // The engine did not answer in time: it ends by itself, and its thread cleans up after it.
    disconnect(fetcher, nullptr, this, nullptr);
    QObject::connect(thread, &QThread::finished, fetcher, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    fetcher = nullptr;
    thread = nullptr;
}

// Normally reached through the queued `finished` signal. Run quit the thread's loop before
// emitting, so wait() has only the rest of Run to wait for. The summary then fills the problems
// box and the status line, and fetchFinished is emitted last.
void ResultsFetchDialog::Finish(const ResultsFetchSummary& ended)
{
    if (fetcher) {
        thread->wait();
        delete std::exchange(fetcher, nullptr);
        delete std::exchange(thread, nullptr);
    }
    summary = ended;
    const QString problems = ResultsFetchProblemsText(summary);
    problemsBox->setPlainText(problems);
    problemsBox->setVisible(!problems.isEmpty());
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->setStretch(box->indexOf(problemsBox) + 1, problems.isEmpty() ? 1 : 0);
    statusLine->setText(ResultsFetchEndText(summary));
    // A fetch that ended before `planned`, for example because the library could not be opened,
    // leaves the bar busy; giving it a range ends the busy animation.
    if (progressBar->maximum() == 0)
        progressBar->setRange(0, 1);
    // A stopped fetch leaves its bar where it got to, so the bar shows how far it went.
    if (!summary.stopped)
        progressBar->setValue(progressBar->maximum());
    stopButton->setEnabled(false);
    closeButton->setEnabled(true);
    emit fetchFinished();
}

// Closing mid-fetch shows the summary first when it comes within the wait, so fetchFinished is
// still emitted and the visible result views are read again.
void ResultsFetchDialog::closeEvent(QCloseEvent* event)
{
    // Closing stops as 停止 does; every finished list stays.
    if (fetcher)
        EndNow(true);
    event->accept();
}

// Escape goes through reject rather than closeEvent, so reject ends the fetch the same way.
void ResultsFetchDialog::reject()
{
    if (fetcher)
        EndNow(true);
    QDialog::reject();
}

}  // namespace karvelo

namespace karvelo {

// One fetch per window. A running dialog found among the window's children is brought forward
// instead of starting another; finished dialogs still open are skipped because IsRunning is false
// for them.
ResultsFetchDialog* StartResultsFetch(WorkbenchWindow& window)
{
    for (ResultsFetchDialog* running : window.findChildren<ResultsFetchDialog*>())
        if (running->IsRunning()) {
            running->show();
            running->raise();
            running->activateWindow();
            return running;
        }
    const QString title = U(u"获取搜索结果");
    if (window.LibraryPath().isEmpty()) {
        QMessageBox::warning(&window, title, U(u"没有打开词库"));
        return nullptr;
    }
    if (window.IsRunning()) {
        QMessageBox::warning(&window, title, U(u"正在挖掘：请等挖掘结束或停止后再获取搜索结果"));
        return nullptr;
    }
    // The pause the form sets for mining holds here too: the same site is asked.
    const auto* delayBox = window.findChild<QDoubleSpinBox*>(QStringLiteral("delay"));
    const double delaySeconds = delayBox ? delayBox->value() : DefaultMineDelaySeconds;
    auto* dialog = new ResultsFetchDialog(window.LibraryPath(), delaySeconds, &window);
    // The dialog becomes a top-level window but keeps the workbench as its parent, which is what
    // lets the findChildren search above find it.
    dialog->setWindowFlag(Qt::Window);
    // Result groups on screen are read again with the new lists.
    QObject::connect(dialog, &ResultsFetchDialog::fetchFinished, &window, [&window] {
        for (ResultGroupsView* view : window.findChildren<ResultGroupsView*>())
            if (view->isVisibleTo(&window))
                view->Refresh();
    });
    dialog->show();
    return dialog;
}

}  // namespace karvelo
