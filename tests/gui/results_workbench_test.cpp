// The workbench's result lists against the loopback site, offscreen: the library menu's fetch keeps
// every missing list once, 停止 ends it within a second keeping what it finished, a second fetch asks
// only the rest; the groups panel shows the groups the lists make.
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QSpinBox>
#include <QTreeWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#ifndef Q_MOC_RUN
#include <nlohmann/json.hpp>

#include "app/workbench/results/result_groups.h"
#include "app/workbench/results/results_fetch_dialog.h"
#include "app/workbench/workbench_window.h"
#include "library/library.h"
#include "library/library_results.h"
#include "library/library_tools.h"
#include "tests/support/site_server.h"
#endif

using karvelo::ResultsFetchDialog;
using karvelo::WorkbenchWindow;
using karvelo::testsupport::ScopedSiteProxy;
using karvelo::testsupport::SiteServer;
using karvelo::testsupport::TempFolder;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A result page of today's markup listing these question ids.
std::string TodayPage(const std::string& keyword, const std::vector<int>& ids)
{
    // The title carries the keyword. Each id becomes one dl block whose data-rank counts from 1 in
    // list order, with a link ending in question/<id>.html. For example, ids {7, 9} give ranks 1
    // and 2 and links question/7.html and question/9.html.
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"><title>百度知道搜索_" + keyword +
                       "</title></head>\n<body><div class=\"list-wraper\">\n";
    int rank = 0;
    for (int id : ids) {
        const std::string n = std::to_string(id);
        ++rank;
        page += "<dl class=\"dl\" data-rank=\"" + std::to_string(rank) +
                "\">\n<dt class=\"dt mb-4 line\"><a href=\"http://zhidao.baidu.com/question/" + n +
                ".html\" target=\"_blank\" class=\"ti\"><em>" + keyword + "</em>问题" + n +
                "</a></dt>\n<dd class=\"dd answer\">回答" + n + "...</dd>\n</dl>\n";
    }
    return page + "</div></body></html>\n";
}

// Two pages of four keywords: one page's keywords share 5 of their 10 results, the pages none.
std::map<std::string, std::vector<int>> World()
{
    // Each keyword gets 10 ids. For the first topic with the first ask, the ids are 1, 11, 2, 12,
    // 3, 13, 4, 14, 5, 15. Ids 1 to 5 are shared by all four keywords of that topic, and 11 to 15
    // belong to that ask alone; the next ask gets 16 to 20. The second topic uses 101 to 105 and
    // 111 upward, so the two topics share nothing.
    std::map<std::string, std::vector<int>> lists;
    const char* topics[] = {"二手车", "考研"};
    const char* asks[] = {"价格", "怎么样", "哪个好", "推荐"};
    for (int t = 0; t < 2; ++t)
        for (int j = 0; j < 4; ++j) {
            std::vector<int> ids;
            for (int i = 1; i <= 5; ++i) {
                ids.push_back(t * 100 + i);
                ids.push_back(t * 100 + 10 + j * 5 + i);
            }
            lists[std::string(topics[t]) + asks[j]] = ids;
        }
    return lists;
}

// Every keyword's page answered with its list.
std::string Scenario(const std::map<std::string, std::vector<int>>& lists)
{
    // One rule per keyword, matching the /search path and the q query, so each keyword's search
    // returns its own page.
    nlohmann::json rules = nlohmann::json::array();
    for (const auto& [keyword, ids] : lists)
        rules.push_back({{"path", "/search"}, {"q", keyword}, {"body", TodayPage(keyword, ids)}});
    return nlohmann::json{{"rules", rules}}.dump();
}

std::map<std::string, std::size_t> StoredLists(const std::string& path)
{
    // Returns an empty map when the library cannot be opened for reading; otherwise it maps each
    // stored list's keyword to its count of question ids.
    std::map<std::string, std::size_t> stored;
    karvelo::LibraryProblem problem;
    auto library = karvelo::Library::Open(path, karvelo::Library::Access::Read, problem);
    if (!library)
        return stored;
    karvelo::ForEachResultList(
        *library,
        [&](const karvelo::StoredResultList& list) {
            stored[list.keyword] = list.questionIds.size();
            // The callback returns true for every list.
            return true;
        },
        problem);
    return stored;
}

}  // namespace

// The class is declared in this source file, so moc reads it from here through the .moc include at
// the end; the Q_MOC_RUN guard keeps the json and project headers away from moc.
class ResultsWorkbenchTest : public QObject {
    Q_OBJECT

private:
    // One settings folder serves the whole case, while home is rebuilt for each test.
    TempFolder settingsFolder;
    std::unique_ptr<TempFolder> home;
    std::unique_ptr<WorkbenchWindow> window;
    std::string libraryPath;

    // Returns nullptr if the window has no fetchResults action, or if triggering it added no new
    // dialog.
    ResultsFetchDialog* StartFetch()
    {
        auto* action = window->findChild<QAction*>(QStringLiteral("fetchResults"));
        if (!action)
            return nullptr;
        // A dialog closed before is deleted later: the new one is the one not there before.
        const QList<ResultsFetchDialog*> before = window->findChildren<ResultsFetchDialog*>();
        action->trigger();
        for (ResultsFetchDialog* dialog : window->findChildren<ResultsFetchDialog*>())
            if (!before.contains(dialog))
                return dialog;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Both QSettings and the XDG config path point into the temporary folder, so no test reads
        // or writes the user's own settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Q(settingsFolder.Path()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settingsFolder.Path()));
    }

    void init()
    {
        // A fresh home for each test: the data folder, the cache folder and the library file all
        // start empty.
        home = std::make_unique<TempFolder>();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home->File("data")));
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home->File("cache")));
        libraryPath = home->File("words.sqlite");
        {
            karvelo::LibraryProblem problem;
            // Creates the library holding only the eight keywords of World, with no result lists
            // yet, so every fetch starts with all eight missing.
            auto library = karvelo::Library::Open(libraryPath, karvelo::Library::Access::Create, problem);
            QVERIFY2(library, problem.message.c_str());
            std::vector<std::string> keywords;
            for (const auto& [keyword, ids] : World())
                keywords.push_back(keyword);
            karvelo::ImportCounts counts;
            QVERIFY2(karvelo::ImportLibraryKeywords(*library, keywords, "{}", counts, problem), problem.message.c_str());
        }
        window = std::make_unique<WorkbenchWindow>();
        QString problem;
        QVERIFY2(window->OpenLibrary(Q(libraryPath), false, problem), qPrintable(problem));
        // Sets the window's delay box to 0 before any fetch starts.
        window->findChild<QDoubleSpinBox*>(QStringLiteral("delay"))->setValue(0);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The window goes first, since it holds the library opened from home. The ini file is
        // removed so the next test starts from default settings, and then home itself is removed.
        window.reset();
        QFile::remove(Q(settingsFolder.File("karvelo/workbench.ini")));
        home.reset();
    }

    void theFetchKeepsEveryListOnce()
    {
        const auto lists = World();
        SiteServer site(Scenario(lists));
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);

        ResultsFetchDialog* dialog = StartFetch();
        QVERIFY(dialog);
        QSignalSpy finished(dialog, &ResultsFetchDialog::fetchFinished);
        QVERIFY(finished.wait(30000));
        // kept must equal the eight keywords, and the library must then hold each keyword's list
        // with all ten of its ids.
        QCOMPARE(dialog->Summary().kept, long(lists.size()));
        QCOMPARE(dialog->Summary().failed, 0L);
        QVERIFY(!dialog->Summary().stopped);
        const auto stored = StoredLists(libraryPath);
        QCOMPARE(stored.size(), lists.size());
        for (const auto& [keyword, ids] : lists)
            QCOMPARE(stored.at(keyword), ids.size());
        // The status label's text must mention 8, the number of lists in World.
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("status"))->text().contains(QStringLiteral("8")));
        dialog->close();

        // Again: nothing is asked twice.
        const auto asked = site.Requests().size();
        // Every keyword now has a list, so this fetch must ask for none of them, and the site's
        // request count must stay where it was.
        ResultsFetchDialog* again = StartFetch();
        QVERIFY(again);
        QSignalSpy finishedAgain(again, &ResultsFetchDialog::fetchFinished);
        QVERIFY(finishedAgain.wait(10000));
        QCOMPARE(again->Summary().asked, 0L);
        QCOMPARE(site.Requests().size(), asked);
    }

    void stopEndsWithinASecondKeepingWhatWasFetched()
    {
        const auto lists = World();
        // The first three searches answered, then the site falls silent: the fetch waits.
        SiteServer site(R"({"rules": [{"host": "zhidao.baidu.com", "times": 3},
            {"host": "zhidao.baidu.com", "behaviour": "silent"}]})");
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);

        ResultsFetchDialog* dialog = StartFetch();
        QVERIFY(dialog);
        QSignalSpy finished(dialog, &ResultsFetchDialog::fetchFinished);
        // Waits until the fourth, unanswered request has reached the site, then a further 200 ms,
        // so the stop arrives while the fetch is waiting.
        QVERIFY(QTest::qWaitFor([&] { return site.Requests().size() >= 4; }, 20000));
        QTest::qWait(200);
        QElapsedTimer stopping;
        stopping.start();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("stop")), Qt::LeftButton);
        QVERIFY(finished.wait(5000));
        // Stopping must take less than 1.5 s, with the elapsed time printed on failure. kept must
        // be 3, which are the three answered searches.
        QVERIFY2(stopping.elapsed() < 1500, qPrintable(QString::number(stopping.elapsed())));
        QVERIFY(dialog->Summary().stopped);
        QCOMPARE(dialog->Summary().kept, 3L);
        QCOMPARE(long(StoredLists(libraryPath).size()), 3L);
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("status"))->text().startsWith(QString::fromUtf16(u"已停止")));
        dialog->close();

        // A second fetch asks only the keywords still without a list.
        SiteServer rest(Scenario(lists));
        QVERIFY(rest.Running());
        ScopedSiteProxy restProxy(rest);
        ResultsFetchDialog* again = StartFetch();
        QVERIFY(again);
        QSignalSpy finishedAgain(again, &ResultsFetchDialog::fetchFinished);
        QVERIFY(finishedAgain.wait(30000));
        QCOMPARE(again->Summary().asked, long(lists.size()) - 3);
        QCOMPARE(again->Summary().kept, long(lists.size()) - 3);
        QCOMPARE(StoredLists(libraryPath).size(), lists.size());
    }

    void closingMidFetchStopsItAndKeepsTheFinishedLists()
    {
        // Two searches are answered and the third hangs, so closing comes while a request is still
        // open.
        SiteServer site(R"({"rules": [{"host": "zhidao.baidu.com", "times": 2},
            {"host": "zhidao.baidu.com", "behaviour": "silent"}]})");
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        // QPointer turns null once the dialog is deleted, which is how the test sees that closing
        // destroyed it.
        QPointer<ResultsFetchDialog> dialog = StartFetch();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitFor([&] { return site.Requests().size() >= 3; }, 20000));
        QElapsedTimer closing;
        closing.start();
        dialog->close();
        // close itself must return within 1.5 s, and only the two answered lists may be stored.
        QVERIFY2(closing.elapsed() < 1500, qPrintable(QString::number(closing.elapsed())));
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(StoredLists(libraryPath).size(), std::size_t(2));
    }

    void aRefusalIsNamedWithItsReason()
    {
        // Every search is refused with status 403.
        SiteServer site(R"({"rules": [{"path": "/search", "status": 403}]})");
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        ResultsFetchDialog* dialog = StartFetch();
        QVERIFY(dialog);
        QSignalSpy finished(dialog, &ResultsFetchDialog::fetchFinished);
        QVERIFY(finished.wait(30000));
        // With every search refused, no list is kept, and the problems text must name the host and
        // contain 验证.
        QVERIFY(dialog->Summary().refused > 0);
        QCOMPARE(dialog->Summary().kept, 0L);
        const QString problems = karvelo::ResultsFetchProblemsText(dialog->Summary());
        QVERIFY2(problems.contains(QStringLiteral("zhidao.baidu.com")) && problems.contains(QString::fromUtf16(u"验证")),
                 qPrintable(problems));
    }

    void theSwitchShowsTheResultGroupsUnderTheirLeaders()
    {
        const auto lists = World();
        auto* byResults = window->findChild<QRadioButton*>(QStringLiteral("groupByResults"));
        auto* view = window->findChild<karvelo::ResultGroupsView*>();
        QVERIFY(byResults && view);
        auto* wordGroups = window->findChild<QTreeWidget*>(QStringLiteral("groups"));
        QVERIFY(wordGroups && wordGroups->isVisible());

        // No list yet: every keyword is counted as without one.
        QSignalSpy refreshed(view, &karvelo::ResultGroupsView::refreshed);
        // The radio button swaps the word-groups tree for the result-groups view. With no lists
        // stored, the view has no groups, and its note must mention the 8 keywords without a list.
        byResults->click();
        QVERIFY(refreshed.wait(60000));
        QVERIFY(!wordGroups->isVisible());
        QVERIFY(view->isVisible());
        QCOMPARE(view->Tree()->topLevelItemCount(), 0);
        QVERIFY2(view->Note()->text().contains(QStringLiteral("8")), qPrintable(view->Note()->text()));

        // The fetch's end reads the groups again: the two pages, each led by one keyword.
        SiteServer site(Scenario(lists));
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        ResultsFetchDialog* dialog = StartFetch();
        QVERIFY(dialog);
        // Cleared before waiting, so the refresh that counts is the one that follows the fetch.
        refreshed.clear();
        QVERIFY(refreshed.wait(60000));
        QCOMPARE(dialog->Summary().kept, long(lists.size()));
        // Within each topic every pair of keywords shares ids 1 to 5 (or 101 to 105), so there are
        // two groups: each leader has three members shown with overlap 5. Leaders are told apart
        // by the first two characters of the keyword.
        QCOMPARE(view->Tree()->topLevelItemCount(), 2);
        std::set<QString> leaders;
        for (int g = 0; g < 2; ++g) {
            const QTreeWidgetItem* leader = view->Tree()->topLevelItem(g);
            const QString name = leader->data(0, Qt::UserRole).toString();
            leaders.insert(name.left(2));
            QCOMPARE(leader->childCount(), 3);
            for (int m = 0; m < leader->childCount(); ++m) {
                const QTreeWidgetItem* member = leader->child(m);
                QVERIFY2(member->text(0).startsWith(name.left(2)), qPrintable(member->text(0) + name));
                QCOMPARE(member->text(1), QString::fromUtf16(u"重合 5"));
            }
        }
        QCOMPARE(leaders, (std::set<QString>{QString::fromUtf16(u"二手"), QString::fromUtf16(u"考研")}));

        // K changes them: no two keywords share 6, and in hard mode each shares 5 with every member.
        refreshed.clear();
        // No two keywords share 6 ids, so at 6 all eight keywords stand alone as top-level items.
        // Back at 5 with hard mode on, each member still shares exactly 5 with every other member,
        // so there are again two groups of a leader and three members.
        view->OverlapBox()->setValue(6);
        QVERIFY(refreshed.wait(60000));
        QCOMPARE(view->Tree()->topLevelItemCount(), int(lists.size()));
        refreshed.clear();
        view->OverlapBox()->setValue(5);
        QVERIFY(refreshed.wait(60000));
        refreshed.clear();
        view->HardBox()->setChecked(true);
        QVERIFY(refreshed.wait(60000));
        QCOMPARE(view->Tree()->topLevelItemCount(), 2);
        QCOMPARE(view->Tree()->topLevelItem(0)->childCount(), 3);

        // Back to the word roots.
        window->findChild<QRadioButton*>(QStringLiteral("groupByWords"))->click();
        QVERIFY(wordGroups->isVisible());
        QVERIFY(!view->isVisible());
    }
};

// QTEST_MAIN builds the application and runs the private slots as tests, with init and cleanup
// around each one.
QTEST_MAIN(ResultsWorkbenchTest)
#include "results_workbench_test.moc"
