// The workbench's 分组, 意图 and 热度 columns, the groups panel, the charts and the export of them.
#include <cmath>

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#ifndef Q_MOC_RUN
#include "analysis/heat.h"
#include "analysis/library_analysis.h"
#include "app/workbench/analysis/analysis_panel.h"
#include "app/workbench/analysis/analysis_pipeline.h"
#include "app/common/export.h"
#include "app/workbench/workbench_form.h"
#include "app/workbench/workbench_window.h"
#include "library/library.h"
#include "mine/mine_engine.h"
#include "tests/support/site_server.h"
#endif

using karvelo::MinedRow;
using karvelo::WorkbenchWindow;
using karvelo::testsupport::ScopedSiteProxy;
using karvelo::testsupport::SiteServer;

namespace {

QString U(const char16_t* text) { return QString::fromUtf16(text); }

// Two clear groups (手机, 电脑) and keywords with price and how-to cue words, among keywords of
// other topics, so that neither word is held by so much of the list that it is the list's topic.
std::vector<MinedRow> SampleRows()
{
    const QStringList keywords = {U(u"手机价格"), U(u"手机多少钱"),   U(u"手机怎么设置"), U(u"手机哪个好"),
                                  U(u"电脑价格"), U(u"电脑怎么设置"), U(u"电脑多少钱"),   U(u"今天天气"),
                                  U(u"红烧肉"),   U(u"英语四级"),     U(u"篮球规则"),     U(u"咖啡机"),
                                  U(u"跑步鞋"),   U(u"养猫"),         U(u"钢琴"),         U(u"露营装备"),
                                  U(u"茶叶"),     U(u"油画"),         U(u"摄影"),         U(u"围棋")};
    std::vector<MinedRow> rows;
    for (const QString& keyword : keywords)
        rows.push_back({keyword, QStringLiteral("baidu"), U(u"数码"), U(u"数码"), 1, {}, {}});
    return rows;
}

int BarCount(QChartView* view)
{
    int bars = 0;
    for (QAbstractSeries* series : view->chart()->series())
        if (auto* horizontal = qobject_cast<QHorizontalBarSeries*>(series))
            for (QBarSet* set : horizontal->barSets())
                bars += set->count();
    return bars;
}

// The chart's bars as label and value, the top bar first, as the analysis gives them.
QList<QPair<QString, long>> Bars(QChartView* view)
{
    QList<QPair<QString, long>> bars;
    const QList<QAbstractSeries*> series = view->chart()->series();
    auto* horizontal = series.size() == 1 ? qobject_cast<QHorizontalBarSeries*>(series.first()) : nullptr;
    if (!horizontal || horizontal->count() != 1)
        return bars;
    const QList<QAbstractAxis*> axes = view->chart()->axes(Qt::Vertical, horizontal);
    auto* categories = axes.size() == 1 ? qobject_cast<QBarCategoryAxis*>(axes.first()) : nullptr;
    QBarSet* set = horizontal->barSets().first();
    if (!categories || categories->count() != set->count())
        return bars;
    for (int i = set->count() - 1; i >= 0; --i)
        bars.append({categories->at(i), long(set->at(i))});
    return bars;
}

}  // namespace

class WorkbenchAnalysisTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir settingsFolder;
    std::unique_ptr<QTemporaryDir> dataFolder;  // $XDG_DATA_HOME, where the default library lives
    std::unique_ptr<WorkbenchWindow> window;

    template <typename T>
    T* Find(const QString& name) const
    {
        T* found = window->findChild<T*>(name);
        if (!found)
            qWarning("no control named %s", qPrintable(name));
        return found;
    }

    QString UserFile(const QString& name) const
    {
        return settingsFolder.filePath(QStringLiteral("karvelo/") + name);
    }

    karvelo::AnalysisPipeline* Pipeline() const { return window->findChild<karvelo::AnalysisPipeline*>(); }

    bool FillAndWait()
    {
        window->Model().Append(SampleRows());
        return QTest::qWaitFor([&] { return Pipeline()->Settled(); }, 60000);
    }

    QStringList ShownKeywords() const
    {
        QStringList keywords;
        for (const MinedRow& row : window->ShownRows())
            keywords.append(row.keyword);
        keywords.sort();
        return keywords;
    }

    void ClickGroup(const QString& group, Qt::KeyboardModifiers modifiers = {})
    {
        auto* tree = Find<QTreeWidget>(QStringLiteral("groups"));
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == group) {
                if ((*it)->parent()) (*it)->parent()->setExpanded(true);
                tree->scrollToItem(*it);
                const QPoint centre = tree->visualItemRect(*it).center();
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, centre);
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no group ") + group));
    }

private slots:
    void initTestCase()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
        qputenv("XDG_CONFIG_HOME", settingsFolder.path().toUtf8());
        // A user dictionary whose only word is no UTF-8: read once, when the first window loads the
        // dictionary, and it adds no word that could change the groups the other cases expect.
        QVERIFY(QDir(settingsFolder.path()).mkpath(QStringLiteral("karvelo")));
        QFile dictionary(UserFile(QStringLiteral("user.dict")));
        QVERIFY(dictionary.open(QIODevice::WriteOnly));
        dictionary.write("# my words\n\xff\xfe\n");
    }

    void init()
    {
        // A library of each test's own: the analysis reads the library the table shows.
        dataFolder = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", dataFolder->path().toUtf8());
        window = std::make_unique<WorkbenchWindow>();
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        QFile::remove(UserFile(QStringLiteral("workbench.ini")));
    }

    // The heat `analyse --library` gives each keyword of the library: the same function over the
    // same sources and positions.
    QHash<QString, int> LibraryHeats() const
    {
        QHash<QString, int> heats;
        karvelo::LibraryProblem problem;
        const auto library =
            karvelo::Library::Open(window->LibraryPath().toStdString(), karvelo::Library::Access::Read, problem);
        karvelo::LibraryKeywordSet set;
        if (!library || !karvelo::ReadLibraryKeywordSet(*library, set, problem))
            qWarning("%s", problem.message.c_str());
        for (const karvelo::KeywordRow& row : set.rows)
            heats.insert(QString::fromStdString(row.keyword), karvelo::HeatScore(row.sightings));
        return heats;
    }

    QHash<QString, int> WindowHeats() const
    {
        QHash<QString, int> heats;
        QAbstractItemModel* shown = Find<QTableView>(QStringLiteral("results"))->model();
        const int heatColumn = window->Model().columnCount() + 2;
        for (int row = 0; row < shown->rowCount(); ++row)
            heats.insert(shown->index(row, 0).data().toString(), shown->index(row, heatColumn).data().toInt());
        return heats;
    }

    bool RunAndSettle(const QString& seed, const QStringList& sources)
    {
        window->findChild<QPlainTextEdit*>(QStringLiteral("seeds"))->setPlainText(seed);
        for (const std::string& name : karvelo::MineSourceNames)
            window->findChild<QCheckBox*>(QStringLiteral("source_") + QString::fromStdString(name))
                ->setChecked(sources.contains(QString::fromStdString(name)));
        window->findChild<QDoubleSpinBox*>(QStringLiteral("delay"))->setValue(0);
        window->findChild<QSpinBox*>(QStringLiteral("depth"))->setValue(1);
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        return window->Start() && finished.wait(30000) &&
               QTest::qWaitFor([&] { return Pipeline()->Settled(); }, 60000);
    }

    void theColumnsFillWithGroupIntentAndHeat()
    {
        QVERIFY2(FillAndWait(), qPrintable(Pipeline()->Problem()));
        auto* table = Find<QTableView>(QStringLiteral("results"));
        QAbstractItemModel* shown = table->model();
        const int first = window->Model().columnCount();
        QCOMPARE(shown->columnCount(), first + 3);
        QCOMPARE(shown->headerData(first, Qt::Horizontal).toString(), U(u"分组"));
        QCOMPARE(shown->headerData(first + 1, Qt::Horizontal).toString(), U(u"意图"));
        QCOMPARE(shown->headerData(first + 2, Qt::Horizontal).toString(), U(u"热度"));
        for (int row = 0; row < shown->rowCount(); ++row) {
            const QString keyword = shown->index(row, 0).data().toString();
            const QString group = shown->index(row, first).data().toString();
            if (keyword.startsWith(U(u"手机")))
                QCOMPARE(group, U(u"手机"));
            if (keyword.startsWith(U(u"电脑")))
                QCOMPARE(group, U(u"电脑"));
            // A number, so the column sorts numerically; one suggestion source gives some heat.
            QCOMPARE(shown->index(row, first + 2).data().typeId(), QMetaType::Int);
            QVERIFY(shown->index(row, first + 2).data().toInt() > 0);
        }
        table->sortByColumn(first + 2, Qt::DescendingOrder);
        QCOMPARE(shown->rowCount(), 20);
    }

    // A keyword two lists give, at different places, is as hot in the window as `analyse --library`
    // says: when the run that found it ends, after the library is opened again, and after a later
    // run adds a third source.
    void theHeatIsTheLibrarysEverywhere()
    {
        SiteServer site(R"({"rules": [
            {"host": "suggestion.baidu.com", "suggest_words": ["{q}价格", "{q}多少钱"]},
            {"host": "sug.so.360.cn", "suggest_words": ["{q}报价", "{q}价格"]},
            {"host": "w.sugg.sogou.com", "suggest_words": ["{q}价格"]}]})");
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        const QString twice = U(u"手机价格");

        QVERIFY2(RunAndSettle(U(u"手机"), {QStringLiteral("baidu"), QStringLiteral("so")}),
                 qPrintable(Pipeline()->Problem()));
        QHash<QString, int> expected = LibraryHeats();
        QCOMPARE(expected.size(), 3);
        // Two sources make it hotter than the first list alone would.
        QVERIFY(expected.value(twice) > expected.value(U(u"手机多少钱")));
        QCOMPARE(WindowHeats(), expected);

        QString problem;
        QVERIFY2(window->OpenLibrary(window->LibraryPath(), false, problem), qPrintable(problem));
        QVERIFY(QTest::qWaitFor([&] { return window->Model().rowCount() == 3 && Pipeline()->Settled(); }, 60000));
        QCOMPARE(WindowHeats(), expected);

        const int before = expected.value(twice);
        QVERIFY2(RunAndSettle(U(u"手机"), {QStringLiteral("sogou")}), qPrintable(Pipeline()->Problem()));
        expected = LibraryHeats();
        QVERIFY(expected.value(twice) > before);
        QCOMPARE(WindowHeats(), expected);
    }

    void clickingAGroupFiltersTheTableAndCtrlClickAddsOne()
    {
        QVERIFY2(FillAndWait(), qPrintable(Pipeline()->Problem()));
        ClickGroup(U(u"手机"));
        QCOMPARE(ShownKeywords().size(), 4);
        QCOMPARE(Find<QLabel>(QStringLiteral("count"))->text(), U(u"显示 4 / 共 20"));
        for (const QString& keyword : ShownKeywords())
            QVERIFY2(keyword.startsWith(U(u"手机")), qPrintable(keyword));
        ClickGroup(U(u"电脑"), Qt::ControlModifier);
        QCOMPARE(ShownKeywords().size(), 7);
        QVERIFY(!ShownKeywords().contains(U(u"今天天气")));
        // A plain click on the other group chooses it alone.
        ClickGroup(U(u"电脑"));
        QCOMPARE(ShownKeywords().size(), 3);
    }

    // Rows found after a group was chosen join the shown ones once analysed, beyond the first
    // chunk of rows the views are told about too.
    void rowsFoundLaterJoinTheChosenGroup()
    {
        QVERIFY2(FillAndWait(), qPrintable(Pipeline()->Problem()));
        ClickGroup(U(u"手机"));
        QCOMPARE(ShownKeywords().size(), 4);
        // One in ten holds 手机, so it stays a page of the list rather than its topic.
        std::vector<MinedRow> more;
        for (int i = 0; i < 2500; ++i)
            more.push_back({(i % 10 == 0 ? U(u"二手手机%1号") : U(u"杂项%1")).arg(i), QStringLiteral("so"), U(u"数码"),
                            U(u"数码"), 2, {}, {}});
        window->Model().Append(std::move(more));
        QVERIFY(QTest::qWaitFor([&] { return Pipeline()->Settled(); }, 60000));
        QCOMPARE(ShownKeywords().size(), 254);
    }

    void theIntentFilterShowsOnlyRowsWithThatIntent()
    {
        QVERIFY2(FillAndWait(), qPrintable(Pipeline()->Problem()));
        auto* intents = Find<QComboBox>(QStringLiteral("intentFilter"));
        QVERIFY(intents->count() > 1);
        intents->setCurrentIndex(1);
        const QString tag = intents->currentData().toString();
        const int shown = int(window->ShownRows().size());
        QVERIFY(shown > 0 && shown < 20);
        auto* table = Find<QTableView>(QStringLiteral("results"));
        const int intentColumn = window->Model().columnCount() + 1;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            QVERIFY(table->model()->index(row, intentColumn).data().toString().split(U(u"、")).contains(tag));
        intents->setCurrentIndex(0);
        QCOMPARE(int(window->ShownRows().size()), 20);
    }

    void theChartsDrawBars()
    {
        QVERIFY2(FillAndWait(), qPrintable(Pipeline()->Problem()));
        QVERIFY(BarCount(Find<QChartView>(QStringLiteral("rootChart"))) >= 2);
        QVERIFY(BarCount(Find<QChartView>(QStringLiteral("intentChart"))) >= 1);
    }

    void theCountAxisStepsInWholeNumbers_data()
    {
        QTest::addColumn<long>("most");
        QTest::newRow("one keyword") << 1L;
        QTest::newRow("three: no ticks at 0.5") << 3L;
        QTest::newRow("ten") << 10L;
        QTest::newRow("345: no 172 or 517") << 345L;
        QTest::newRow("a million") << 1000000L;
        QTest::newRow("just under a million") << 999999L;
    }

    void theCountAxisStepsInWholeNumbers()
    {
        QFETCH(long, most);
        const long step = karvelo::ChartTickStep(most);
        const long end = karvelo::ChartAxisEnd(most);
        long power = step;
        while (power % 10 == 0)
            power /= 10;
        QVERIFY2(power == 1 || power == 2 || power == 5, qPrintable(QString::number(step)));
        QCOMPARE(end % step, 0L);
        // Past the biggest bar, with its count beside it, and few enough ticks to be read.
        QVERIFY(end > most);
        QVERIFY2(end / step >= 2 && end / step <= 8, qPrintable(QStringLiteral("%1 / %2").arg(end).arg(step)));
    }

    // Every name whole, each count on its bar and exact in the tooltip, ticks on whole numbers.
    void theChartsCanBeRead()
    {
        QVERIFY2(FillAndWait(), qPrintable(Pipeline()->Problem()));
        for (const QString& name : {QStringLiteral("rootChart"), QStringLiteral("intentChart")}) {
            auto* view = Find<QChartView>(name);
            const QList<QAbstractSeries*> series = view->chart()->series();
            QCOMPARE(series.size(), 1);
            auto* bars = qobject_cast<QHorizontalBarSeries*>(series.first());
            QVERIFY(bars && bars->isLabelsVisible());
            auto* categories = qobject_cast<QBarCategoryAxis*>(view->chart()->axes(Qt::Vertical).value(0));
            auto* numbers = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).value(0));
            QVERIFY(categories && numbers);
            QVERIFY(!categories->truncateLabels());
            QCOMPARE(numbers->tickType(), QValueAxis::TicksDynamic);
            QCOMPARE(numbers->tickAnchor(), 0.0);
            QVERIFY(numbers->tickInterval() >= 1 && numbers->tickInterval() == std::floor(numbers->tickInterval()));
            QBarSet* set = bars->barSets().first();
            for (int i = 0; i < set->count(); ++i)
                QVERIFY(numbers->max() > set->at(i));
            const int last = set->count() - 1;
            emit set->hovered(true, last);
            QCOMPARE(view->property("barToolTip").toString(),
                     karvelo::BarToolTip(categories->at(last), long(set->at(last))));
        }
        QCOMPARE(karvelo::BarToolTip(U(u"价格"), 1234567), U(u"价格：%1 个关键词").arg(QLocale::system().toString(1234567)));
    }

    // Later outcomes change the bars the charts have in place: they must still show exactly what
    // the analysis counted, new roots and the new order too.
    void theChartsFollowLaterRowsExactly()
    {
        QVERIFY2(FillAndWait(), qPrintable(Pipeline()->Problem()));
        auto* roots = Find<QChartView>(QStringLiteral("rootChart"));
        auto* intents = Find<QChartView>(QStringLiteral("intentChart"));
        QCOMPARE(Bars(roots), Pipeline()->Latest()->topRoots);
        const auto addComputers = [&](int from, int count) {
            std::vector<MinedRow> more;
            for (int i = from; i < from + count; ++i)
                more.push_back({U(u"电脑价格%1").arg(i), QStringLiteral("so"), U(u"数码"), U(u"数码"), 2, {}, {}});
            window->Model().Append(std::move(more));
            return QTest::qWaitFor([&] { return Pipeline()->Settled(); }, 60000);
        };
        // 电脑 overtakes 手机: the roots change their order.
        QVERIFY(addComputers(0, 30));
        QCOMPARE(Pipeline()->Latest()->groups.size(), 50);
        QCOMPARE(Bars(roots), Pipeline()->Latest()->topRoots);
        QCOMPARE(Bars(intents), Pipeline()->Latest()->intentCounts);
        // More of the same: the order stays, the counts grow.
        QVERIFY(addComputers(30, 5));
        QCOMPARE(Bars(roots), Pipeline()->Latest()->topRoots);
        QCOMPARE(Bars(intents), Pipeline()->Latest()->intentCounts);
        // A root never seen before joins the chart.
        window->Model().Append({{U(u"相机价格"), QStringLiteral("so"), U(u"数码"), U(u"数码"), 2, {}, {}}});
        QVERIFY(QTest::qWaitFor([&] { return Pipeline()->Settled(); }, 60000));
        QCOMPARE(Bars(roots), Pipeline()->Latest()->topRoots);
        QCOMPARE(Bars(intents), Pipeline()->Latest()->intentCounts);
    }

    void aCsvExportCarriesTheColumnsUnderTheirChineseHeaders()
    {
        QVERIFY2(FillAndWait(), qPrintable(Pipeline()->Problem()));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("out.csv"));
        QString error;
        QVERIFY2(window->Export(path, karvelo::ExportFormat::csv, error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(0), U(u"关键词,来源,种子,父词,层级,答案,新,首次发现,来源数,分组,意图,热度"));
        const QString phone = lines.filter(U(u"手机价格")).value(0);
        QVERIFY2(phone.startsWith(U(u"手机价格,百度下拉,")) && phone.contains(U(u",手机,")), qPrintable(phone));
    }

    // The user's damaged files are named, with the line, in the panel; the built-in intents are
    // used, so the user's tag that would mark 今天天气 does not.
    void damagedUserFilesAreNamedAndTheBuiltinIntentsUsed()
    {
        const QString intentsPath = UserFile(QStringLiteral("intents.tsv"));
        const auto removeIntents = qScopeGuard([&] { QFile::remove(intentsPath); });
        QFile intentsFile(intentsPath);
        QVERIFY(intentsFile.open(QIODevice::WriteOnly));
        intentsFile.write(QStringLiteral("# mine\n自定\t天气\n坏行没有制表符\n").toUtf8());
        intentsFile.close();
        QVERIFY2(FillAndWait(), qPrintable(Pipeline()->Problem()));
        const QString note = Find<QLabel>(QStringLiteral("analysisNote"))->text();
        QVERIFY2(note.contains(intentsPath + QStringLiteral(" line 3")), qPrintable(note));
        QVERIFY2(note.contains(UserFile(QStringLiteral("user.dict")) + QStringLiteral(" line 2")), qPrintable(note));
        QVERIFY2(note.contains(U(u"已分析 20 行")), qPrintable(note));
        auto* intents = Find<QComboBox>(QStringLiteral("intentFilter"));
        QVERIFY(intents->count() > 1);
        QCOMPARE(intents->findData(U(u"自定")), -1);
    }

    // Run alone with KARVELO_DICT_DIR naming a folder that holds no dictionary.
    void aMissingDictionaryIsNamedAndTheTableStillWorks()
    {
        if (!qEnvironmentVariable("KARVELO_DICT_DIR").contains(QStringLiteral("no-such")))
            QSKIP("needs KARVELO_DICT_DIR set to a missing folder");
        window->Model().Append(SampleRows());
        auto* note = Find<QLabel>(QStringLiteral("analysisNote"));
        QTRY_VERIFY_WITH_TIMEOUT(note->text().contains(qEnvironmentVariable("KARVELO_DICT_DIR")), 20000);
        // Said in Chinese, with what to do; the segmenter's English only in the tooltip.
        QVERIFY2(note->text().contains(U(u"找不到分词词典")) && note->text().contains(QStringLiteral("KARVELO_DICT_DIR")) &&
                     !note->text().contains(QStringLiteral("was not found")),
                 qPrintable(note->text()));
        QVERIFY2(note->toolTip().contains(QStringLiteral("was not found")), qPrintable(note->toolTip()));
        QCOMPARE(int(window->ShownRows().size()), 20);
        QString error;
        QTemporaryDir folder;
        QVERIFY2(window->Export(folder.filePath(QStringLiteral("out.csv")), karvelo::ExportFormat::csv, error),
                 qPrintable(error));
    }
};

QTEST_MAIN(WorkbenchAnalysisTest)
#include "workbench_analysis_test.moc"
