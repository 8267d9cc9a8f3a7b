// The workbench's texts about a run.
#include "app/workbench/mine_report_text.h"

#include <algorithm>

#include <QStringList>

#include "app/common/qt_text.h"
#include "app/workbench/mined_table.h"

namespace karvelo {

namespace {


// The engine lists each refusal among its failure lines too, marked so; the window keeps them apart.
bool IsRefusalLine(const std::string& line)
{
    return line.rfind("refused: ", 0) == 0;
}

QString EndingWord(const MineReport& report)
{
    if (report.stopped)
        return U(u"已停止");
    if (report.stoppedByMax)
        return U(u"已达到最多关键词数");
    return U(u"完成");
}

}  // namespace

QString RunEndText(const MineReport& report, long rows)
{
    QStringList perSource;
    for (const auto& [source, count] : report.requestsPerSource)
        perSource.append(U(u"%1 %2").arg(SourceTitle(QString::fromStdString(source))).arg(count));
    QString text = U(u"%1：关键词 %2 · 请求 %3 · 失败 %4 · 被拒主机 %5")
                       .arg(EndingWord(report))
                       .arg(rows)
                       .arg(perSource.isEmpty() ? QStringLiteral("0") : perSource.join(U(u"，")))
                       .arg(report.failed)
                       .arg(report.refusedHosts.size());
    if (report.knownSkipped > 0)
        text += U(u" · 已知词略过 %1").arg(report.knownSkipped);
    return text;
}

QString RunProblemsText(const MineReport& report)
{
    QStringList lines;
    if (!report.setupProblem.empty())
        lines.append(U(u"无法开始：") + QString::fromUtf8(report.setupProblem));
    if (!report.refusedHosts.empty()) {
        lines.append(U(u"拒绝访问的主机（本次运行不再请求）："));
        for (const std::string& host : report.refusedHosts)
            lines.append(QStringLiteral("  ") + QString::fromStdString(host));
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
    QStringList refused;
    for (const std::string& host : progress.refusedHosts)
        refused.append(QString::fromStdString(host));
    QString text = U(u"第 %1 层").arg(progress.level);
    if (progress.levelTotal > 0)
        text += U(u" %1/%2").arg(progress.levelDone).arg(progress.levelTotal);
    text += U(u" · 请求 %1/%2 · 关键词 %3 · 失败 %4 · 被拒主机 %5")
                       .arg(progress.requestsDone)
                       .arg(progress.requestsDone + progress.requestsQueued)
                       .arg(progress.keywords)
                       .arg(progress.failures)
                       .arg(refused.size());
    if (!refused.isEmpty())
        text += U(u"（%1）").arg(refused.join(U(u"，")));
    if (progress.knownSkipped > 0)
        text += U(u" · 已知词略过 %1").arg(progress.knownSkipped);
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
