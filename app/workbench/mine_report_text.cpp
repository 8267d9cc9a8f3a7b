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

struct ReasonWording {
    const char* prefix;       // how the engine or libcurl begins the reason
    const char16_t* chinese;  // what the window says; %1 is what follows the prefix, when it says it
};

// The engine's and libcurl's reasons for a failed request, as a person reads them in Chinese. An
// unknown one is shown as it is.
const ReasonWording reasonWordings[] = {
    {"HTTP ", u"HTTP %1"},
    {"no answer", u"没有应答"},
    {"answer too large", u"应答过大%1"},
    {"too many redirects", u"重定向次数过多"},
    {"redirect to a URL that is not fetched: ", u"重定向到不抓取的地址 %1"},
    {"redirected to a human check at ", u"被转到人工验证页 %1"},
    {"a human-check page", u"返回了人工验证页"},
    {"the answer is not in the source's format", u"应答不是该来源的格式"},
    {"unreadable answer: ", u"应答无法读取：%1"},
    {"the page shows results but no question id could be read", u"结果页中读不到问题编号（网站可能已改版）%1"},
    {"Timeout was reached", u"超时"},
    {"Could not resolve host", u"无法解析主机名 %1"},
    {"Couldn't resolve host", u"无法解析主机名 %1"},
    {"Could not resolve proxy", u"无法解析代理服务器 %1"},
    {"Couldn't resolve proxy", u"无法解析代理服务器 %1"},
    {"Could not connect to server", u"无法连接服务器"},
    {"Couldn't connect to server", u"无法连接服务器"},
    {"Failure when receiving data from the peer", u"接收数据时出错"},
    {"Failed sending data to the peer", u"发送数据时出错"},
    {"Server returned nothing", u"服务器没有返回任何内容"},
    {"Weird server reply", u"服务器的应答无法识别"},
    {"SSL", u"加密连接失败：%1"},
    {"stopped", u"已停止"},
    {"out of memory", u"内存不足"},
};

QString ReasonText(const std::string& reason)
{
    for (const ReasonWording& wording : reasonWordings) {
        const std::string prefix = wording.prefix;
        if (reason.rfind(prefix, 0) != 0)
            continue;
        QString rest = QString::fromUtf8(reason.substr(prefix.size()));
        // Where a page was kept, the person needs its name, whatever the rest says.
        const int saved = rest.indexOf(QStringLiteral("the page is saved as "));
        if (prefix.rfind("the page shows", 0) == 0)
            rest = saved >= 0 ? U(u"；页面已存为 ") + rest.mid(saved + 21) : QString();
        else if (prefix == "answer too large")
            rest.clear();
        else if (prefix == "SSL")
            rest = QString::fromUtf8(reason);
        const QString text = QString::fromUtf16(wording.chinese);
        if (rest.startsWith(QStringLiteral(": ")))
            rest = rest.mid(2);
        return text.contains(QStringLiteral("%1")) ? text.arg(rest.trimmed()).trimmed() : text;
    }
    return U(u"其他错误：") + QString::fromUtf8(reason);
}

// "failed: URL: reason" as the window lists it: the address, then why in Chinese.
QString FailureText(const std::string& line)
{
    const std::size_t kind = line.find(": ");
    const std::size_t url = kind == std::string::npos ? std::string::npos : line.find(": ", kind + 2);
    if (url == std::string::npos)
        return QString::fromUtf8(line);
    return QString::fromUtf8(line.substr(kind + 2, url - kind - 2)) + U(u"：") + ReasonText(line.substr(url + 2));
}

QString GivenUpReason(const MineReport::GivenUp& host)
{
    return U(u"%1：连续 %2 次失败，最后一次 %3")
        .arg(QString::fromStdString(host.host))
        .arg(host.failures)
        .arg(ReasonText(host.last));
}

// Why a run could not start, in Chinese; the engine's own words follow as the detail.
QString SetupText(const MineReport& report)
{
    QString what = U(u"无法开始");
    switch (report.setupFault) {
    case MineSetupFault::StateFile:
        what = U(u"无法开始：进度文件不可用");
        break;
    case MineSetupFault::Network:
        what = U(u"无法开始：网络组件未能启动，请重新启动程序");
        break;
    case MineSetupFault::None:
        break;
    }
    return what + U(u"（详细信息：%1）").arg(QString::fromUtf8(report.setupProblem));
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
        lines.append(SetupText(report));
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
            failures.append(QStringLiteral("  ") + FailureText(failure));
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
