// The workbench's texts about a run.
#include "app/mine_report_text.h"

#include <QStringList>

#include "app/mined_table.h"

namespace karvelo {

namespace {

// Every Chinese text in this file is built from a UTF-16 literal through this helper.
QString U(const char16_t* text) { return QString::fromUtf16(text); }

// The engine lists each refusal among its failure lines too, marked so; the window keeps them apart.
bool IsRefusalLine(const std::string& line)
{
    // rfind starting at position 0 can only match at the very start, so this is a prefix test:
    // "refused: host" matches, "timeout, refused: host" does not.
    return line.rfind("refused: ", 0) == 0;
}

QString EndingWord(const MineReport& report)
{
    // The user stop is tested first, so a report with both flags set reads 已停止.
    if (report.stopped)
        return U(u"已停止");
    if (report.stoppedByMax)
        return U(u"已达到最多关键词数");
    return U(u"完成");
}

}  // namespace

// The row count comes from the caller rather than from the report. The per-source requests are
// listed in the map's order under their Chinese titles, for example "百度下拉 12，必应下拉 3". With no
// entries at all, that field shows 0.
QString RunEndText(const MineReport& report, long rows)
{
    QStringList perSource;
    for (const auto& [source, count] : report.requestsPerSource)
        perSource.append(U(u"%1 %2").arg(SourceTitle(QString::fromStdString(source))).arg(count));
    return U(u"%1：关键词 %2 · 请求 %3 · 失败 %4 · 被拒主机 %5")
        .arg(EndingWord(report))
        .arg(rows)
        .arg(perSource.isEmpty() ? QStringLiteral("0") : perSource.join(U(u"，")))
        .arg(report.failed)
        .arg(report.refusedHosts.size());
}

// Returns newline-joined lines, or an empty string when the report has nothing to say.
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
    // The larger of the engine's tally and the lines kept is shown. A tally of 5 with 3 lines kept
    // reads （5）, and a tally of 0 with 2 lines kept reads （2）.
    const long failed = std::max<long>(report.failed, long(failures.size()));
    if (failed > 0) {
        lines.append(U(u"失败的请求（%1）：").arg(failed));
        lines += failures;
    }
    if (report.stateFileFailed)
        lines.append(U(u"进度文件无法更新"));
    return lines.join(QLatin1Char('\n'));
}

// The refused hosts are also named in brackets after the counts. Nothing is added when there are
// none.
QString RunProgressText(const MineProgress& progress)
{
    QStringList refused;
    for (const std::string& host : progress.refusedHosts)
        refused.append(QString::fromStdString(host));
    QString text = U(u"请求 已完成 %1 / 排队 %2 · 关键词 %3 · 失败 %4 · 被拒主机 %5")
                       .arg(progress.requestsDone)
                       .arg(progress.requestsQueued)
                       .arg(progress.keywords)
                       .arg(progress.failures)
                       .arg(refused.size());
    if (!refused.isEmpty())
        text += U(u"（%1）").arg(refused.join(U(u"，")));
    return text;
}

bool ProgressHasProblems(const MineProgress& progress)
{
    return progress.failures > 0 || !progress.refusedHosts.empty();
}

}  // namespace karvelo
