// What the workbench says about a run: refusals apart from failures, how a run ended, a bar that
// never goes back.
#include <QtTest>

#ifndef Q_MOC_RUN
#include "app/workbench/mine_report_text.h"
#endif

using karvelo::MineProgress;
using karvelo::MineReport;

// Registering the report and progress types lets QTest::addColumn and QFETCH carry them through
// the data-driven rows below.
Q_DECLARE_METATYPE(MineReport)
Q_DECLARE_METATYPE(MineProgress)

namespace {

// The Chinese expectations are written as UTF-16 literals and turned into QString here, so no
// source-encoding conversion stands between the text and the comparison.
QString U(const char16_t* text) { return QString::fromUtf16(text); }

// Two refused requests from one host: the failure lines carry the "refused: " prefix, yet the
// expected problems text names only the host and lists neither line as a failed request.
MineReport Refusals()
{
    MineReport report;
    report.refused = 2;
    report.refusedHosts = {"suggestion.baidu.com"};
    report.failures = {"refused: http://suggestion.baidu.com/su?wd=a: HTTP 403",
                       "refused: http://suggestion.baidu.com/su?wd=b: HTTP 403"};
    report.requestsPerSource = {{"baidu", 2}};
    return report;
}

// One "failed: " line joins the two refused ones, and the expected text says "失败的请求（1）", so the
// refused lines in the same list are not counted or shown as failures.
MineReport RefusalsAndFailures()
{
    MineReport report = Refusals();
    report.failed = 1;
    report.failures.push_back("failed: http://sug.so.360.cn/suggest?word=a: not JSON");
    return report;
}

// A host answering HTTP 500 three times in a row, given up, beside a refusing one.
MineReport DeadServer()
{
    // Five refusals over two hosts, one of which is also given up: the expected texts count 2
    // refused hosts minus 1 given up as "被拒主机 1", and show the 360 host only under the given-up
    // heading.
    MineReport report = Refusals();
    report.refused = 5;
    report.refusedHosts.push_back("sug.so.360.cn");
    report.givenUpHosts = {"sug.so.360.cn"};
    // The host, the run of failures and the last reason become "sug.so.360.cn：连续 3 次失败，最后一次 HTTP
    // 500" in both the problems list and the end line.
    report.givenUp = {{"sug.so.360.cn", 3, "HTTP 500"}};
    for (const char* word : {"a", "b", "c"})
        report.failures.push_back(std::string("given up: http://sug.so.360.cn/suggest?word=") + word +
                                  ": 3 failed requests in a row, the last: HTTP 500");
    // Added beside baidu's 2, this shows in the end line as "请求 百度下拉 2，360下拉 3": each source is
    // named in Chinese and followed by its own count.
    report.requestsPerSource["so"] = 3;
    return report;
}

// Only the level fields are set; every other progress figure keeps its default, which the progress
// line shows as 0.
MineProgress AtLevel(int level, long done, long total)
{
    MineProgress progress;
    progress.level = level;
    progress.levelDone = done;
    progress.levelTotal = total;
    return progress;
}

}  // namespace

class RunTextTest : public QObject {
    Q_OBJECT

private slots:
    void theProblemsListKeepsRefusalsApart_data()
    {
        QTest::addColumn<MineReport>("report");
        QTest::addColumn<QString>("expected");
        // A default report yields an empty string, with no heading at all.
        QTest::newRow("a clean run lists nothing") << MineReport() << QString();
        QTest::newRow("refusals alone are no failed requests")
            << Refusals() << U(u"拒绝访问的主机（本次运行不再请求）：\n  suggestion.baidu.com");
        QTest::newRow("failures are counted and listed without the refusals")
            << RefusalsAndFailures()
            << U(u"拒绝访问的主机（本次运行不再请求）：\n  suggestion.baidu.com\n"
                 u"失败的请求（1）：\n  http://sug.so.360.cn/suggest?word=a：其他错误：not JSON");
        QTest::newRow("a dead server is given up with its reason, not refused")
            << DeadServer()
            << U(u"拒绝访问的主机（本次运行不再请求）：\n  suggestion.baidu.com\n"
                 u"放弃的主机（不应答，本次运行不再请求）：\n  sug.so.360.cn：连续 3 次失败，最后一次 HTTP 500");
        // The fault kind picks the Chinese reason, the setup problem follows as the detail in
        // parentheses, and the failed state file adds a second line.
        MineReport setup;
        setup.setupProblem = "state file is not ours";
        setup.setupFault = karvelo::MineSetupFault::StateFile;
        setup.stateFileFailed = true;
        QTest::newRow("a run that could not start says why")
            << setup << U(u"无法开始：进度文件不可用（详细信息：state file is not ours）\n进度文件无法更新");
    }

    void theProblemsListKeepsRefusalsApart()
    {
        QFETCH(MineReport, report);
        QFETCH(QString, expected);
        QCOMPARE(karvelo::RunProblemsText(report), expected);
    }

    // The engine's and libcurl's English reasons become Chinese; the address and a saved page's name stay.
    void failedRequestsAreSaidInChinese_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        const QString url = QStringLiteral("http://zhidao.baidu.com/search?word=a");
        QTest::newRow("timeout") << url + QStringLiteral(": Timeout was reached") << url + U(u"：超时");
        QTest::newRow("http status") << url + QStringLiteral(": HTTP 502") << url + U(u"：HTTP 502");
        QTest::newRow("no host") << url + QStringLiteral(": Could not resolve host: zhidao.baidu.com")
                                 << url + U(u"：无法解析主机名 zhidao.baidu.com");
        QTest::newRow("changed markup, page kept")
            << url + QStringLiteral(": the page shows results but no question id could be read (has the site's "
                                    "markup changed?); the page is saved as /tmp/p/1.html")
            << url + U(u"：结果页中读不到问题编号（网站可能已改版）；页面已存为 /tmp/p/1.html");
        // A reason with no known translation is kept verbatim behind "其他错误：".
        QTest::newRow("unknown reason kept as it is") << url + QStringLiteral(": odd") << url + U(u"：其他错误：odd");
    }

    void failedRequestsAreSaidInChinese()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        MineReport report;
        report.failed = 1;
        // The "failed: " prefix matches the failure lines in the reports above, and failed = 1 is
        // the count the heading shows as （1）.
        report.failures = {"failed: " + line.toStdString()};
        QCOMPARE(karvelo::RunProblemsText(report), U(u"失败的请求（1）：\n  ") + expected);
    }

    void theEndLineSaysHowTheRunEnded_data()
    {
        QTest::addColumn<MineReport>("report");
        QTest::addColumn<QString>("expected");
        MineReport stopped = RefusalsAndFailures();
        stopped.stopped = true;
        stopped.keywords = 660;
        stopped.heldBefore = 12;
        // The run's own figures come before "｜"; the library total, 10660, is passed to RunEndText
        // separately and follows it.
        QTest::newRow("a stopped run: its own figures, the library's total apart")
            << stopped << U(u"已停止：新词 660 · 再次遇到 12 · 请求 百度下拉 2 · 失败 1 · 被拒主机 1｜词库共 10660 个关键词");
        MineReport full;
        full.stoppedByMax = true;
        full.keywords = 7;
        full.knownSkipped = 3;
        // "已知词略过 3" appears here but not in the stopped row, where knownSkipped is 0; an empty
        // per-source map reads "请求 0".
        QTest::newRow("a run that reached its maximum, with known-list words left out")
            << full << U(u"已达到最多关键词数：新词 7 · 再次遇到 0 · 请求 0 · 失败 0 · 被拒主机 0 · 已知词略过 3｜词库共 10660 个关键词");
        QTest::newRow("a dead server is given up, not counted as refusing")
            << DeadServer()
            << U(u"完成：新词 0 · 再次遇到 0 · 请求 百度下拉 2，360下拉 3 · 失败 0 · 被拒主机 1 · "
                 u"放弃 1（sug.so.360.cn：连续 3 次失败，最后一次 HTTP 500）｜词库共 10660 个关键词");
    }

    void theEndLineSaysHowTheRunEnded()
    {
        QFETCH(MineReport, report);
        QFETCH(QString, expected);
        QCOMPARE(karvelo::RunEndText(report, 10660), expected);
    }

    void theBarGivesEachLevelAnEqualShare_data()
    {
        QTest::addColumn<MineProgress>("progress");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("permille");
        // Each of depth levels gets 1000 / depth permille: level 2 of 2 at 100/400 gives 500 + 500
        // × 100 / 400 = 625, and level 2 at 0/400 stays at 500, where level 1 ended.
        QTest::newRow("half of the only level") << AtLevel(1, 5, 10) << 1 << 500;
        QTest::newRow("the end of level one of two is half") << AtLevel(1, 10, 10) << 2 << 500;
        QTest::newRow("a new level's first request does not go back") << AtLevel(2, 0, 400) << 2 << 500;
        QTest::newRow("a quarter into level two of two") << AtLevel(2, 100, 400) << 2 << 625;
        // Level 3 with depth 2 is treated as level 2, so 0/5 gives 500 rather than going past the
        // bar's end.
        QTest::newRow("a level beyond the depth counts as the last") << AtLevel(3, 0, 5) << 2 << 500;
    }

    void theBarGivesEachLevelAnEqualShare()
    {
        QFETCH(MineProgress, progress);
        QFETCH(int, depth);
        QFETCH(int, permille);
        QCOMPARE(karvelo::ProgressPermille(progress, depth), permille);
    }

    void theProgressLineNamesTheLevelAndTheWholeRun()
    {
        MineProgress progress = AtLevel(2, 35, 120);
        progress.requestsDone = 500;
        progress.requestsQueued = 85;
        progress.keywords = 1234;
        // Requests show as done/(done + queued): 500 done and 85 queued give "500/585".
        QCOMPARE(karvelo::RunProgressText(progress),
                 U(u"第 2 层 35/120 · 新词 1234 · 再次遇到 0 · 请求 500/585 · 失败 0 · 被拒主机 0"));
        progress.heldBefore = 8;
        // Of two refused hosts, one is also given up, so only one counts as refused; it is named
        // after "被拒：", after the given-up host's own parentheses.
        progress.refusedHosts = {"sug.so.360.cn", "suggestion.baidu.com"};
        progress.givenUpHosts = {"sug.so.360.cn"};
        QCOMPARE(karvelo::RunProgressText(progress),
                 U(u"第 2 层 35/120 · 新词 1234 · 再次遇到 8 · 请求 500/585 · 失败 0 · 被拒主机 1 · "
                   u"放弃 1（sug.so.360.cn）（被拒：suggestion.baidu.com）"));
    }
};

QTEST_MAIN(RunTextTest)
#include "run_text_test.moc"
