// The workbench's texts about a run.
#include "app/workbench/mine_report_text.h"

#include <algorithm>

#include <QStringList>

#include "app/common/qt_text.h"
#include "app/workbench/mined_table.h"

namespace karvelo {

namespace {


// The engine lists each refusal and each request of a host given up among its failure lines too,
// marked so; the window shows them apart, with the host.
bool IsRefusalLine(const std::string& line)
{
    return line.rfind("refused: ", 0) == 0 || line.rfind("given up: ", 0) == 0;
}

QString EndingWord(const MineReport& report)
{
    if (report.stopped)
        return U(u"已停止");
    if (report.stoppedByMax)
        return U(u"已达到最多关键词数");
    return U(u"完成");
}

bool IsGivenUp(const std::vector<std::string>& givenUp, const std::string& host)
{
    return std::find(givenUp.begin(), givenUp.end(), host) != givenUp.end();
}

// Hosts that refused, without those given up for failing: they are named apart.
long RefusingHosts(const std::vector<std::string>& refused, const std::vector<std::string>& givenUp)
{
    return long(std::count_if(refused.begin(), refused.end(),
                              [&](const std::string& host) { return !IsGivenUp(givenUp, host); }));
}

QString GivenUpReason(const MineReport::GivenUp& host)
{
    return U(u"%1：连续 %2 次失败，最后一次 %3")
        .arg(QString::fromStdString(host.host))
        .arg(host.failures)
        .arg(QString::fromUtf8(host.last));
}

// This run's own figures: what it found new, met again, asked, and what went wrong.
QString RunFigures(long fresh, long metAgain, const QString& requests, long failed, long refusedHosts,
                   const QStringList& givenUp, long knownSkipped)
{
    QString text = U(u"新词 %1 · 再次遇到 %2 · 请求 %3 · 失败 %4 · 被拒主机 %5")
                       .arg(fresh)
                       .arg(metAgain)
                       .arg(requests)
                       .arg(failed)
                       .arg(refusedHosts);
    if (!givenUp.isEmpty())
        text += U(u" · 放弃 %1（%2）").arg(givenUp.size()).arg(givenUp.join(U(u"；")));
    if (knownSkipped > 0)
        text += U(u" · 已知词略过 %1").arg(knownSkipped);
    return text;
}

}  // namespace

QString RunEndText(const MineReport& report, long rows)
{
    QStringList perSource;
    for (const auto& [source, count] : report.requestsPerSource)
        perSource.append(U(u"%1 %2").arg(SourceTitle(QString::fromStdString(source))).arg(count));
    QStringList givenUp;
    for (const MineReport::GivenUp& host : report.givenUp)
        givenUp.append(GivenUpReason(host));
    return EndingWord(report) + U(u"：") +
           RunFigures(report.keywords, report.heldBefore,
                      perSource.isEmpty() ? QStringLiteral("0") : perSource.join(U(u"，")), report.failed,
                      RefusingHosts(report.refusedHosts, report.givenUpHosts), givenUp, report.knownSkipped) +
           U(u"｜词库共 %1 个关键词").arg(rows);
}

QString RunProblemsText(const MineReport& report)
{
    QStringList lines;
    if (!report.setupProblem.empty())
        lines.append(U(u"无法开始：") + QString::fromUtf8(report.setupProblem));
    if (RefusingHosts(report.refusedHosts, report.givenUpHosts) > 0) {
        lines.append(U(u"拒绝访问的主机（本次运行不再请求）："));
        for (const std::string& host : report.refusedHosts)
            if (!IsGivenUp(report.givenUpHosts, host))
                lines.append(QStringLiteral("  ") + QString::fromStdString(host));
    }
    if (!report.givenUp.empty()) {
        lines.append(U(u"放弃的主机（不应答，本次运行不再请求）："));
        for (const MineReport::GivenUp& host : report.givenUp)
            lines.append(QStringLiteral("  ") + GivenUpReason(host));
    }
    QStringList failures;
    for (const std::string& failure : report.failures)
        if (!IsRefusalLine(failure))
            failures.append(QStringLiteral("  ") + QString::fromUtf8(failure));
    const long failed = std::max<long>(report.failed, long(failures.size()));
    if (failed > 0) {
        lines.append(U(u"失败的请求（%1）：").arg(failed));
        lines += failures;
    }
    if (report.stateFileFailed)
        lines.append(U(u"进度文件无法更新"));
    return lines.join(QLatin1Char('\n'));
}

QString RunProgressText(const MineProgress& progress)
{
    QString text = U(u"第 %1 层").arg(progress.level);
    if (progress.levelTotal > 0)
        text += U(u" %1/%2").arg(progress.levelDone).arg(progress.levelTotal);
    QStringList givenUp;
    for (const std::string& host : progress.givenUpHosts)
        givenUp.append(QString::fromStdString(host));
    QStringList refused;
    for (const std::string& host : progress.refusedHosts)
        if (!IsGivenUp(progress.givenUpHosts, host))
            refused.append(QString::fromStdString(host));
    text += U(u" · ") + RunFigures(progress.keywords, progress.heldBefore,
                                   U(u"%1/%2").arg(progress.requestsDone).arg(progress.requestsDone + progress.requestsQueued),
                                   progress.failures, refused.size(), givenUp, progress.knownSkipped);
    if (!refused.isEmpty())
        text += U(u"（被拒：%1）").arg(refused.join(U(u"，")));
    return text;
}

int ProgressPermille(const MineProgress& progress, int depth)
{
    // Each level is an equal share: later levels' requests are not known until they begin, so a
    // share of all requests would fall back each time a level adds its own.
    depth = std::max(depth, 1);
    const long level = std::clamp(progress.level, 1, depth);
    // Without the level's own count, the requests known so far stand in for it.
    const long done = progress.levelTotal > 0 ? progress.levelDone : progress.requestsDone;
    const long total = progress.levelTotal > 0 ? progress.levelTotal : progress.requestsDone + progress.requestsQueued;
    const long inLevel = total > 0 ? std::clamp<long>(done * 1000 / total, 0, 1000) : 0;
    return int(((level - 1) * 1000 + inLevel) / depth);
}

bool ProgressHasProblems(const MineProgress& progress)
{
    return progress.failures > 0 || !progress.refusedHosts.empty();
}

}  // namespace karvelo
