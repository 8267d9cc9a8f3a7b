// The mining workbench against the loopback site, offscreen: runs, stop and close mid-run,
// the table's filter and copy, export read back in every format, remembered settings.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QTreeView>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <QtTest>
#include <SQLiteCpp/SQLiteCpp.h>

#ifndef Q_MOC_RUN
#include "app/common/export.h"
#include "app/classic/qt_surface.h"
#include "app/workbench/library/library_table_model.h"
#include "app/workbench/seeds_loader.h"
#include "app/workbench/workbench_form.h"
#include "app/workbench/workbench_window.h"
#include "classic/word_list.h"
#include "library/library.h"
#include "library/library_analysis_store.h"
#include "library/library_table.h"
#include "library/library_tools.h"
#include "tests/support/gbk.h"
#include "tests/support/site_server.h"
#endif

using karvelo::ExportFormat;
using karvelo::MinedRow;
using karvelo::WorkbenchWindow;
using karvelo::testsupport::Gbk;
using karvelo::testsupport::ReadWholeFile;
using karvelo::testsupport::ScopedSiteProxy;
using karvelo::testsupport::SiteServer;
using karvelo::testsupport::TempFolder;

namespace {

// Builds a QString from a NUL-terminated UTF-16 literal, so the Chinese text in the tests can be
// written as u"" literals and compared with what the window shows.
QString U(const char16_t* text) { return QString::fromUtf16(text); }

// Turns a std::string path from the temporary folders into a QString; fromStdString reads the
// bytes as UTF-8.
QString Q(const std::string& path) { return QString::fromStdString(path); }

// A first search page answered as usual, every later request to the question site never answered:
// a run that has found ten keywords and then waits.
const char* const firstPageThenSilence = R"({"rules": [
    {"host": "zhidao.baidu.com", "times": 1},
    {"host": "zhidao.baidu.com", "behaviour": "silent"}]})";

// Builds a row with only the mined fields set; fresh, firstSeen and sourceCount keep their
// defaults, and the copy and export checks expect a source count of 1 for rows made here.
MinedRow Row(const QString& keyword, const QString& source, const QString& seed, int depth, const QString& answer,
             const QString& parent = {})
{
    MinedRow row;
    row.keyword = keyword;
    row.source = source;
    row.seed = seed;
    // An empty parent falls back to the seed, so a depth-one row names its seed as 父词: Row(手机怎么样,
    // zhidao, 手机, 1, …) gets parent 手机, while the third awkward row passes 手机壳 itself.
    row.parent = parent.isEmpty() ? seed : parent;
    row.depth = depth;
    row.answer = answer;
    return row;
}

// Rows that a naive writer gets wrong: commas, quotes, line breaks, Chinese, an empty answer.
std::vector<MinedRow> AwkwardRows()
{
    // The first, as a run has just found it again: 新, when the library first had it, three sources.
    MinedRow found = Row(U(u"手机怎么样"), QStringLiteral("zhidao"), U(u"手机"), 1, U(u"答案, 带逗号"));
    // These three fields feed the 新, 首次发现 and 来源数 columns, so the copy, CSV and workbook checks
    // see them filled in for this row only.
    found.fresh = true;
    found.firstSeen = QStringLiteral("2026-12-12 21:55");
    found.sourceCount = 3;
    // The order matters: tests index these rows by position, copy rows 0 and 2 by table row, and
    // compare each exported line with Fields() of the row at the same index.
    return {
        found,
        Row(U(u"手机 \"双卡\""), QStringLiteral("baidu"), U(u"手机"), 1, QString()),
        Row(U(u"手机壳哪个牌子好用又便宜又耐摔还好看"), QStringLiteral("so"), U(u"手机"), 2,
            U(u"第一行\n第二行"), U(u"手机壳")),
        Row(QStringLiteral("iphone 15"), QStringLiteral("bing"), QStringLiteral("iphone"), 3, QString()),
    };
}

// Streams one member of a zip archive (an .xlsx is one) through the external unzip tool, which
// must be on PATH. A timeout after ten seconds or a non-zero exit gives an empty array, so XML
// readers fed from it see no elements at all.
QByteArray Unzip(const QString& archive, const QString& member)
{
    QProcess unzip;
    // -p writes the member's bytes to standard output instead of extracting a file, so nothing is
    // left in the test folders.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(10000) || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

// An RFC 4180 reader: quoted fields may hold commas, doubled quotes and line breaks.
QList<QStringList> ParseCsv(const QString& text)
{
    // A small state machine: field collects characters, record collects fields, records collects
    // finished lines, and quoted says whether the reader is inside double quotes.
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one literal quote, and ++i skips its second
            // half; "a""b" reads as a"b.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                // A lone quote only leaves the quoted state; any characters after it still join
                // the same field.
                quoted = false;
            } else {
                // Commas and line breaks inside quotes are kept as data, which is how the answer
                // 第一行\n第二行 survives the round trip.
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            // A quote outside quotes opens quoting wherever it appears, not only at the start of a
            // field.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            // A comma outside quotes closes the field; the record stays open until a line ends.
            record.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            record.append(field);
            field.clear();
            records.append(record);
            record.clear();
            // Skips the LF of the pair so it does not start the next field.
            ++i;
        } else {
            field += c;
        }
    }
    // Keeps a last line that has no CR LF. A file ending in CR LF leaves both field and record
    // empty here, so no empty record is added: a header plus ten rows gives 11 records.
    if (!field.isEmpty() || !record.isEmpty()) {
        record.append(field);
        records.append(record);
    }
    return records;
}

// The cells of the first sheet of a workbook, as text, row by row; and which cells are bold.
struct SheetCells {
    // One list per <row> element, in document order; cells sit at their column index, with gaps
    // padded by empty strings.
    QList<QStringList> rows;
    // Pairs of (row index in rows, zero-based column) for every cell whose style points at a bold
    // font.
    std::set<std::pair<int, int>> bold;
    // The width attribute of each <col> element, in the order they appear.
    QList<double> widths;
};

// Turns a cell reference into a zero-based column by reading its leading letters as bijective base
// 26: "C5" gives 3, so 2; "AA3" gives 1·26+1 = 27, so 26. It expects upper-case ASCII letters and
// stops at the first non-letter; an empty reference gives -1.
int ColumnIndex(const QString& reference)
{
    int column = 0;
    for (const QChar c : reference) {
        if (!c.isLetter())
            break;
        column = column * 26 + (c.toLatin1() - 'A' + 1);
    }
    return column - 1;
}

// Reads three parts of the workbook: shared strings to resolve text cells, styles to learn which
// cell styles use a bold font, then the first sheet's rows, cells and column widths.
SheetCells ReadSheet(const QString& path)
{
    // Each <si> starts a new shared string and every <t> inside it is appended, so text split into
    // runs comes back as one string.
    QStringList shared;
    QXmlStreamReader strings(Unzip(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        strings.readNext();
        // The <t> guard keeps a text element that comes before any <si> from writing into a
        // missing entry.
        if (strings.isStartElement() && strings.name() == QLatin1String("si"))
            shared.append(QString());
        else if (strings.isStartElement() && strings.name() == QLatin1String("t") && !shared.isEmpty())
            shared.last() += strings.readElementText();
    }

    // boldFonts is indexed by font id, in the order fonts are listed; styleFonts is indexed by
    // cell style (the cell's s attribute) and holds that style's fontId.
    QList<bool> boldFonts;
    QList<int> styleFonts;
    QXmlStreamReader styles(Unzip(path, QStringLiteral("xl/styles.xml")));
    // The flags confine <font>/<b> to the <fonts> list and <xf> to <cellXfs>; <xf> also appears in
    // other lists, and counting those would shift the indices that the s attribute refers to.
    bool inFonts = false, inCellStyles = false;
    while (!styles.atEnd()) {
        styles.readNext();
        // The name is read once and used for both the start and the end branches below.
        const auto name = styles.name();
        if (styles.isStartElement()) {
            if (name == QLatin1String("fonts"))
                inFonts = true;
            else if (name == QLatin1String("cellXfs"))
                inCellStyles = true;
            else if (inFonts && name == QLatin1String("font"))
                boldFonts.append(false);
            else if (inFonts && name == QLatin1String("b") && !boldFonts.isEmpty())
                boldFonts.last() = true;
            else if (inCellStyles && name == QLatin1String("xf"))
                styleFonts.append(styles.attributes().value(QLatin1String("fontId")).toInt());
        } else if (styles.isEndElement()) {
            // Closing either list clears its flag, so later elements of the same name are ignored.
            if (name == QLatin1String("fonts"))
                inFonts = false;
            else if (name == QLatin1String("cellXfs"))
                inCellStyles = false;
        }
    }

    SheetCells cells;
    QXmlStreamReader sheet(Unzip(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    // column, type and style carry the attributes of the most recent <c> over to the <v> that
    // follows inside it.
    int column = 0, style = 0;
    QString type;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = sheet.attributes();
        // Widths are collected in element order, so one <col> per column is needed for widths[i]
        // to mean column i.
        if (sheet.name() == QLatin1String("col")) {
            cells.widths.append(attributes.value(QLatin1String("width")).toDouble());
        } else if (sheet.name() == QLatin1String("row")) {
            // Rows are counted by appearance, not by their r attribute, so a sheet that skipped an
            // empty row would shift every later index.
            cells.rows.append(QStringList());
        } else if (sheet.name() == QLatin1String("c")) {
            // The r attribute, such as "B2", gives the column; the row part is ignored.
            column = ColumnIndex(attributes.value(QLatin1String("r")).toString());
            type = attributes.value(QLatin1String("t")).toString();
            style = attributes.value(QLatin1String("s")).toInt();
        } else if (sheet.name() == QLatin1String("v") && !cells.rows.isEmpty()) {
            QString value = sheet.readElementText();
            // t="s" marks a shared-string index; an index out of range gives an empty string
            // through value().
            if (type == QLatin1String("s"))
                value = shared.value(value.toInt());
            QStringList& row = cells.rows.last();
            // Pads the row so a cell written after skipped columns lands at its own index.
            while (row.size() <= column)
                row.append(QString());
            row[column] = value;
            // A missing style index falls back to font 0, and a cell with style 0 is never
            // recorded as bold, whatever font 0 is.
            const int font = styleFonts.value(style, 0);
            if (style > 0 && boldFonts.value(font, false))
                cells.bold.insert({int(cells.rows.size()) - 1, column});
        }
    }
    return cells;
}

// A row as the window's exports write it: every column the table shows, the table's source
// names, the level and the count of sources as numbers.
QStringList Fields(const MinedRow& row)
{
    // 分组, 意图 and 热度 stay empty in an export made before the rows are analysed.
    return {row.keyword, karvelo::SourceTitle(row.source), row.seed, row.parent, QString::number(row.depth),
            row.answer, row.fresh ? U(u"新") : QString(), row.firstSeen, QString::number(row.sourceCount),
            QString(), QString(), QString()};
}

// The header of the window's exports: the table's own column titles, in its order.
const QStringList exportHeader = {QString::fromUtf16(u"关键词"), QString::fromUtf16(u"来源"),
                                  QString::fromUtf16(u"种子"),   QString::fromUtf16(u"父词"),
                                  QString::fromUtf16(u"层级"),   QString::fromUtf16(u"答案"),
                                  QString::fromUtf16(u"新"),     QString::fromUtf16(u"首次发现"),
                                  QString::fromUtf16(u"来源数"), QString::fromUtf16(u"分组"),
                                  QString::fromUtf16(u"意图"),   QString::fromUtf16(u"热度")};

}  // namespace

// Drives one WorkbenchWindow per test against the loopback site and temporary folders; init builds
// a fresh window over a fresh library, cleanup destroys it and drops the remembered settings, and
// the helpers fill the form, start runs and wait for rows.
class WorkbenchTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole test case, so every window in every test writes its settings here;
    // cleanup removes the ini file between tests.
    TempFolder settingsFolder;
    // Replaced in each init; cleanup has already destroyed the window by then, so the old library
    // is closed before its folder is deleted.
    std::unique_ptr<TempFolder> dataFolder;  // $XDG_DATA_HOME, where the default library lives
    // Shared by all tests; several reuse the same file names, and some remove what they wrote so
    // the next data row starts without it.
    TempFolder files;
    // Held by pointer so a test can destroy the window and build another one, which stands for the
    // program started again; reset() destroys it at once.
    std::unique_ptr<WorkbenchWindow> window;

    // Looks a control up by object name anywhere under the window. On a miss it only warns and
    // returns null, so callers that use the result directly need the name to exist.
    template <typename T = QWidget>
    T* Find(const QString& name) const
    {
        T* widget = window->findChild<T*>(name);
        if (!widget)
            qWarning("no control named %s", qPrintable(name));
        return widget;
    }

    // Seeds, sources and the rest as a run against the loopback site wants them.
    void Fill(const QStringList& seeds, const QStringList& sources, int depth = 1)
    {
        // One seed a line, the form the seeds box reads.
        Find<QPlainTextEdit>(QStringLiteral("seeds"))->setPlainText(seeds.join(QLatin1Char('\n')));
        // Every source box is set, ticked or not, so a tick remembered by an earlier window's
        // settings cannot add a source to this run.
        for (const std::string& name : karvelo::MineSourceNames) {
            auto* box = Find<QCheckBox>(QStringLiteral("source_") + QString::fromStdString(name));
            box->setChecked(sources.contains(QString::fromStdString(name)));
        }
        Find<QSpinBox>(QStringLiteral("depth"))->setValue(depth);
        // No pause between requests, so runs against the loopback site finish in seconds.
        Find<QDoubleSpinBox>(QStringLiteral("delay"))->setValue(0);
        // The known list is cleared because the window remembers it between windows; a leftover
        // list would silently leave keywords out.
        Find<QLineEdit>(QStringLiteral("knownFile"))->clear();
    }

    // One run of `seed` at 百度知道 to its end; false when it did not start or end.
    bool MineAndWait(const QString& seed)
    {
        // The spy is made before Start so a run that ends quickly is still recorded.
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        Fill({seed}, {"zhidao"});
        // A refused Start short-circuits the wait; otherwise the run has 30 seconds to end.
        return window->Start() && finished.wait(30000);
    }

    // The window started again with a threshold so low that its library is read where it lies:
    // the table's model then, or null when it is not the library's own.
    karvelo::LibraryTableModel* ReopenReadingDirectly()
    {
        {
            // The scope ends the settings object before the window is rebuilt; 5 lies below the
            // ten rows that the run before each caller keeps.
            karvelo::WorkbenchSettings settings;
            settings.setValue(QStringLiteral("table/directFrom"), 5);
        }
        // The old window goes first so its library is released before the new window opens the
        // same file.
        window.reset();
        window = std::make_unique<WorkbenchWindow>();
        window->show();
        // qobject_cast gives null when the table's model is any other type, so callers treat null
        // as the library not being read directly.
        return qobject_cast<karvelo::LibraryTableModel*>(Find<QTableView>(QStringLiteral("results"))->model());
    }

    QSet<QString> Keywords() const
    {
        QSet<QString> keywords;
        // Only the held model is read, and duplicates fold together, so tests compare these sets
        // and check row counts separately.
        for (const MinedRow& row : window->Model().Rows())
            keywords.insert(row.keyword);
        return keywords;
    }

    // Clicks the centre of the named control with the left button, as a person would.
    void Click(const QString& name) { QTest::mouseClick(Find(name), Qt::LeftButton); }

    // Waits until the table holds at least that many rows.
    bool WaitForRows(int count)
    {
        // qWaitFor keeps the event loop running while it polls, so queued rows can arrive; it
        // gives false after 20 seconds.
        return QTest::qWaitFor([&] { return window->Model().rowCount() >= count; }, 20000);
    }

private slots:
    // Runs once, before any init: settings and word list are moved away from the user's own before
    // a window exists.
    void initTestCase()
    {
        // The window's settings live in a folder of this test, never the user's.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Q(settingsFolder.Path()));
        // On Linux the native settings format also follows XDG_CONFIG_HOME, so both routes point
        // into the test's folder.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settingsFolder.Path()));
        // A word list left by an earlier run could otherwise change what later tests find; cleanup
        // removes it again after each test.
        std::remove(karvelo::WordListPath().c_str());
    }

    void init()
    {
        // Every test starts from a library of its own, so what one run keeps never hides another's rows.
        dataFolder = std::make_unique<TempFolder>();
        // Set before the window is built, since the default library lives under this folder and is
        // opened when the window is made.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataFolder->Path()));
        window = std::make_unique<WorkbenchWindow>();
        window->show();
        // A failed check in init fails the test function that follows, so no test runs on a window
        // that was never shown.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The window goes first because destroying it writes its settings; removing the ini
        // afterwards gives the next test the defaults.
        window.reset();
        QFile::remove(Q(settingsFolder.File("karvelo/workbench.ini")));
        std::remove(karvelo::WordListPath().c_str());
    }

    // Two seeds over five sources: the question site gives ten keywords per seed, and the four
    // suggestion hosts each give the same two, so 2 × (10 + 2) = 24 rows, the figure the count
    // label must show.
    void aRunOverFiveSourcesFillsTheTable()
    {
        SiteServer site;
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机"), U(u"电脑")}, {"zhidao", "baidu", "so", "sogou", "bing"});
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);

        // Clicking the button rather than calling Start checks that it is wired; IsRunning
        // straight after shows the run began without waiting for the event loop.
        Click(QStringLiteral("start"));
        QVERIFY(window->IsRunning());
        QVERIFY(finished.wait(30000));

        QSet<QString> expected;
        for (const QString& seed : {U(u"手机"), U(u"电脑")}) {
            for (int n = 1; n <= 10; ++n)
                expected.insert(seed + U(u"问题") + QString::number(n));
            // Every suggestion host answers "Q 1" and "Q 2": each keyword counts once.
            expected.insert(seed + QStringLiteral(" 1"));
            expected.insert(seed + QStringLiteral(" 2"));
        }
        QCOMPARE(Keywords(), expected);
        QCOMPARE(window->Model().rowCount(), expected.size());
        // Each row is depth one and begins with its seed; the loopback site answers a question
        // keyword with the same text, 问题 replaced by 回答, and the suggestion hosts give no answer.
        for (const MinedRow& row : window->Model().Rows()) {
            QCOMPARE(row.depth, 1);
            QVERIFY2(row.keyword.startsWith(row.seed), qPrintable(row.keyword));
            if (row.source == QLatin1String("zhidao"))
                QCOMPARE(row.answer, QString(row.keyword).replace(U(u"问题"), U(u"回答")));
            else
                QVERIFY(row.answer.isEmpty());
        }
        // Every source was asked for every seed.
        std::set<std::string> hosts;
        // Five distinct hosts in the request log show that each source was asked at least once.
        for (const auto& request : site.Requests())
            hosts.insert(request.host);
        QCOMPARE(int(hosts.size()), 5);
        QCOMPARE(Find<QLabel>(QStringLiteral("count"))->text(), U(u"显示 24 / 共 24"));
        auto* tabs = Find<QTabWidget>(QStringLiteral("resultTabs"));
        // With no problems the problems tab stays disabled.
        QVERIFY(!tabs->isTabEnabled(tabs->indexOf(Find(QStringLiteral("problems")))));
        QVERIFY(Find(QStringLiteral("start"))->isEnabled());
        QVERIFY(!Find(QStringLiteral("stop"))->isEnabled());
        const QProgressBar* progress = Find<QProgressBar>(QStringLiteral("progress"));
        // A finished run leaves the bar full.
        QCOMPARE(progress->value(), progress->maximum());

        // Another library, an empty one: the bar starts afresh, and the empty table shows 关键词.
        auto* table = Find<QTableView>(QStringLiteral("results"));
        // Scrolled to the far right first, so the check below can see opening another library
        // bring the table back to its left edge.
        table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
        QVERIFY(table->horizontalScrollBar()->value() > 0);
        QString problem;
        // The true argument lets OpenLibrary make a library at a path where none exists yet, here
        // an empty one.
        QVERIFY2(window->OpenLibrary(Q(files.File("empty.sqlite")), true, problem), qPrintable(problem));
        QCOMPARE(progress->value(), 0);
        // The bar resets at once, but the table empties asynchronously, hence QTRY for the row
        // count.
        QTRY_COMPARE(window->Model().rowCount(), 0);
        QCOMPARE(table->horizontalScrollBar()->value(), 0);
    }

    void aSecondRunAddsToTheLibraryAndARestartShowsItAll()
    {
        SiteServer site;
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        // The library opened at start-up already exists on disk and is named in the title.
        const QString library = window->LibraryPath();
        QVERIFY(window->windowTitle().contains(library));
        QVERIFY(QFile::exists(library));
        Fill({U(u"手机")}, {"zhidao"});
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        QVERIFY(window->Start());
        QVERIFY(finished.wait(30000));
        const QSet<QString> first = Keywords();
        // Ten rows: one answered page of the question site for one seed.
        QCOMPARE(first.size(), 10);

        Fill({U(u"电脑")}, {"zhidao"});
        QVERIFY(window->Start());
        QVERIFY(finished.wait(30000));
        const QSet<QString> both = Keywords();
        QCOMPARE(both.size(), 20);
        // QSet::contains with a set checks that every keyword of the first run is still there.
        QVERIFY(both.contains(first));
        // Only this run's rows are new, and 只看本次 shows just them.
        for (const MinedRow& row : window->Model().Rows())
            QCOMPARE(row.fresh, !first.contains(row.keyword));
        Find<QCheckBox>(QStringLiteral("freshOnly"))->setChecked(true);
        // ShownRows follows the 只看本次 box, so ten rows, all from the second seed.
        QCOMPARE(window->ShownRows().size(), std::size_t(10));
        for (const MinedRow& row : window->ShownRows())
            QVERIFY(row.keyword.startsWith(U(u"电脑")));
        QString error;
        QVERIFY2(window->Export(Q(files.File("fresh.csv")), ExportFormat::csv, error), qPrintable(error));
        // The export follows the same box: 11 records are the header and the ten fresh rows.
        QCOMPARE(ParseCsv(QString::fromStdString(ReadWholeFile(files.File("fresh.csv")).value_or(""))).size(), 11);

        // A new window is the program started again: the same library, every row in the table.
        window.reset();
        // The new window is not shown; it still opens the same library and loads its rows
        // asynchronously, hence WaitForRows.
        window = std::make_unique<WorkbenchWindow>();
        QCOMPARE(window->LibraryPath(), library);
        QVERIFY(WaitForRows(20));
        QCOMPARE(Keywords(), both);
        // After a restart no row is fresh, each has the first-seen time the library kept, and each
        // keyword was met by its one source.
        for (const MinedRow& row : window->Model().Rows()) {
            QVERIFY(!row.fresh);
            QVERIFY(!row.firstSeen.isEmpty());
            QCOMPARE(row.sourceCount, 1);
        }
    }

    // A library past the size the table holds is read where it lies: its rows, a run's new ones as
    // they are committed, 新 and 只看本次, sorting by the header, the count and the export.
    void aBigLibraryIsReadWhereItLies()
    {
        SiteServer site;
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        // The first run fills the default library with ten rows before the window is rebuilt to
        // read it directly.
        QVERIFY(MineAndWait(U(u"手机")));
        karvelo::LibraryTableModel* direct = ReopenReadingDirectly();
        QVERIFY(direct);
        auto* table = Find<QTableView>(QStringLiteral("results"));
        QTRY_COMPARE_WITH_TIMEOUT(direct->rowCount(), 10, 10000);
        // Read directly, the rows live only in the library model; the held model stays empty.
        QVERIFY(window->Model().Rows().empty());

        QSignalSpy again(window.get(), &WorkbenchWindow::RunFinished);
        Fill({U(u"电脑")}, {"zhidao"});
        QVERIFY(window->Start());
        QVERIFY(again.wait(30000));
        // New rows show up as the run commits them; Selecting going false means the model's query
        // is done, so the rows read next are not stale.
        QTRY_COMPARE_WITH_TIMEOUT(direct->rowCount(), 20, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!direct->Selecting(), 10000);
        for (int row = 0; row < direct->rowCount(); ++row) {
            const QString keyword = direct->index(row, karvelo::LibraryTableModel::keywordColumn).data().toString();
            // A non-empty 新 cell marks a fresh row, and only the second seed's keywords may have
            // one.
            const bool fresh = !direct->index(row, karvelo::LibraryTableModel::freshColumn).data().toString().isEmpty();
            QCOMPARE(fresh, keyword.startsWith(U(u"电脑")));
        }
        // The count label and the status both report the library's total of 20.
        QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(QStringLiteral("count"))->text(), U(u"显示 20 / 共 20"), 10000);
        const QString status = Find<QLabel>(QStringLiteral("status"))->text();
        QVERIFY2(status.contains(U(u"词库共 20 个关键词")), qPrintable(status));

        Find<QCheckBox>(QStringLiteral("freshOnly"))->setChecked(true);
        // The fresh filter becomes a query on the library, narrowing to the second run's ten rows.
        QTRY_COMPARE_WITH_TIMEOUT(direct->rowCount(), 10, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!direct->Selecting(), 10000);
        QString error;
        QVERIFY2(window->Export(Q(files.File("fresh.csv")), ExportFormat::csv, error), qPrintable(error));
        // 11 records again: the header and the ten fresh rows, read from the library, not from
        // held rows.
        QCOMPARE(ParseCsv(QString::fromStdString(ReadWholeFile(files.File("fresh.csv")).value_or(""))).size(), 11);
        Find<QCheckBox>(QStringLiteral("freshOnly"))->setChecked(false);

        // Setting the header's sort indicator makes the model query the library in that order; the
        // next line waits for that query to end.
        table->horizontalHeader()->setSortIndicator(karvelo::LibraryTableModel::keywordColumn, Qt::DescendingOrder);
        QTRY_VERIFY_WITH_TIMEOUT(!direct->Selecting() && direct->rowCount() == 20, 10000);
        QStringList keywords;
        for (int row = 0; row < direct->rowCount(); ++row)
            keywords.append(direct->index(row, karvelo::LibraryTableModel::keywordColumn).data().toString());
        QStringList sorted = keywords;
        std::sort(sorted.begin(), sorted.end(), std::greater<QString>());
        // Only the first keyword is compared with QString's descending order.
        QCOMPARE(keywords.first(), sorted.first());

        // The export reads the library again: every row in the table's order, the columns it shows.
        table->horizontalHeader()->hideSection(karvelo::LibraryTableModel::answerColumn);
        QVERIFY2(window->Export(Q(files.File("sorted.txt")), ExportFormat::txtUtf8, error), qPrintable(error));
        // The UTF-8 text export is the keywords in the table's order, one per line, each ended by
        // CR LF.
        QCOMPARE(QString::fromStdString(ReadWholeFile(files.File("sorted.txt")).value_or("")),
                 keywords.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        QVERIFY2(window->Export(Q(files.File("sorted.csv")), ExportFormat::csv, error), qPrintable(error));
        const auto lines = ParseCsv(QString::fromStdString(ReadWholeFile(files.File("sorted.csv")).value_or("")));
        // 21 records: the header and all 20 rows.
        QCOMPARE(lines.size(), 21);
        QVERIFY(!lines.front().contains(U(u"答案")));
        // The header's first field carries the UTF-8 byte-order mark, which ParseCsv keeps, so it
        // is removed before comparing.
        QCOMPARE(QString(lines.front().first()).remove(QChar(0xFEFF)), U(u"关键词"));
        QCOMPARE(lines[1].first(), keywords.first());
        QCOMPARE(lines.back().first(), keywords.last());
    }

    // Closing the window while a run is being begun (another program holds the library's lock a
    // moment) waits for the begin, then closes the window.
    void aCloseWhileARunBeginsClosesOnceItHasBegun()
    {
        SiteServer site;
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        window->show();
        Fill({U(u"手机")}, {"zhidao"});
        std::atomic<bool> held{false};
        // Another thread opens the library for writing and holds a write for 500 ms; held is set
        // inside the write so the main thread starts only once the lock is taken, and set again
        // after it so a failed open or write cannot leave the loop below spinning.
        std::thread other([&held, path = window->LibraryPath().toStdString()] {
            karvelo::LibraryProblem problem;
            auto library = karvelo::Library::Open(path, karvelo::Library::Access::Write, problem);
            if (library)
                library->Write(
                    [&held] {
                        held = true;
                        std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    },
                    problem);
            held = true;
        });
        // Busy-waits in 1 ms steps until the other thread holds the library or has given up.
        while (!held)
            QThread::msleep(1);
        // The close is queued for 50 ms in, while Start still waits on the lock; the checks below
        // expect the window still visible when Start returns and hidden within five seconds.
        QTimer::singleShot(50, window.get(), [this] { window->close(); });
        const bool started = window->Start();
        // Joined before any check, so a failed QVERIFY cannot leave a joinable std::thread to be
        // destroyed, which would end the program.
        other.join();
        QVERIFY(started);
        QVERIFY(window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    }

    // A big library's kept analysis fills the panel; a group or an intent chosen there narrows the
    // table read from the library.
    void aBigLibrarysKeptAnalysisNarrowsTheTable()
    {
        SiteServer site;
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        QVERIFY(MineAndWait(U(u"手机")));
        {
            karvelo::LibraryProblem problem;
            // Opened a second time, beside the window's own handle, to write an analysis the
            // window has not made.
            auto library = karvelo::Library::Open(window->LibraryPath().toStdString(), karvelo::Library::Access::Write,
                                                  problem);
            QVERIFY2(library, problem.message.c_str());
            std::vector<std::int64_t> ids;
            // An empty selection gives the ids of all ten rows.
            QVERIFY(karvelo::SelectLibraryTable(*library, {}, ids, nullptr, problem));
            QCOMPARE(ids.size(), std::size_t(10));
            // Four keywords on the page 手机 › 价格 (priced), two under 手机 itself, the rest 其他.
            std::vector<karvelo::StoredKeywordAnalysis> rows;
            // Rows 0–3 go to 手机 › 价格 with the intent 价格, rows 4–5 to 手机 itself, rows 6–9 to 其他;
            // the other fields are left empty or zero.
            for (std::size_t i = 0; i < ids.size(); ++i)
                rows.push_back({ids[i], i < 4 ? "手机 › 价格" : i < 6 ? "手机" : "其他", i < 4 ? "价格" : "", 1, "", "", "",
                                0});
            QVERIFY2(karvelo::ReplaceKeywordAnalysis(*library, rows, 2, problem), problem.message.c_str());
        }
        karvelo::LibraryTableModel* direct = ReopenReadingDirectly();
        QVERIFY(direct);
        QTRY_COMPARE_WITH_TIMEOUT(direct->rowCount(), 10, 10000);
        auto* groups = Find<QTreeWidget>(QStringLiteral("groups"));
        // Two top-level groups: 手机 counts six, its own two plus the four of its 价格 branch, and 其他
        // counts four.
        QTRY_COMPARE_WITH_TIMEOUT(groups->topLevelItemCount(), 2, 10000);
        QVERIFY2(Find<QLabel>(QStringLiteral("analysisNote"))->text().contains(U(u"保存的结果（10 个关键词）")),
                 qPrintable(Find<QLabel>(QStringLiteral("analysisNote"))->text()));
        QCOMPARE(groups->topLevelItem(0)->text(0), U(u"手机（6）"));
        QCOMPARE(groups->topLevelItem(1)->text(0), U(u"其他（4）"));

        // Choosing 手机 narrows the table to six rows, its branch included, and the count reads 6 of
        // 10.
        groups->topLevelItem(0)->setSelected(true);
        QTRY_VERIFY_WITH_TIMEOUT(!direct->Selecting() && direct->rowCount() == 6, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(QStringLiteral("count"))->text(), U(u"显示 6 / 共 10"), 10000);
        // Clearing the choice brings all ten rows back.
        groups->clearSelection();
        QTRY_VERIFY_WITH_TIMEOUT(!direct->Selecting() && direct->rowCount() == 10, 10000);

        auto* intents = Find<QComboBox>(QStringLiteral("intentFilter"));
        // The intent entry is found by its data and must not be the first entry of the box.
        const int priced = intents->findData(U(u"价格"));
        QVERIFY(priced > 0);
        // The entry's text carries the number of keywords with that intent, here four.
        QCOMPARE(intents->itemText(priced), U(u"价格（4）"));
        intents->setCurrentIndex(priced);
        // Choosing the intent leaves four rows, all in the 手机 › 价格 group.
        QTRY_VERIFY_WITH_TIMEOUT(!direct->Selecting() && direct->rowCount() == 4, 10000);
        for (int row = 0; row < direct->rowCount(); ++row)
            QCOMPARE(direct->index(row, karvelo::LibraryTableModel::groupColumn).data().toString(), U(u"手机 › 价格"));
    }

    // The second run finds nothing new, but another source names every keyword again.
    void aRunThatMeetsHeldKeywordsUpdatesTheirRows()
    {
        SiteServer site;
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        // Both suggestion hosts answer with the same two keywords, so the second run adds no row
        // but meets every row again.
        Fill({U(u"手机")}, {"baidu"});
        QVERIFY(window->Start());
        QVERIFY(finished.wait(30000));
        const std::size_t rows = window->Model().Rows().size();
        QVERIFY(rows > 0);
        for (const MinedRow& row : window->Model().Rows())
            QCOMPARE(row.sourceCount, 1);

        Fill({U(u"手机")}, {"so"});
        QVERIFY(window->Start());
        QVERIFY(finished.wait(30000));
        QCOMPARE(window->Model().Rows().size(), rows);
        // The rows' counts may change after RunFinished, so the check polls for every row to reach
        // two sources.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(window->Model().Rows().begin(), window->Model().Rows().end(),
                                             [](const MinedRow& row) { return row.sourceCount == 2; }),
                                 10000);
        // The 来源数 cell holds the count as a number, so toInt reads 2.
        const QModelIndex cell = window->Model().index(0, karvelo::MinedTableModel::sourcesColumn);
        QCOMPARE(window->Model().data(cell).toInt(), 2);
        // This run's figures: nothing new, every keyword met again; no known list was given, so
        // nothing was left out as known; the library's total apart.
        const QString status = Find<QLabel>(QStringLiteral("status"))->text();
        // %1 is the row count of the first run: every one of them was met again, none new.
        QVERIFY2(status.contains(U(u"新词 0 · 再次遇到 %1 ").arg(rows)), qPrintable(status));
        QVERIFY2(!status.contains(U(u"已知词略过")), qPrintable(status));
        QVERIFY2(status.contains(U(u"词库共 %1 个关键词").arg(rows)), qPrintable(status));
    }

    void aFileThatIsNoLibraryIsRefusedAndLeftAsItWas()
    {
        const QString before = window->LibraryPath();
        const QString path = Q(files.File("notes.sqlite"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A plain text file with a library's suffix; OpenLibrary with false must refuse it rather
        // than create a library there.
        file.write("not a library at all\n");
        file.close();
        QString problem;
        QVERIFY(!window->OpenLibrary(path, false, problem));
        // The problem names the path, the window keeps its library, and the file's bytes are
        // unchanged afterwards.
        QVERIFY2(problem.contains(path), qPrintable(problem));
        QCOMPARE(window->LibraryPath(), before);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not a library at all\n"));
    }

    void depthTwoMinesWhatTheFirstLevelFound()
    {
        SiteServer site;
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        // Depth two: the suggestion host turns 手机 into 手机 1 and 手机 2, then each of those into two
        // more, so 2 + 4 = 6 keywords.
        Fill({U(u"手机")}, {"baidu"}, 2);
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        QVERIFY(window->Start());
        QVERIFY(finished.wait(30000));

        QSet<QString> expected = {U(u"手机 1"), U(u"手机 2"), U(u"手机 1 1"), U(u"手机 1 2"), U(u"手机 2 1"),
                                  U(u"手机 2 2")};
        QCOMPARE(Keywords(), expected);
        // 种子 is the seed typed; 父词 the keyword a row was expanded from.
        for (const MinedRow& row : window->Model().Rows()) {
            QCOMPARE(row.seed, U(u"手机"));
            // A row expanded from the seed is depth one; a row expanded from 手机 1 or 手机 2 is depth
            // two and starts with that parent and a space.
            QCOMPARE(row.depth, row.parent == U(u"手机") ? 1 : 2);
            QVERIFY2(row.keyword.startsWith(row.parent + QLatin1Char(' ')), qPrintable(row.keyword));
        }
    }

    void stopEndsTheRunAndKeepsWhatWasFound()
    {
        // The site answers the first question request and never the next; two seeds make two
        // requests, so ten rows come in and the run then waits.
        SiteServer site(firstPageThenSilence);
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机"), U(u"电脑")}, {"zhidao"});
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        QVERIFY(window->Start());
        QVERIFY(WaitForRows(10));
        QVERIFY(window->IsRunning());
        // The status line counts as the run goes: one request done, one waiting on the silent site.
        auto* status = Find<QLabel>(QStringLiteral("status"));
        // The status is updated as the run goes: one of two requests done and ten new keywords.
        QTRY_VERIFY2(status->text().contains(U(u"请求 1/2 ")) && status->text().contains(U(u"新词 10 ")),
                     qPrintable(status->text()));

        // Stop must end the run without waiting for the unanswered request; five seconds is far
        // shorter than any request timeout.
        Click(QStringLiteral("stop"));
        // The second request is never answered; the run ends anyway.
        QVERIFY(finished.wait(5000));
        QVERIFY(!window->IsRunning());
        QCOMPARE(window->Model().rowCount(), 10);
        // The last report exists and is marked stopped, and the status begins with 已停止.
        QVERIFY(window->LastReport().has_value());
        QVERIFY(window->LastReport()->stopped);
        QVERIFY(Find<QLabel>(QStringLiteral("status"))->text().startsWith(U(u"已停止")));
        QVERIFY(Find(QStringLiteral("start"))->isEnabled());
    }

    void closingTheWindowMidRunStopsItAndKeepsTheRows()
    {
        SiteServer site(firstPageThenSilence);
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机"), U(u"电脑")}, {"zhidao"});
        QVERIFY(window->Start());
        QVERIFY(WaitForRows(10));

        QElapsedTimer closing;
        closing.start();
        // close() returning true means the window accepted the close while the run waited on the
        // silent site.
        QVERIFY(window->close());
        // Not a speed check: a close that waited for the silent request would take minutes.
        QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
        // Closing ended the run and kept the ten rows already found.
        QVERIFY(!window->IsRunning());
        QVERIFY(!window->isVisible());
        QCOMPARE(window->Model().rowCount(), 10);
        QVERIFY(window->LastReport() && window->LastReport()->stopped);
        // Nothing is left behind to arrive later.
        QTest::qWait(200);
        QCOMPARE(window->Model().rowCount(), 10);
    }

    void closingWhileALargeRunPreparesActsAtOnce()
    {
        // Only the suggestion host is silent; 100000 seeds make the run's preparation large.
        SiteServer site(R"({"rules": [{"host": "suggestion.baidu.com", "behaviour": "silent"}]})");
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        QStringList seeds;
        for (int i = 0; i < 100000; ++i)
            seeds.append(QStringLiteral("seed %1").arg(i));
        Fill(seeds, {"baidu"});
        QElapsedTimer timer;
        timer.start();
        QVERIFY(window->Start());
        // restart() gives the time Start took and restarts the timer, so the close is timed on its
        // own.
        const qint64 started = timer.restart();
        // Closing straight after Start must not wait for the preparation or for the silent host.
        QVERIFY(window->close());
        // Not a speed check: a close that waited for the whole preparation, or for the silent host,
        // would take far longer.
        QVERIFY2(started < 5000, qPrintable(QString::number(started)));
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!window->IsRunning());
    }

    void destroyingTheWindowMidRunEndsTheEngineFirst()
    {
        SiteServer site(firstPageThenSilence);
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机"), U(u"电脑")}, {"zhidao"});
        QVERIFY(window->Start());
        QVERIFY(WaitForRows(10));
        // Destroying the window mid-run leaves queued calls from the run behind; the wait runs the
        // event loop so that any such call would run now.
        window.reset();
        // A keyword or progress call posted to the gone window must not be delivered.
        QTest::qWait(200);
    }

    void theWindowAnswersWhileARequestHangs()
    {
        // The only answers the run needs never come, so it keeps running while the window is used.
        SiteServer site(R"({"rules": [{"host": "zhidao.baidu.com", "behaviour": "silent"}]})");
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机")}, {"zhidao"});
        QVERIFY(window->Start());
        auto* filter = Find<QLineEdit>(QStringLiteral("filter"));
        filter->setFocus();
        // Keys typed into the filter are shown at once, so the event loop is not blocked by the
        // waiting request.
        QTest::keyClicks(filter, QStringLiteral("abc"));
        QCOMPARE(filter->text(), QStringLiteral("abc"));
        QVERIFY(window->IsRunning());
        // Stop is called directly, and the run must end within five seconds.
        window->Stop();
        QVERIFY(QTest::qWaitFor([&] { return !window->IsRunning(); }, 5000));
    }

    void aRefusedHostAndFailuresAreShownWithTheirReasons()
    {
        // One suggestion host refuses with 403 and another answers in a broken form; the third
        // still works and gives 手机 1 and 手机 2.
        SiteServer site(R"({"rules": [{"host": "suggestion.baidu.com", "status": 403},
                                      {"host": "sug.so.360.cn", "suggest_form": "broken"}]})");
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机")}, {"baidu", "so", "sogou"});
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        QVERIFY(window->Start());
        QVERIFY(finished.wait(60000));

        // The other hosts went on.
        QCOMPARE(Keywords(), (QSet<QString>{U(u"手机 1"), U(u"手机 2")}));
        auto* problems = Find<QPlainTextEdit>(QStringLiteral("problems"));
        // In a tab beside the table, its title counting them, the window no taller for them.
        auto* tabs = Find<QTabWidget>(QStringLiteral("resultTabs"));
        const int tab = tabs->indexOf(problems);
        // The problems tab is enabled and its title counts the two problems.
        QVERIFY(tabs->isTabEnabled(tab));
        QVERIFY2(tabs->tabText(tab).contains(QStringLiteral("2")), qPrintable(tabs->tabText(tab)));
        // The problem list must not raise the window's minimum height above 680.
        QVERIFY(window->minimumSizeHint().height() <= 680);
        const QString listed = problems->toPlainText();
        QVERIFY2(listed.contains(QStringLiteral("suggestion.baidu.com")), qPrintable(listed));
        QVERIFY2(listed.contains(QStringLiteral("sug.so.360.cn")), qPrintable(listed));
        auto* status = Find<QLabel>(QStringLiteral("status"));
        // Only the 403 counts as a refused host; the status is shown in the colour the refused
        // seed-file case also expects.
        QVERIFY2(status->text().contains(U(u"被拒主机 1")), qPrintable(status->text()));
        QCOMPARE(status->palette().color(QPalette::WindowText), QColor(204, 0, 0));
    }

    // A server answering HTTP 500 is given up with the reason, and is no refusing host.
    void aDeadServerIsGivenUpWithItsReason()
    {
        // Four seeds give the failing host enough requests to reach the three failures in a row
        // that the message reports.
        SiteServer site(R"({"rules": [{"host": "sug.so.360.cn", "status": 500}]})");
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机"), U(u"电脑"), U(u"相机"), U(u"耳机")}, {"baidu", "so"});
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        QVERIFY(window->Start());
        QVERIFY(finished.wait(60000));
        const QString listed = Find<QPlainTextEdit>(QStringLiteral("problems"))->toPlainText();
        // A host that keeps failing is listed as given up, not among the hosts that refused
        // access.
        QVERIFY2(listed.contains(U(u"放弃的主机")), qPrintable(listed));
        QVERIFY2(listed.contains(U(u"sug.so.360.cn：连续 3 次失败，最后一次 HTTP 500")), qPrintable(listed));
        QVERIFY2(!listed.contains(U(u"拒绝访问的主机")), qPrintable(listed));
        const QString status = Find<QLabel>(QStringLiteral("status"))->text();
        // The status counts it apart: no refused host, one given up, named.
        QVERIFY2(status.contains(U(u"被拒主机 0 · 放弃 1（sug.so.360.cn")), qPrintable(status));
    }

    void aRunDoesNotStartWithout_data()
    {
        QTest::addColumn<QString>("seeds");
        QTest::addColumn<bool>("anySource");
        QTest::addColumn<QString>("knownFile");
        QTest::addColumn<QString>("message");
        // Each data row leaves out one thing a run needs; the row names what is missing, the
        // message is what the status must say.
        QTest::newRow("seeds: blank lines only") << QStringLiteral(" \n\n") << true << QString() << U(u"请输入种子");
        QTest::newRow("a source ticked") << U(u"手机") << false << QString() << U(u"请至少选择一个来源");
        QTest::newRow("a known list that can be read")
            << U(u"手机") << true << QStringLiteral("/nonexistent/known.txt") << U(u"无法读取已知词表");
    }

    void aRunDoesNotStartWithout()
    {
        QFETCH(QString, seeds);
        QFETCH(bool, anySource);
        QFETCH(QString, knownFile);
        QFETCH(QString, message);
        // The seeds go in as one string, so blank lines stay as typed; anySource false leaves
        // every source box unticked.
        Fill({seeds}, anySource ? QStringList{"baidu"} : QStringList{});
        // Set after Fill, which clears the known-list box.
        Find<QLineEdit>(QStringLiteral("knownFile"))->setText(knownFile);
        QVERIFY(!window->Start());
        QVERIFY(!window->IsRunning());
        const QString status = Find<QLabel>(QStringLiteral("status"))->text();
        // A refused start says why in the status and leaves no run.
        QVERIFY2(status.contains(message), qPrintable(status));
    }

    void enterInASettingStartsAndEnterInTheSeedsBoxBreaksTheLine()
    {
        SiteServer site;
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机")}, {"baidu"});
        auto* seeds = Find<QPlainTextEdit>(QStringLiteral("seeds"));
        seeds->setFocus();
        seeds->moveCursor(QTextCursor::End);
        // Return in the seeds box adds a line break instead of starting a run.
        QTest::keyClick(seeds, Qt::Key_Return);
        QVERIFY(!window->IsRunning());
        QCOMPARE(seeds->toPlainText(), U(u"手机\n"));

        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        auto* depth = Find<QSpinBox>(QStringLiteral("depth"));
        depth->setFocus();
        // Return in a setting such as depth starts the run; it may end before the next line, so
        // either running or one finished signal is accepted.
        QTest::keyClick(depth, Qt::Key_Return);
        QVERIFY(window->IsRunning() || finished.count() == 1);
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        // Two rows: the suggestion host's two keywords for the one seed; the trailing blank line
        // adds none.
        QCOMPARE(window->Model().rowCount(), 2);
    }

    void theKnownListIsEmptyUntilChosenEvenBesideAWordList()
    {
        // The main window's word list beside the program is not taken as a known list unasked.
        const std::string known = Gbk("手机 1\r\n");
        FILE* file = std::fopen(karvelo::WordListPath().c_str(), "wb");
        QVERIFY(file);
        std::fwrite(known.data(), 1, known.size(), file);
        std::fclose(file);
        // A window built with the word list present must still leave the known-list box empty.
        window = std::make_unique<WorkbenchWindow>();
        QCOMPARE(Find<QLineEdit>(QStringLiteral("knownFile"))->text(), QString());

        SiteServer site;
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机")}, {"baidu"});
        QSignalSpy finished(window.get(), &WorkbenchWindow::RunFinished);
        QVERIFY(window->Start());
        QVERIFY(finished.wait(30000));
        // Without a chosen list, both keywords are kept.
        QCOMPARE(Keywords(), (QSet<QString>{U(u"手机 1"), U(u"手机 2")}));

        // Chosen, it leaves its keywords out (in a library of its own, which holds neither yet).
        window.reset();
        // A fresh data folder gives the next window a fresh library, so the second run's rows come
        // only from this run.
        dataFolder = std::make_unique<TempFolder>();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataFolder->Path()));
        window = std::make_unique<WorkbenchWindow>();
        Fill({U(u"手机")}, {"baidu"});
        // decodeName turns the local 8-bit path into a QString the way Qt decodes file names.
        const QString path = QFile::decodeName(QByteArray::fromStdString(karvelo::WordListPath()));
        Find<QLineEdit>(QStringLiteral("knownFile"))->setText(path);
        QSignalSpy again(window.get(), &WorkbenchWindow::RunFinished);
        QVERIFY(window->Start());
        QVERIFY(again.wait(30000));
        // With the list chosen, 手机 1 is left out and only 手机 2 remains.
        QCOMPARE(Keywords(), QSet<QString>{U(u"手机 2")});
    }

    void seedsLoadFromAFileInEitherEncoding_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("answer");  // to the question a file of many seeds asks
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("refused");
        // Seeds with spaces around them, CR LF and LF endings and a blank line; loading trims
        // them, drops the blank line and joins the rest with LF.
        const QString seeds = U(u" 手机 \r\n\r\n电脑壳\niphone\n");
        const QString loaded = U(u"手机\n电脑壳\niphone");
        // UTF-16 little-endian built by hand: the FF FE mark, then each code unit's low byte
        // before its high byte.
        QByteArray utf16("\xFF\xFE");
        for (const QChar c : seeds)
            utf16 += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
        QTest::newRow("UTF-8 with blank lines and spaces") << seeds.toUtf8() << QString() << loaded << false;
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF") + seeds.toUtf8() << QString() << loaded << false;
        QTest::newRow("GBK, as Karvelo.doc is written")
            << QByteArray::fromStdString(Gbk(seeds.toStdString())) << QString() << loaded << false;
        QTest::newRow("UTF-16 with its byte-order mark") << utf16 << QString() << loaded << false;
        // 4096 bytes from a fixed arithmetic pattern, meant to read as no text encoding at all.
        QByteArray binary;
        for (int i = 0; i < 4096; ++i)
            binary += char((i * 7919) % 251);
        QTest::newRow("bytes of no encoding are refused and the box keeps its seeds")
            << binary << QString() << U(u"旧种子") << true;
        QByteArray many;
        // 100001 lines, one more than the count the last check expects; the answer names the
        // button to press in the question, and the null expected text marks this case.
        for (int i = 0; i <= 100000; ++i)
            many += "seed " + QByteArray::number(i) + "\n";
        QTest::newRow("over 100000 seeds, only the first ones when asked so")
            << many << "loadFirst" << QString() << false;
    }

    void seedsLoadFromAFileInEitherEncoding()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QFETCH(bool, refused);
        // The box is given old seeds first, so a refusal can be seen to keep them.
        const QString path = Q(files.File("seeds.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        auto* box = Find<QPlainTextEdit>(QStringLiteral("seeds"));
        box->setPlainText(U(u"旧种子"));
        QString asked;
        // The load opens modal dialogs, so a timer answers them every 10 ms: a Qt file dialog gets
        // the path typed into its name box, a message box has its text recorded and the button
        // named by answer clicked, or is closed.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [=, &asked] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(path);
                    QTest::keyClick(name, Qt::Key_Return);
                } else {
                    dialog->reject();
                }
            } else if (auto* message = qobject_cast<QMessageBox*>(modal)) {
                asked = message->text();
                if (auto* button = message->findChild<QAbstractButton*>(answer))
                    button->click();
                else
                    message->close();
            }
        });
        poll->start(10);
        Click(QStringLiteral("loadSeeds"));
        auto* status = Find<QLabel>(QStringLiteral("status"));
        // Start is disabled while seeds load, so its return marks the end of loading.
        QTRY_VERIFY_WITH_TIMEOUT(Find(QStringLiteral("start"))->isEnabled(), 20000);
        poll->stop();
        poll->deleteLater();
        // The null expected text is the 100001-line case: the question names the count, the first
        // 100000 seeds are kept ending with seed 99999, and the box is made read-only.
        if (expected.isNull()) {
            QVERIFY2(asked.contains(QStringLiteral("100001")), qPrintable(asked));
            QString problem;
            const auto options = window->Options(problem);
            QVERIFY2(options, qPrintable(problem));
            QCOMPARE(options->seeds.size(), std::size_t(100000));
            QCOMPARE(options->seeds.back(), std::string("seed 99999"));
            QVERIFY(box->isReadOnly());
        } else {
            QCOMPARE(box->toPlainText(), expected);
        }
        // The status turns to that colour exactly when the file was refused.
        QCOMPARE(status->palette().color(QPalette::WindowText) == QColor(204, 0, 0), refused);
        // A message box is seen only for a refusal or when the row has an answer to give.
        QCOMPARE(!asked.isEmpty(), refused || !answer.isEmpty());
        // A refusal is said in Chinese and names the file; the reader's English stays for 详细信息.
        if (refused)
            QVERIFY2(asked.contains(path) && asked.contains(U(u"不是文本文件")) && !asked.contains(QStringLiteral(" text")),
                     qPrintable(asked));
    }

    // A list too long for the box is held beside it once: the settings remember its file, not its
    // seeds, and the next window has the same seeds again.
    void aLongSeedListIsHeldAndRememberedAsItsFile()
    {
        const QString path = Q(files.File("many.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 60000 lines with spaces and CR LF; SeedsLoader is called directly, so no dialog is
        // involved.
        for (int i = 0; i < 60000; ++i)
            file.write(U(u" 种子%1 \r\n").arg(i).toUtf8());
        file.close();
        auto* box = Find<QPlainTextEdit>(QStringLiteral("seeds"));
        window->findChild<karvelo::SeedsLoader*>()->Load(path);
        QTRY_VERIFY_WITH_TIMEOUT(Find(QStringLiteral("start"))->isEnabled(), 20000);
        QVERIFY(box->isReadOnly());
        // The read-only box shows far fewer lines than the list holds, while Options still yields
        // all 60000 trimmed seeds.
        QVERIFY(box->document()->blockCount() < 1000);
        QString problem;
        QCOMPARE(window->Options(problem)->seeds.size(), std::size_t(60000));
        QCOMPARE(window->Options(problem)->seeds.front(), U(u"种子0").toStdString());

        window.reset();
        const QString settings = Q(settingsFolder.File("karvelo/workbench.ini"));
        // An ini file under 8 KB shows that the 60000 seeds were not written into the settings.
        QVERIFY(QFileInfo(settings).size() < 8192);
        window = std::make_unique<WorkbenchWindow>();
        // The next window loads the remembered file again asynchronously, so the check waits for
        // Start to come back.
        QTRY_VERIFY_WITH_TIMEOUT(Find(QStringLiteral("start"))->isEnabled(), 20000);
        QCOMPARE(window->Options(problem)->seeds.size(), std::size_t(60000));
        QCOMPARE(window->Options(problem)->seeds.back(), U(u"种子59999").toStdString());

        // Delete gives the box back for typing.
        box = Find<QPlainTextEdit>(QStringLiteral("seeds"));
        box->setFocus();
        // Delete drops the held list, empties the box and makes it editable.
        QTest::keyClick(box, Qt::Key_Delete);
        QVERIFY(!box->isReadOnly());
        QVERIFY(box->toPlainText().isEmpty());
    }

    void aLargePasteIsHeldAndLoadingCanBeCancelled()
    {
        auto* box = Find<QPlainTextEdit>(QStringLiteral("seeds"));
        box->setPlainText(U(u"手机"));
        QStringList lines;
        for (int i = 0; i < 20000; ++i)
            lines.append(QStringLiteral("paste %1").arg(i));
        // 20000 lines on the clipboard; Ctrl+End moves after 手机 and Ctrl+V pastes, which turns
        // into a held list of 1 + 20000 = 20001 seeds.
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(Find(QStringLiteral("start"))->isEnabled(), 20000);
        QString problem;
        auto options = window->Options(problem);
        QVERIFY2(options, qPrintable(problem));
        QCOMPARE(options->seeds.size(), std::size_t(20001));
        QCOMPARE(options->seeds.front(), U(u"手机").toStdString());
        QCOMPARE(options->seeds.back(), std::string("paste 19999"));
        QVERIFY(box->isReadOnly());

        // Esc while a paste is made a list: the box keeps the seeds it held.
        QTest::keyClick(box, Qt::Key_Delete);
        box->setPlainText(U(u"电脑\n相机"));
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        // Pasting over a selection starts making a list, which disables Start until it ends.
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(!Find(QStringLiteral("start"))->isEnabled());
        // Escape cancels that at once; after 200 ms the box still holds the typed seeds, so no
        // late result replaced them.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(Find(QStringLiteral("start"))->isEnabled());
        QTest::qWait(200);
        QCOMPARE(box->toPlainText(), U(u"电脑\n相机"));
        // Pasted over the selection, the pasted seeds take the typed ones' place.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(Find(QStringLiteral("start"))->isEnabled(), 20000);
        options = window->Options(problem);
        QCOMPARE(options->seeds.size(), std::size_t(20000));
        QCOMPARE(options->seeds.front(), std::string("paste 0"));

        // Esc while a file loads: the window is free at once and the box keeps what it held.
        const QString path = Q(files.File("other.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("other\n");
        file.close();
        // Loading a file disables Start and enables Stop; Escape frees the window at once and the
        // held 20000 seeds stay.
        window->findChild<karvelo::SeedsLoader*>()->Load(path);
        QVERIFY(!Find(QStringLiteral("start"))->isEnabled());
        QVERIFY(Find(QStringLiteral("stop"))->isEnabled());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(Find(QStringLiteral("start"))->isEnabled());
        QTest::qWait(200);
        QCOMPARE(window->Options(problem)->seeds.size(), std::size_t(20000));

        // A pasted list is kept in a file beside the settings, and comes back with the next window.
        window.reset();
        // The pasted list is not in the ini, which stays small, yet the next window has the same
        // 20000 seeds again.
        QVERIFY(QFileInfo(Q(settingsFolder.File("karvelo/workbench.ini"))).size() < 8192);
        window = std::make_unique<WorkbenchWindow>();
        QTRY_VERIFY_WITH_TIMEOUT(Find(QStringLiteral("start"))->isEnabled(), 20000);
        QCOMPARE(window->Options(problem)->seeds.size(), std::size_t(20000));
        QCOMPARE(window->Options(problem)->seeds.back(), std::string("paste 19999"));
    }

    void theFilterNarrowsTheTableAndTheCount()
    {
        // Four rows appended straight to the model, with no run.
        window->Model().Append(AwkwardRows());
        auto* count = Find<QLabel>(QStringLiteral("count"));
        QCOMPARE(count->text(), U(u"显示 4 / 共 4"));
        // Over every column, letters without case.
        Find<QLineEdit>(QStringLiteral("filter"))->setText(QStringLiteral("IPHONE"));
        QCOMPARE(count->text(), U(u"显示 1 / 共 4"));
        // The filter reads the shown text of every column, so the source title 百度知道 finds the
        // zhidao row.
        Find<QLineEdit>(QStringLiteral("filter"))->setText(U(u"百度知道"));
        QCOMPARE(count->text(), U(u"显示 1 / 共 4"));
        QCOMPARE(window->ShownRows().front().keyword, U(u"手机怎么样"));
        // Rows that arrive while a filter hides them still count.
        window->Model().Append({Row(QStringLiteral("ipad"), "bing", "ipad", 1, {})});
        QCOMPARE(count->text(), U(u"显示 1 / 共 5"));
    }

    void startingAgainKeepsTheRowsAndAsksNothing()
    {
        // The library holds every row, so nothing is lost and there is nothing to ask about.
        SiteServer site(R"({"rules": [{"host": "zhidao.baidu.com", "behaviour": "silent"}]})");
        QVERIFY(site.Running());
        ScopedSiteProxy proxy(site);
        Fill({U(u"手机")}, {"zhidao"});
        window->Model().Append(AwkwardRows());
        bool asked = false;
        // Runs on the event loop during Start; if a message box is up it is noted and rejected,
        // and with none, asked stays false.
        QTimer::singleShot(0, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = true;
                box->reject();
            }
        });
        QVERIFY(window->Start());
        QVERIFY(!asked);
        // Starting again kept the four rows already in the table.
        QCOMPARE(window->Model().rowCount(), 4);
        window->Stop();
        QVERIFY(QTest::qWaitFor([&] { return !window->IsRunning(); }, 5000));
    }

    void exportsGetTheUmasksModeAndFormulasStayText_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("csv") << int(ExportFormat::csv);
        QTest::newRow("GBK text") << int(ExportFormat::txtGbk);
        QTest::newRow("xlsx") << int(ExportFormat::xlsx);
    }

    void exportsGetTheUmasksModeAndFormulasStayText()
    {
        QFETCH(int, format);
        // A keyword with quotes that looks like a formula, a seed starting with @ and an answer
        // starting with -, each a value a spreadsheet could take as a formula.
        window->Model().Append({Row(QStringLiteral("=HYPERLINK(\"http://x\")"), "baidu", QStringLiteral("@a"), 1,
                                    QStringLiteral("-1+1"))});
        const QString path = Q(files.File("mode.out"));
        // With umask 027 a file made with mode 0666 ends up 0640; the old mask is put back before
        // any check can fail.
        const mode_t previous = ::umask(027);
        QString error;
        const bool written = window->Export(path, ExportFormat(format), error);
        ::umask(previous);
        QVERIFY2(written, qPrintable(error));
        struct stat info = {};
        QCOMPARE(::stat(path.toLocal8Bit().constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0640);
        if (ExportFormat(format) == ExportFormat::csv) {
            const QByteArray bytes = QByteArray::fromStdString(ReadWholeFile(path.toStdString()).value_or(""));
            // Fields starting with =, @ or - get a leading apostrophe; the keyword is quoted with
            // its quotes doubled; the seed shows twice because it is also the parent; then depth
            // 1, the empty 新 and 首次发现, count 1 and the three empty analysis columns.
            QVERIFY2(bytes.contains(U(u"\"'=HYPERLINK(\"\"http://x\"\")\",百度下拉,'@a,'@a,1,'-1+1,,,1,,,\r\n").toUtf8()),
                     bytes.constData());
        }
        if (ExportFormat(format) == ExportFormat::xlsx) {
            // A string cell, never a formula.
            const QByteArray sheet = Unzip(path, QStringLiteral("xl/worksheets/sheet1.xml"));
            // No <f> element, and the cell reads back as the plain keyword with no apostrophe.
            QVERIFY(!sheet.contains("<f>"));
            QCOMPARE(ReadSheet(path).rows[1][0], QStringLiteral("=HYPERLINK(\"http://x\")"));
        }
        // Removed so the next data row writes its own file.
        QFile::remove(path);
    }

    void focusStartsInTheSeedsBox()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Focus is in the seeds box once the window is active.
        QCOMPARE(QApplication::focusWidget(), Find(QStringLiteral("seeds")));
    }

    void sortingByDepthIsNumeric()
    {
        // Depths 10, 2 and 1: sorted as text they would read 1, 10, 2 (c, a, b); sorted as numbers
        // c, b, a.
        std::vector<MinedRow> rows = {Row("a", "baidu", "s", 10, {}), Row("b", "baidu", "s", 2, {}),
                                      Row("c", "baidu", "s", 1, {})};
        window->Model().Append(rows);
        auto* table = Find<QTableView>(QStringLiteral("results"));
        // Rows stay in the order found until a column is clicked.
        QCOMPARE(window->ShownRows().front().keyword, QStringLiteral("a"));
        table->sortByColumn(karvelo::MinedTableModel::depthColumn, Qt::AscendingOrder);
        QStringList order;
        for (const MinedRow& row : window->ShownRows())
            order.append(row.keyword);
        QCOMPARE(order, (QStringList{"c", "b", "a"}));
    }

    void copiedRowsPasteAsColumns()
    {
        window->Model().Append(AwkwardRows());
        auto* table = Find<QTableView>(QStringLiteral("results"));
        table->setFocus();
        // Row 2 is selected first and row 0 added after, so the copy is checked to follow table
        // order, not the order of selection.
        table->selectRow(2);
        table->selectionModel()->select(table->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Cleared so stale clipboard text cannot pass the check.
        QApplication::clipboard()->clear();
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        // In table order, one line a row, tabs between columns; a line break inside a cell is a blank.
        // Every column the table shows, 新, 首次发现 and 来源数 too; the last three (分组, 意图, 热度) are empty until the rows are analysed.
        const QString expected = U(u"手机怎么样\t百度知道\t手机\t手机\t1\t答案, 带逗号\t新\t2026-12-12 21:55\t3\t\t\t\n"
                                   u"手机壳哪个牌子好用又便宜又耐摔还好看\t360下拉\t手机\t手机壳\t2\t第一行 第二行\t\t\t1\t\t\t\n");
        // Source names become their titles, and the line break in an answer becomes a space so
        // each row stays one line.
        QCOMPARE(QApplication::clipboard()->text(), expected);
    }

    void theCsvExportReadsBack()
    {
        const std::vector<MinedRow> rows = AwkwardRows();
        window->Model().Append(rows);
        const QString path = Q(files.File("out.csv"));
        QString error;
        QVERIFY2(window->Export(path, ExportFormat::csv, error), qPrintable(error));
        const QByteArray bytes = QByteArray::fromStdString(ReadWholeFile(path.toStdString()).value_or(""));
        // A UTF-8 byte-order mark, then the header titles joined by commas with no quoting, then
        // CR LF.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" + exportHeader.join(QLatin1Char(',')).toUtf8() + "\r\n"));
        // mid(3) drops the three mark bytes before parsing.
        const QList<QStringList> records = ParseCsv(QString::fromUtf8(bytes.mid(3)));
        // One record per row plus the header, each equal to Fields() of its row: comma, quotes,
        // line break and empty answer all read back.
        QCOMPARE(records.size(), int(rows.size()) + 1);
        for (std::size_t i = 0; i < rows.size(); ++i)
            QCOMPARE(records[qsizetype(i) + 1], Fields(rows[i]));
    }

    void theTextExportsReadBack_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("expected");
        QByteArray gbk, utf8;
        // The expected file: every keyword, in order, ending in CR LF, in GBK or in UTF-8.
        for (const MinedRow& row : AwkwardRows()) {
            gbk += QByteArray::fromStdString(Gbk(row.keyword.toStdString())) + "\r\n";
            utf8 += row.keyword.toUtf8() + "\r\n";
        }
        QTest::newRow("GBK, one keyword a line") << int(ExportFormat::txtGbk) << gbk;
        QTest::newRow("UTF-8, one keyword a line") << int(ExportFormat::txtUtf8) << utf8;
    }

    void theTextExportsReadBack()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, expected);
        window->Model().Append(AwkwardRows());
        const QString path = Q(files.File("out.txt"));
        QString error;
        QVERIFY2(window->Export(path, ExportFormat(format), error), qPrintable(error));
        QCOMPARE(QByteArray::fromStdString(ReadWholeFile(path.toStdString()).value_or("")), expected);
    }

    void theExcelExportHoldsTheTable()
    {
        const std::vector<MinedRow> rows = AwkwardRows();
        window->Model().Append(rows);
        const QString path = Q(files.File("out.xlsx"));
        QString error;
        QVERIFY2(window->Export(path, ExportFormat::xlsx, error), qPrintable(error));

        const SheetCells sheet = ReadSheet(path);
        // One sheet row per table row plus the header, whose cells are the table's titles.
        QCOMPARE(sheet.rows.size(), int(rows.size()) + 1);
        QCOMPARE(sheet.rows[0], exportHeader);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QStringList expected = Fields(rows[i]);
            QStringList cells = sheet.rows[qsizetype(i) + 1];
            // Trailing empty cells may be absent from the sheet, so the read row is padded before
            // comparing.
            while (cells.size() < expected.size())
                cells.append(QString());
            QCOMPARE(cells, expected);
        }
        // Every header cell is bold and no other cell is.
        for (int column = 0; column < exportHeader.size(); ++column)
            QVERIFY2(sheet.bold.count({0, column}), "the header row is bold");
        QCOMPARE(int(sheet.bold.size()), exportHeader.size());
        // The longest keyword is 18 Chinese characters: twice as wide as a digit each.
        QCOMPARE(sheet.widths.size(), exportHeader.size());
        // 18 characters at twice a digit's width gives at least 36; the depth column is narrower.
        QVERIFY2(sheet.widths[0] >= 36, qPrintable(QString::number(sheet.widths[0])));
        QVERIFY(sheet.widths[4] < sheet.widths[0]);
    }

    void theDialogsNameAndFilterPickTheFormat_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("start");
        // What each file must start with: the zip signature PK 03 04 for a workbook, the
        // byte-order mark and first title for CSV, the first keyword in GBK or in UTF-8 for text.
        const QByteArray zip("PK\x03\x04"), bom("\xEF\xBB\xBF" + U(u"关键词,").toUtf8()), gbk = QByteArray::fromStdString(Gbk("手机怎么样"));
        QTest::newRow("a name without a suffix gets the chosen filter's") << U(u"CSV") << "a" << "a.csv" << bom;
        // A typed suffix wins over the chosen filter.
        QTest::newRow("an Excel name under the CSV filter still gets a workbook") << U(u"CSV") << "b.xlsx" << "b.xlsx" << zip;
        // An empty filter text selects no filter, leaving the dialog's default, which is Excel.
        QTest::newRow("the Excel filter by default") << QString() << "c" << "c.xlsx" << zip;
        QTest::newRow("a text name under the GBK filter is GBK") << U(u"GBK") << "d.txt" << "d.txt" << gbk;
        QTest::newRow("a text name under the Excel filter is UTF-8 text") << QString() << "e.txt" << "e.txt"
                                                                           << U(u"手机怎么样").toUtf8();
    }

    void theDialogsNameAndFilterPickTheFormat()
    {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QByteArray, start);
        window->Model().Append(AwkwardRows());
        const QString folder = Q(files.Path());
        auto* poll = new QTimer(this);
        // Waits for the export dialog, stops itself, picks the filter whose name contains the
        // row's text, and types the full path into the name box.
        connect(poll, &QTimer::timeout, this, [=] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll->stop();
            poll->deleteLater();
            for (const QString& name : dialog->nameFilters())
                if (!filter.isEmpty() && name.contains(filter))
                    dialog->selectNameFilter(name);
            // Typed into the name box, as a person would.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name) {
                name->setText(folder + QLatin1Char('/') + typed);
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                dialog->reject();
            }
        });
        poll->start(10);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Ctrl+S opens the dialog; the key click returns only once the dialog is closed.
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        // A timer still running means no dialog was ever seen.
        QVERIFY2(!poll->isActive(), "Ctrl+S opens the export dialog");
        const QString path = folder + QLatin1Char('/') + written;
        const QByteArray content = QByteArray::fromStdString(ReadWholeFile(path.toStdString()).value_or(""));
        // Only the start of the file is checked, which is enough to tell the format.
        QVERIFY2(content.startsWith(start), qPrintable(path));
        QFile::remove(path);
    }

    void aWorkbookStaysReadableWithControlCharactersAndHugeCells()
    {
        // A page can put any byte into an answer; XML forbids most control characters, and Excel
        // refuses a cell of more than 32767 characters.
        const QString control = QStringLiteral("a\x01b\x1F<c>&");
        const QString huge(40000, QLatin1Char('x'));
        // An answer of 40000 characters, more than a cell may hold.
        window->Model().Append({Row(control, "zhidao", "s", 1, huge)});
        const QString path = Q(files.File("control.xlsx"));
        QString error;
        QVERIFY2(window->Export(path, ExportFormat::xlsx, error), qPrintable(error));
        QXmlStreamReader strings(Unzip(path, QStringLiteral("xl/sharedStrings.xml")));
        while (!strings.atEnd())
            strings.readNext();
        // The shared strings must parse with no XML error, so the forbidden characters did not
        // reach the file as they were.
        QVERIFY2(!strings.hasError(), qPrintable(strings.errorString()));
        const SheetCells sheet = ReadSheet(path);
        QCOMPARE(sheet.rows.size(), 2);
        // The markup characters come back as text after the escaping.
        QVERIFY(sheet.rows[1][0].contains(QStringLiteral("<c>&")));
        // Column 5 is the answer, cut to 32767 characters.
        QCOMPARE(sheet.rows[1][5].size(), 32767);
    }

    void anExportThatCannotBeWrittenSaysWhyAndLeavesNoFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("csv") << int(ExportFormat::csv);
        QTest::newRow("xlsx") << int(ExportFormat::xlsx);
    }

    void anExportThatCannotBeWrittenSaysWhyAndLeavesNoFile()
    {
        QFETCH(int, format);
        window->Model().Append(AwkwardRows());
        // The folder does not exist, so the write must fail.
        const QString path = Q(files.File("missing-folder/out.file"));
        QString error;
        QVERIFY(!window->Export(path, ExportFormat(format), error));
        QVERIFY(!error.isEmpty());
        // The failure comes with a reason and leaves no file, whole or partial.
        QVERIFY(!QFile::exists(path));
    }

    void theWindowFitsALaptopScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("folded");
        // What a window manager leaves of the screen: a task bar and a title bar.
        QTest::newRow("1366×768") << QSize(1366, 700) << false;
        QTest::newRow("1280×720") << QSize(1280, 652) << false;
        QTest::newRow("800×600, the settings folded away") << QSize(800, 532) << true;
    }

    void theWindowFitsALaptopScreen()
    {
        QFETCH(QSize, size);
        QFETCH(bool, folded);
        // Whatever the data row, the unfolded window must fit 680 pixels of height.
        QVERIFY2(window->minimumSizeHint().height() <= 680, qPrintable(QString::number(window->minimumSizeHint().height())));
        // On the smallest screen the settings are folded away before measuring.
        if (folded)
            Click(QStringLiteral("formToggle"));
        QVERIFY(window->minimumSizeHint().width() <= size.width());
        QVERIFY2(window->minimumSizeHint().height() <= size.height(),
                 qPrintable(QString::number(window->minimumSizeHint().height())));
        // The window manager applies the size asynchronously, hence QTRY.
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        // Every control the person needs lies inside the window, none squeezed to nothing.
        for (const char* name : {"formToggle", "start", "stop", "progress", "freshOnly", "export", "status", "filter",
                                 "results", "resultTabs", "analysisPages", "groups", "intentFilter"}) {
            QWidget* control = Find(QString::fromLatin1(name));
            QVERIFY2(control && control->isVisible(), name);
            // The control's rectangle in window coordinates must lie inside the window and be at
            // least 12 pixels tall.
            const QRect area(control->mapTo(window.get(), QPoint(0, 0)), control->size());
            QVERIFY2(window->rect().contains(area), name);
            QVERIFY2(area.height() >= 12, name);
        }
        auto* settings = Find(QStringLiteral("formArea"));
        QCOMPARE(settings->isVisible(), !folded);
        // A dozen groups in view.
        auto* groups = Find<QTreeView>(QStringLiteral("groups"));
        // Room for twelve lines of the group tree, each a font height plus 2 pixels.
        QVERIFY2(groups->viewport()->height() >= 12 * (groups->fontMetrics().height() + 2),
                 qPrintable(QString::number(groups->viewport()->height())));
        // The toggle flips the settings area back.
        Click(QStringLiteral("formToggle"));
        QCOMPARE(settings->isVisible(), folded);
    }

    // The export holds what the table shows: a column moved is moved in the file, one hidden is left out.
    void theExportFollowsTheTablesColumns()
    {
        window->Model().Append(AwkwardRows());
        auto* table = Find<QTableView>(QStringLiteral("results"));
        QHeaderView* header = table->horizontalHeader();
        // The sources column's section is moved to the front, and the answer column is hidden.
        header->moveSection(header->visualIndex(karvelo::MinedTableModel::sourcesColumn), 0);
        table->setColumnHidden(karvelo::MinedTableModel::answerColumn, true);
        const QString path = Q(files.File("moved.csv"));
        QString error;
        QVERIFY2(window->Export(path, ExportFormat::csv, error), qPrintable(error));
        const QByteArray bytes = QByteArray::fromStdString(ReadWholeFile(path.toStdString()).value_or(""));
        const QList<QStringList> records = ParseCsv(QString::fromUtf8(bytes.mid(3)));
        // Applies the same moves to a list of fields; the -1 holds because the answer column lies
        // before the sources column, so removing it shifts that one left by one.
        const auto arranged = [](QStringList fields) {
            fields.removeAt(karvelo::MinedTableModel::answerColumn);
            fields.move(karvelo::MinedTableModel::sourcesColumn - 1, 0);
            return fields;
        };
        QCOMPARE(records.value(0), arranged(exportHeader));
        // Five records: the header and the four rows.
        QCOMPARE(records.size(), 5);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(records[i + 1], arranged(Fields(AwkwardRows()[std::size_t(i)])));
        // A text export is the keywords, whatever the columns.
        table->setColumnHidden(karvelo::MinedTableModel::keywordColumn, true);
        const QString text = Q(files.File("moved.txt"));
        QVERIFY2(window->Export(text, ExportFormat::txtUtf8, error), qPrintable(error));
        QByteArray keywords;
        for (const MinedRow& row : AwkwardRows())
            keywords += row.keyword.toUtf8() + "\r\n";
        QCOMPARE(QByteArray::fromStdString(ReadWholeFile(text.toStdString()).value_or("")), keywords);
    }

    void aLibraryThatCannotBeOpenedIsNamedInChinese_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("a text file") << QStringLiteral("text") << U(u"不是 Karvelo 词库");
        QTest::newRow("a folder") << QStringLiteral("folder") << U(u"不是 Karvelo 词库");
        QTest::newRow("a damaged library") << QStringLiteral("damaged") << U(u"已损坏");
    }

    void aLibraryThatCannotBeOpenedIsNamedInChinese()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        const QString path = Q(files.File("refused.sqlite"));
        if (kind == QLatin1String("folder")) {
            // A folder at the library's path.
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a library at all\n");
        } else {
            karvelo::LibraryProblem made;
            // A real library is made first, then 2000 bytes are overwritten from offset 100, just
            // after SQLite's 100-byte file header.
            QVERIFY(karvelo::Library::Open(path.toStdString(), karvelo::Library::Access::Create, made) != nullptr);
            // The page after the file's header, where the tables' list begins, overwritten.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(100));
            file.write(QByteArray(2000, '\xA5'));
        }
        const QString before = window->LibraryPath();
        QString problem;
        QString detail;
        // detail receives the library's own message, kept apart from the Chinese problem text.
        QVERIFY(!window->OpenLibrary(path, false, problem, &detail));
        QVERIFY2(problem.contains(path) && problem.contains(said), qPrintable(problem));
        // No English in the window's words; the library's own stay for 详细信息.
        QVERIFY2(!problem.contains(QStringLiteral("library")) && !problem.contains(QStringLiteral("SQLite")),
                 qPrintable(problem));
        QVERIFY2(detail.contains(QStringLiteral("library")), qPrintable(detail));
        QCOMPARE(window->LibraryPath(), before);
        // Left as it was: nothing of ours beside it.
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-shm")));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
        // Both removals run so the next data row starts clean, whichever kind this row made.
        QDir(path).removeRecursively();
        QFile::remove(path);
    }

    // A library is shown while its check runs beside the window; damage only the check finds takes
    // it off the table again, and the library before comes back, read the same way as before.
    void aLibraryDamagedDeepInsideGivesTheTableBackToTheOneBefore_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::newRow("rows held by the table") << false;
        QTest::newRow("the library read where it lies") << true;
    }

    void aLibraryDamagedDeepInsideGivesTheTableBackToTheOneBefore()
    {
        QFETCH(bool, direct);
        // Set before any library is opened, so the good library's six rows, more than five, are
        // read directly.
        if (direct) {
            karvelo::WorkbenchSettings settings;
            settings.setValue(QStringLiteral("table/directFrom"), 5);
        }
        // Makes a library at the path and imports the keywords into it; false when either step
        // fails.
        const auto make = [](const QString& path, const std::vector<std::string>& keywords) {
            karvelo::LibraryProblem problem;
            auto library = karvelo::Library::Open(path.toStdString(), karvelo::Library::Access::Create, problem);
            karvelo::ImportCounts counts;
            return library && karvelo::ImportLibraryKeywords(*library, keywords, "{}", counts, problem);
        };
        // Each data row gets its own file names, as they share the files folder.
        const std::string kind = direct ? "direct" : "held";
        const QString good = Q(files.File("good-" + kind + ".sqlite"));
        QVERIFY(make(good, {"手机", "电脑", "相机", "耳机", "平板", "手表"}));
        std::vector<std::string> many;
        // 3000 keywords spread the keyword index over many pages, so a late leaf page of it can be
        // damaged.
        for (int i = 0; i < 3000; ++i)
            many.push_back("词" + std::to_string(i));
        const QString bad = Q(files.File("deep-" + kind + ".sqlite"));
        QVERIFY(make(bad, many));
        long page = 0;
        {
            // Read-write, so that its close takes its log away again.
            SQLite::Database db(bad.toStdString(), SQLite::OPEN_READWRITE);
            // dbstat lists each page of each b-tree; this picks the highest-numbered leaf page of
            // the index SQLite made for the keywords table's unique key.
            page = db.execAndGet("SELECT pageno FROM dbstat WHERE name = 'sqlite_autoindex_keywords_1' "
                                 "AND pagetype = 'leaf' ORDER BY pageno DESC LIMIT 1")
                       .getInt64();
        }
        QVERIFY(page > 1);
        // No write-ahead log is left behind, so the overwrite below hits the main file and nothing
        // later replays over it.
        QVERIFY(!QFileInfo::exists(bad + QStringLiteral("-wal")));
        {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Page numbers start at 1, so page n starts at (n − 1) × 4096, with 4096-byte pages.
            QVERIFY(file.seek((page - 1) * 4096));
            file.write(QByteArray(4096, '\x5A'));
        }

        QString problem;
        QVERIFY2(window->OpenLibrary(good, false, problem), qPrintable(problem));
        auto* table = Find<QTableView>(QStringLiteral("results"));
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 6, 10000);
        // The good library is shown, through the library model when read directly and the held
        // model otherwise.
        QCOMPARE(qobject_cast<karvelo::LibraryTableModel*>(table->model()) != nullptr, direct);

        QString detail;
        // The damaged library is refused: its path and 已损坏 are in the problem.
        QVERIFY(!window->OpenLibrary(bad, false, problem, &detail));
        QVERIFY2(problem.contains(bad) && problem.contains(U(u"已损坏")), qPrintable(problem));
        QCOMPARE(window->LibraryPath(), good);
        QVERIFY(window->windowTitle().contains(good));
        // The good library comes back in the title, in the table and in the same model type as
        // before.
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 6, 10000);
        QCOMPARE(qobject_cast<karvelo::LibraryTableModel*>(table->model()) != nullptr, direct);
        QSet<QString> shown;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            shown.insert(table->model()->index(row, 0).data().toString());
        QCOMPARE(shown, (QSet<QString>{U(u"手机"), U(u"电脑"), U(u"相机"), U(u"耳机"), U(u"平板"), U(u"手表")}));
        // The refused library is left with no side files.
        for (const char* journal : {"-wal", "-shm", "-journal"})
            QVERIFY2(!QFileInfo::exists(bad + QLatin1String(journal)), journal);
    }

    // 新建词库 on a file that exists, answered 新建空词库: a new, empty library in its place, the old
    // file kept beside it under a name of its own.
    void aNewLibraryOverAnExistingOneStartsEmptyAndKeepsTheOld()
    {
        const QString path = Q(files.File("full.sqlite"));
        QString problem;
        // The window makes full.sqlite and opens it.
        QVERIFY2(window->OpenLibrary(path, true, problem), qPrintable(problem));
        {
            karvelo::LibraryProblem opened;
            auto library = karvelo::Library::Open(path.toStdString(), karvelo::Library::Access::Write, opened);
            QVERIFY(library);
            karvelo::ImportCounts counts;
            // Two keywords written through a second handle; the scope closes it before the file's
            // bytes are read.
            QVERIFY(karvelo::ImportLibraryKeywords(*library, {"手机", "电脑"}, "{}", counts, opened));
        }
        const QByteArray oldBytes = QByteArray::fromStdString(ReadWholeFile(path.toStdString()).value_or(""));
        QString asked;
        auto* poll = new QTimer(this);
        // Answers the file dialog with the same path and, in the question that follows, clicks the
        // button named replaceLibrary.
        connect(poll, &QTimer::timeout, this, [=, &asked] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(path);
                    QTest::keyClick(name, Qt::Key_Return);
                }
            } else if (auto* message = qobject_cast<QMessageBox*>(modal)) {
                asked = message->text();
                if (auto* button = message->findChild<QAbstractButton*>(QStringLiteral("replaceLibrary")))
                    button->click();
                else
                    message->close();
            }
        });
        poll->start(10);
        // trigger() returns only once the dialogs are done, so the timer can stop right after.
        Find<QAction>(QStringLiteral("newLibrary"))->trigger();
        poll->stop();
        poll->deleteLater();
        QVERIFY2(asked.contains(path), qPrintable(asked));
        QCOMPARE(window->LibraryPath(), path);
        QTRY_COMPARE(window->Model().rowCount(), 0);
        karvelo::LibraryProblem opened;
        auto fresh = karvelo::Library::Open(path.toStdString(), karvelo::Library::Access::Read, opened);
        QVERIFY(fresh);
        karvelo::LibraryStats stats;
        QVERIFY(karvelo::ReadLibraryStats(*fresh, stats, opened));
        QCOMPARE(stats.keywords, 0L);
        // The old file is kept once, under the name full-旧- plus a suffix, with its bytes
        // unchanged.
        const QStringList kept = QDir(Q(files.Path())).entryList({U(u"full-旧-*.sqlite")});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(QByteArray::fromStdString(ReadWholeFile(files.File(kept.first().toStdString())).value_or("")),
                 oldBytes);
    }

    void f1OpensTheWorkbenchsOwnHelp()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_F1);
        // F1 shows the help dialog, and its text names each part of the workbench.
        auto* help = window->findChild<QDialog*>(QStringLiteral("workbenchHelp"));
        QVERIFY(help && help->isVisible());
        const QString text = help->findChild<QTextBrowser*>(QStringLiteral("helpText"))->toPlainText();
        for (const QString& part : {U(u"批量挖掘"), U(u"种子"), U(u"词库"), U(u"导出"), U(u"分组")})
            QVERIFY2(text.contains(part), qPrintable(part));
    }

    void importedKeywordsShowTheirSourceInChinese()
    {
        // Internal source names are shown as Chinese titles.
        QCOMPARE(karvelo::SourceTitle(QStringLiteral("import")), U(u"导入"));
        QCOMPARE(karvelo::SourceTitle(QStringLiteral("zhidao")), U(u"百度知道"));
    }

    void theSettingsAreRememberedBetweenRuns()
    {
        // Every setting on the form is changed from its default before the window closes.
        Fill({U(u"手机"), QStringLiteral("iphone")}, {"so", "bing"}, 3);
        Find<QSpinBox>(QStringLiteral("pages"))->setValue(7);
        Find<QCheckBox>(QStringLiteral("letters"))->setChecked(true);
        Find<QSpinBox>(QStringLiteral("max"))->setValue(500);
        Find<QLineEdit>(QStringLiteral("include"))->setText(U(u"怎么 多少"));
        Find<QLineEdit>(QStringLiteral("exclude"))->setText(QStringLiteral("ad"));
        Find<QDoubleSpinBox>(QStringLiteral("delay"))->setValue(2.5);
        Find<QLineEdit>(QStringLiteral("knownFile"))->setText(QStringLiteral("/tmp/known.txt"));
        // The new window is built before the old one is destroyed, so the settings must already be
        // written by close().
        window->close();
        window = std::make_unique<WorkbenchWindow>();

        // The seeds come back one a line, and only the two ticked sources stay ticked.
        QCOMPARE(Find<QPlainTextEdit>(QStringLiteral("seeds"))->toPlainText(), U(u"手机\niphone"));
        for (const std::string& name : karvelo::MineSourceNames)
            QCOMPARE(Find<QCheckBox>(QStringLiteral("source_") + QString::fromStdString(name))->isChecked(),
                     name == "so" || name == "bing");
        QCOMPARE(Find<QSpinBox>(QStringLiteral("depth"))->value(), 3);
        QCOMPARE(Find<QSpinBox>(QStringLiteral("pages"))->value(), 7);
        QVERIFY(Find<QCheckBox>(QStringLiteral("letters"))->isChecked());
        QCOMPARE(Find<QSpinBox>(QStringLiteral("max"))->value(), 500);
        QCOMPARE(Find<QLineEdit>(QStringLiteral("include"))->text(), U(u"怎么 多少"));
        QCOMPARE(Find<QLineEdit>(QStringLiteral("exclude"))->text(), QStringLiteral("ad"));
        QCOMPARE(Find<QDoubleSpinBox>(QStringLiteral("delay"))->value(), 2.5);
        QCOMPARE(Find<QLineEdit>(QStringLiteral("knownFile"))->text(), QStringLiteral("/tmp/known.txt"));
        // And they were kept where the test put them, not in the user's folder.
        QVERIFY(QFile::exists(Q(settingsFolder.File("karvelo/workbench.ini"))));
    }

    // Mining is UTF-8: a seed GBK cannot hold is asked of the hosts that take UTF-8, not refused.
    void aSeedGbkCannotHoldIsTaken()
    {
        // A character GBK cannot hold, before 手机.
        Fill({QChar(0xE78D) + U(u"手机")}, {"baidu", "so"});
        QString problem;
        const std::optional<karvelo::MineOptions> options = window->Options(problem);
        QVERIFY2(options, qPrintable(problem));
        // The seed is kept as UTF-8: that character's bytes followed by 手机.
        QCOMPARE(options->seeds, (std::vector<std::string>{"\xEE\x9E\x8D手机"}));
    }

    void theOptionsCarryEverySetting()
    {
        // Seeds with spaces and an empty line: Options trims them and drops the empty one.
        Fill({U(u" 手机 "), QString(), QStringLiteral("iphone")}, {"zhidao", "sogou"}, 2);
        Find<QSpinBox>(QStringLiteral("pages"))->setValue(3);
        Find<QCheckBox>(QStringLiteral("letters"))->setChecked(true);
        Find<QSpinBox>(QStringLiteral("max"))->setValue(50);
        // Include words split on the Chinese comma and on spaces, so three words.
        Find<QLineEdit>(QStringLiteral("include"))->setText(U(u"怎么，多少 价格"));
        // Exclude words split on the ASCII comma.
        Find<QLineEdit>(QStringLiteral("exclude"))->setText(QStringLiteral("ad,spam"));
        Find<QDoubleSpinBox>(QStringLiteral("delay"))->setValue(0.5);
        QString problem;
        const std::optional<karvelo::MineOptions> options = window->Options(problem);
        QVERIFY2(options, qPrintable(problem));
        QCOMPARE(options->seeds, (std::vector<std::string>{"手机", "iphone"}));
        QCOMPARE(options->sources, (std::vector<std::string>{"zhidao", "sogou"}));
        QCOMPARE(options->pages, 3);
        QVERIFY(options->letters);
        QCOMPARE(options->depth, 2);
        QCOMPARE(options->max, 50L);
        QCOMPARE(options->include, (std::vector<std::string>{"怎么", "多少", "价格"}));
        QCOMPARE(options->exclude, (std::vector<std::string>{"ad", "spam"}));
        QCOMPARE(options->delaySeconds, 0.5);
        // Fill cleared the known-list box, so no known words are passed on.
        QVERIFY(options->known.empty());
    }
};

QTEST_MAIN(WorkbenchTest)
#include "workbench_test.moc"
