// The table model over a library: the rows of a real library file, sorted and filtered by the
// library, 新 for what the run found, heat as the analysis gives it, and a damaged file refused.
#include <QSignalSpy>
#include <QtTest>

#include <fstream>

#include "analysis/heat.h"
#include "app/workbench/library/library_table_model.h"
#include "library/library.h"
#include "library/library_run.h"
#include "tests/support/site_server.h"

using karvelo::LibraryTableModel;

namespace {

// Wraps a u"" literal as a QString, so the Chinese test strings reach Qt as UTF-16 without any
// narrow-string conversion.
QString U(const char16_t* text) { return QString::fromUtf16(text); }

// One request: `source` asked about `query` and found `keywords` in this order.
qint64 Record(karvelo::Library& library, const std::string& source, const std::string& query,
              const std::vector<std::string>& keywords)
{
    // The run writes into the library it is given; each call to Record makes one complete run
    // holding one request.
    karvelo::LibraryRun run(library);
    // Any failed step returns 0, and every caller treats a result that is not above 0 as a
    // failure.
    if (!run.Begin("{}"))
        return 0;
    karvelo::LibraryRequest request;
    request.source = source;
    // Query, parent and seed are all the same text, so the request reads as a seed asked about
    // directly.
    request.query = query;
    request.parent = query;
    request.seed = query;
    std::vector<karvelo::FoundKeyword> found;
    // Ranks count from 1 in list order: for {"手机壳", "Apple 手机", "手机膜"} they are 1, 2 and 3.
    int rank = 0;
    for (const std::string& keyword : keywords) {
        // Each keyword goes both into the request's items and into what was found, with an empty
        // second field in each.
        request.items.push_back({keyword, ""});
        found.push_back({keyword, "", ++rank});
    }
    // The run is only kept once it has ended as "finished"; failing either to record or to end
    // gives 0.
    if (!run.RecordRequest(request, found) || !run.End("finished", 0))
        return 0;
    // The run's id, which the tests hand to SetRun to mark what that run found.
    return run.RunId();
}

// Reads the display text of one column for every row, top to bottom, so a whole ordering can be
// compared in one QCOMPARE.
QStringList Column(const LibraryTableModel& model, int column)
{
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells.append(model.index(row, column).data().toString());
    return cells;
}

}  // namespace

// Every test builds its own model over the one library file written in initTestCase; QtTest runs
// the slots in declaration order, so the tests that write more runs come after those expecting
// four rows.
class LibraryTableModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The file lives in the temporary folder, which the member keeps for the test object's
        // whole life.
        path = QString::fromStdString(folder.File("lib.sqlite"));
        karvelo::LibraryProblem problem;
        // Create access makes the file; the later tests that add runs open the same file with
        // Write access.
        auto library = karvelo::Library::Open(path.toStdString(), karvelo::Library::Access::Create, problem);
        QVERIFY2(library, problem.message.c_str());
        // The first run finds three keywords, ranked 1 to 3.
        QVERIFY(Record(*library, "baidu", "手机", {"手机壳", "Apple 手机", "手机膜"}) > 0);
        // The second run finds 手机膜 again, giving it two sources, and 二手手机 for the first time; its
        // id is kept so the tests can ask which rows it found first.
        secondRun = Record(*library, "so", "手机", {"手机膜", "二手手机"});
        QVERIFY(secondRun > 0);
    }

    void theLibraryAnswersEachQuestion_data()
    {
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("freshOnly");
        QTest::addColumn<QStringList>("keywords");
        // Column -1 leaves the library's own order: the first run's three keywords, then 二手手机 from
        // the second run.
        QTest::newRow("the order found") << -1 << int(Qt::AscendingOrder) << QString() << false
                                         << QStringList{U(u"手机壳"), U(u"Apple 手机"), U(u"手机膜"), U(u"二手手机")};
        QTest::newRow("by keyword, descending")
            << int(LibraryTableModel::keywordColumn) << int(Qt::DescendingOrder) << QString() << false
            << QStringList{U(u"手机膜"), U(u"手机壳"), U(u"二手手机"), U(u"Apple 手机")};
        // 手机膜 is named by two sources and every other keyword by one, so the three ties stay in
        // the order they were found.
        QTest::newRow("most sources first, ties in the order found")
            << int(LibraryTableModel::sourcesColumn) << int(Qt::DescendingOrder) << QString() << false
            << QStringList{U(u"手机膜"), U(u"手机壳"), U(u"Apple 手机"), U(u"二手手机")};
        // "apple" matches "Apple 手机", so the filter ignores letter case.
        QTest::newRow("a filter on the text, any letter case")
            << -1 << int(Qt::AscendingOrder) << QStringLiteral("apple") << false << QStringList{U(u"Apple 手机")};
        // "360" is in no keyword; it matches 二手手机 through the title its source is shown under,
        // 360下拉.
        QTest::newRow("a filter on a source's title")
            << -1 << int(Qt::AscendingOrder) << U(u"360") << false << QStringList{U(u"二手手机")};
        // With the second run set, 手机膜 is not fresh because the first run had already found it;
        // only 二手手机 is new to that run.
        QTest::newRow("only what the run found") << -1 << int(Qt::AscendingOrder) << QString() << true
                                                 << QStringList{U(u"二手手机")};
    }

    // The settings go in first and the sort last; the model then answers in the background, so the
    // keywords are read only once it has stopped selecting.
    void theLibraryAnswersEachQuestion()
    {
        QFETCH(int, sortColumn);
        QFETCH(int, order);
        QFETCH(QString, filter);
        QFETCH(bool, freshOnly);
        QFETCH(QStringList, keywords);
        LibraryTableModel model;
        QVERIFY(OpenAndWait(model));
        model.SetRun(secondRun);
        model.SetFilter(filter);
        model.SetFreshOnly(freshOnly);
        model.sort(sortColumn, Qt::SortOrder(order));
        // Waits up to five seconds for the model's answer to the sort and filter.
        QTRY_VERIFY_WITH_TIMEOUT(!model.Selecting(), 5000);
        QCOMPARE(Column(model, LibraryTableModel::keywordColumn), keywords);
    }

    void cellsShowTheSourceTitleTheRunsNewAndTheHeat()
    {
        LibraryTableModel model;
        QVERIFY(OpenAndWait(model));
        model.SetRun(secondRun);
        // Four distinct keywords across the two runs, 手机膜 counted once.
        QCOMPARE(model.rowCount(), 4);
        // Row 3 is 二手手机, which only the second run's source named; the cell shows that source's
        // title rather than its name.
        QCOMPARE(model.index(3, LibraryTableModel::sourceColumn).data().toString(), U(u"360下拉"));
        // Only the row the set run found first is marked 新; every other fresh cell is empty.
        QCOMPARE(Column(model, LibraryTableModel::freshColumn), (QStringList{QString(), QString(), QString(), U(u"新")}));
        // 手机膜: third in baidu's list, first in 360's.
        const int heat = karvelo::HeatScore({{"baidu", 3}, {"so", 1}});
        // Row 2 is 手机膜, so the heat shown must be exactly what HeatScore gives for its two sources
        // and their ranks.
        QCOMPARE(model.index(2, LibraryTableModel::heatColumn).data().toInt(), heat);
        QCOMPARE(model.index(2, LibraryTableModel::sourcesColumn).data().toInt(), 2);
        // The heat header is shown in Chinese.
        QCOMPARE(model.headerData(LibraryTableModel::heatColumn, Qt::Horizontal).toString(), U(u"热度"));
    }

    // No analysis is kept in this library: the heat shown is worked out, and so is the order.
    void theHeatColumnSortsAsItShows()
    {
        LibraryTableModel model;
        QVERIFY(OpenAndWait(model));
        // Sorting on heat is asked of a library that keeps no heat, so the model has to order by
        // the values it works out itself.
        model.sort(LibraryTableModel::heatColumn, Qt::DescendingOrder);
        QTRY_VERIFY_WITH_TIMEOUT(!model.Selecting(), 5000);
        QCOMPARE(model.rowCount(), 4);
        QList<int> heats;
        for (int row = 0; row < model.rowCount(); ++row)
            heats.append(model.index(row, LibraryTableModel::heatColumn).data().toInt());
        QList<int> sorted = heats;
        // The shown heats must already be in descending order, so sorting a copy of them changes
        // nothing.
        std::sort(sorted.begin(), sorted.end(), std::greater<int>());
        QCOMPARE(heats, sorted);
        // The first heat is strictly above the last, so four equal heats cannot pass the sort
        // check.
        QVERIFY(heats.first() > heats.last());
    }

    // The heat worked out beside the table is worked out again once a run writes: sorted by it, a
    // keyword that more sources now name comes first.
    void theHeatSortFollowsARunsWrites()
    {
        LibraryTableModel model;
        QVERIFY(OpenAndWait(model));
        model.sort(LibraryTableModel::heatColumn, Qt::DescendingOrder);
        QTRY_VERIFY_WITH_TIMEOUT(!model.Selecting(), 5000);
        // Before the writes, 二手手机 has one source at rank 1, and the sort does not put it first.
        QVERIFY(Column(model, LibraryTableModel::keywordColumn).first() != U(u"二手手机"));
        {
            karvelo::LibraryProblem problem;
            // A second connection writes to the same file while the model still has it open; the
            // braces close it before Reselect.
            auto library = karvelo::Library::Open(path.toStdString(), karvelo::Library::Access::Write, problem);
            QVERIFY2(library, problem.message.c_str());
            // Three more sources each name only 二手手机 at rank 1, raising it to four sources.
            for (const char* source : {"sogou", "bing", "zhidao"})
                QVERIFY(Record(*library, source, "手机", {"二手手机"}) > 0);
        }
        // Reselect queries again and works the heat out again from the new runs.
        model.Reselect();
        QTRY_VERIFY_WITH_TIMEOUT(!model.Selecting(), 5000);
        QCOMPARE(Column(model, LibraryTableModel::keywordColumn).first(), U(u"二手手机"));
        QList<int> heats;
        for (int row = 0; row < model.rowCount(); ++row)
            heats.append(model.index(row, LibraryTableModel::heatColumn).data().toInt());
        // The whole column must still be descending after the reselect, not just its first row.
        QVERIFY(std::is_sorted(heats.begin(), heats.end(), std::greater<int>()));
    }

    // A run adds keywords after those shown: they are inserted, and the rows before stay where
    // they are rather than the whole table being reset.
    void keywordsARunAddsAreInsertedAfterTheOthers()
    {
        LibraryTableModel model;
        QVERIFY(OpenAndWait(model));
        // The count taken next must be of a settled table, so any selecting still going on is
        // waited out first.
        QTRY_VERIFY_WITH_TIMEOUT(!model.Selecting(), 5000);
        const int before = model.rowCount();
        QSignalSpy inserted(&model, &LibraryTableModel::rowsInserted);
        QSignalSpy reset(&model, &LibraryTableModel::modelReset);
        {
            karvelo::LibraryProblem libraryProblem;
            auto library = karvelo::Library::Open(path.toStdString(), karvelo::Library::Access::Write, libraryProblem);
            QVERIFY2(library, libraryProblem.message.c_str());
            // 手机支架 is a keyword no earlier run found.
            QVERIFY(Record(*library, "sogou", "手机", {"手机支架"}) > 0);
        }
        model.Reselect();
        QTRY_VERIFY_WITH_TIMEOUT(!model.Selecting(), 5000);
        QCOMPARE(model.rowCount(), before + 1);
        // One insertion and no reset: the rows already shown are kept in place.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(reset.count(), 0);
        // With no sort set, the new keyword lands at index `before`, after every row shown before
        // it.
        QCOMPARE(model.index(before, LibraryTableModel::keywordColumn).data().toString(), U(u"手机支架"));
    }

    void aFileThatIsNoLibraryIsRefusedInChinese()
    {
        const std::string other = folder.File("notes.sqlite");
        // Plain text under a .sqlite name; the temporary stream is flushed and closed at the end
        // of this statement, before Open reads the file.
        std::ofstream(other) << "not a database at all, just some notes\n";
        LibraryTableModel model;
        QString problem;
        QVERIFY(!model.Open(QString::fromStdString(other), problem));
        // The message names the file the person picked.
        QVERIFY2(problem.contains(U(u"notes.sqlite")), qPrintable(problem));
        // The message must not name SQLite.
        QVERIFY2(!problem.contains(QStringLiteral("SQLite")), qPrintable(problem));
        // A refused file leaves the model with no rows.
        QCOMPARE(model.rowCount(), 0);
    }

private:
    // Opens the test's library and waits for its first answer.
    bool OpenAndWait(LibraryTableModel& model) const
    {
        QSignalSpy selected(&model, &LibraryTableModel::selected);
        QString problem;
        // A refused file is logged and reported as false, so the caller's QVERIFY fails with the
        // reason in the log.
        if (!model.Open(path, problem)) {
            qWarning("%s", qPrintable(problem));
            return false;
        }
        // True only when the model's selected signal arrives within five seconds.
        return selected.wait(5000);
    }

    // Holds lib.sqlite and notes.sqlite for the whole test object's life.
    karvelo::testsupport::TempFolder folder;
    QString path;
    // Stays 0 until initTestCase records the second run.
    qint64 secondRun = 0;
};

// The test class sits in this .cpp file, so its moc output is included at the end.
QTEST_MAIN(LibraryTableModelTest)
#include "library_table_model_test.moc"
