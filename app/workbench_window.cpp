// The mining workbench: settings, the engine on a thread of its own, the live table and export.
#include "app/workbench_window.h"

#include <algorithm>
#include <exception>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStringDecoder>
#include <QTableView>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/qt_surface.h"
#include "harvest/word_list.h"

namespace karvelo {

namespace {

// Builds a QString straight from a UTF-16 literal, so the Chinese texts in this file go in by code
// unit and never pass through an 8-bit conversion.
QString U(const char16_t* text) { return QString::fromUtf16(text); }

// The two colours ShowStatus gives the status line: blue for ordinary news, red when it is told
// there is a problem.
const QColor statusBlue(0, 136, 255);
const QColor problemRed(204, 0, 0);

// The parts of the skin the main window's controls do not need: the table and the progress bar.
const char* const workbenchStyleSheet = R"(
QTableView {
    border: 1px solid rgb(123, 158, 189);
    background: white;
    gridline-color: rgb(214, 224, 234);
    selection-background-color: rgb(51, 153, 255);
    selection-color: white;
}
QProgressBar {
    border: 1px solid rgb(123, 158, 189);
    background: white;
    text-align: center;
}
QProgressBar::chunk {
    background: rgb(0, 136, 255);
}
)";

// The window's settings: workbench.ini in the user's configuration folder, under karvelo/.
struct WorkbenchSettings : QSettings {
    // Every instance opens the same INI file, so LoadSettings, SaveSettings and ChooseExport see
    // one another's keys without keeping one object alive.
    WorkbenchSettings()
        : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("karvelo"), QStringLiteral("workbench"))
    {
    }
};

// Splits on CR and LF one at a time, so a CRLF pair leaves an empty piece between them, which the
// emptiness check drops along with blank lines. Example: " a \r\n\r\nb" gives ["a", "b"].
QStringList NonBlankLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

// Words typed into one box: separated by blanks or commas, Chinese or not.
QStringList Words(const QString& text)
{
    // The + joins a run of separators into one cut, and SkipEmptyParts drops the pieces before a
    // leading or after a trailing separator. Example: ",a，，b c;" gives ["a", "b", "c"].
    return text.split(QRegularExpression(QStringLiteral("[\\s,;，；、]+")), Qt::SkipEmptyParts);
}

// GBK (GB18030 where GBK has no form) for the engine; nothing when the text does not come back
// the same, since a '?' in its place would mine something else.
std::optional<Text> ToEngineText(const QString& text)
{
    const Text bytes = EncodeGbk(text);
    // The round trip is the whole test: any text that decodes to something other than what went in
    // is refused, whatever the encoder put in its place.
    if (DecodeGbk(bytes) != text)
        return std::nullopt;
    return bytes;
}

// A file of lines in UTF-8 (with or without a byte-order mark) or else GBK.
QString DecodeLines(QByteArray bytes)
{
    // A UTF-8 byte-order mark is removed first, or it would stick to the front of the first line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A stateless decoder fed the whole file at once reports through hasError whether any byte was
    // invalid UTF-8; only then is the whole file read as GBK instead. A pure ASCII file reads the
    // same either way.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeGbk(bytes.toStdString());
}

// Tabs and line breaks become spaces so one cell cannot add a column or a row to the tab-separated
// text that SelectedRowsText builds.
QString SingleLine(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QPushButton* MakeButton(const QString& text, const QString& name, QWidget* parent)
{
    // Each control gets an object name, so it can be found with findChild.
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Enter on a focused button presses it, as in a dialog.
    button->setAutoDefault(true);
    return button;
}

// Matched by position to MineSourceNames; a source past the end of this array is shown under its
// engine name instead.
const char16_t* const sourceTitles[] = {u"百度知道", u"百度下拉", u"360下拉", u"搜狗下拉", u"必应下拉"};

}  // namespace

// Qt::Window keeps it a top-level window even with a parent. BuildControls must come first, since
// LoadSettings fills the widgets it makes, and UpdateButtons then sets what may be edited from the
// loaded state.
WorkbenchWindow::WorkbenchWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("WorkbenchWindow"));
    setWindowTitle(U(u"批量挖掘 - Karvelo"));
    setFont(ChineseFont(12));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DialogColour());
    setPalette(palette);
    // Without autofill the dialog colour set in the palette would not be painted behind the
    // controls.
    setAutoFillBackground(true);
    setStyleSheet(QString::fromLatin1(workbenchStyleSheet));
    BuildControls();
    LoadSettings();
    UpdateButtons();
    UpdateCount();
    ShowStatus(U(u"就绪：每行一个种子，选好来源后按“开始”或 Enter"), false);
}

WorkbenchWindow::~WorkbenchWindow()
{
    // The worker thread calls back into this object through Queue, so it is stopped and joined
    // before any member is destroyed.
    if (worker.joinable()) {
        engine->Stop();
        worker.join();
    }
    SaveSettings();
}

void WorkbenchWindow::BuildControls()
{
    auto* seedsGroup = new QGroupBox(U(u"种子（每行一个）"), this);
    seedsBox = new QPlainTextEdit(seedsGroup);
    seedsBox->setObjectName(QStringLiteral("seeds"));
    seedsBox->setTabChangesFocus(true);
    seedsBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    loadSeedsButton = MakeButton(U(u"从文件载入…"), QStringLiteral("loadSeeds"), seedsGroup);
    auto* seedsLayout = new QVBoxLayout(seedsGroup);
    seedsLayout->addWidget(seedsBox);
    seedsLayout->addWidget(loadSeedsButton, 0, Qt::AlignLeft);

    auto* sourcesGroup = new QGroupBox(U(u"来源"), this);
    auto* sourcesLayout = new QVBoxLayout(sourcesGroup);
    // One check box per engine source, kept with its name in sourceBoxes in the engine's order;
    // LoadSettings, SaveSettings, Options and UpdateButtons all walk that list.
    for (std::size_t i = 0; i < MineSourceNames.size(); ++i) {
        const std::string& name = MineSourceNames[i];
        const QString title = i < std::size(sourceTitles) ? U(sourceTitles[i]) : QString::fromStdString(name);
        auto* box = new QCheckBox(title, sourcesGroup);
        box->setObjectName(QStringLiteral("source_") + QString::fromStdString(name));
        sourcesLayout->addWidget(box);
        sourceBoxes.emplace_back(name, box);
        // Only the source named "zhidao" gets a pages box, placed indented under its check box.
        if (name == "zhidao") {
            auto* pagesRow = new QHBoxLayout;
            pagesRow->setContentsMargins(20, 0, 0, 0);
            auto* pagesLabel = new QLabel(U(u"每个种子页数"), sourcesGroup);
            pagesBox = new QSpinBox(sourcesGroup);
            pagesBox->setObjectName(QStringLiteral("pages"));
            pagesBox->setRange(1, 76);
            pagesLabel->setBuddy(pagesBox);
            pagesRow->addWidget(pagesLabel);
            pagesRow->addWidget(pagesBox);
            pagesRow->addStretch();
            sourcesLayout->addLayout(pagesRow);
            // Ticking or unticking that source enables or disables its pages box; UpdateButtons
            // works the same out again when a run starts or ends.
            connect(box, &QCheckBox::toggled, pagesBox, &QWidget::setEnabled);
        }
    }
    sourcesLayout->addStretch();

    auto* optionsGroup = new QGroupBox(U(u"挖掘设置"), this);
    auto* form = new QFormLayout(optionsGroup);
    lettersBox = new QCheckBox(U(u"字母扩展（种子 a…z、0…9，仅下拉来源）"), optionsGroup);
    lettersBox->setObjectName(QStringLiteral("letters"));
    form->addRow(lettersBox);
    depthBox = new QSpinBox(optionsGroup);
    depthBox->setObjectName(QStringLiteral("depth"));
    depthBox->setRange(1, 5);
    form->addRow(U(u"深度"), depthBox);
    maxBox = new QSpinBox(optionsGroup);
    maxBox->setObjectName(QStringLiteral("max"));
    maxBox->setRange(1, 1000000);
    // 10000 is also the fallback LoadSettings uses, so a first start shows the same value.
    maxBox->setValue(10000);
    form->addRow(U(u"最多关键词"), maxBox);
    includeBox = new QLineEdit(optionsGroup);
    includeBox->setObjectName(QStringLiteral("include"));
    includeBox->setPlaceholderText(U(u"含其中任一词才保留，空格或逗号分隔"));
    form->addRow(U(u"包含词"), includeBox);
    excludeBox = new QLineEdit(optionsGroup);
    excludeBox->setObjectName(QStringLiteral("exclude"));
    excludeBox->setPlaceholderText(U(u"含其中任一词即去掉"));
    form->addRow(U(u"排除词"), excludeBox);
    delayBox = new QDoubleSpinBox(optionsGroup);
    delayBox->setObjectName(QStringLiteral("delay"));
    delayBox->setRange(0, 60);
    delayBox->setDecimals(1);
    delayBox->setSingleStep(0.5);
    delayBox->setValue(1.0);
    delayBox->setSuffix(U(u" 秒"));
    form->addRow(U(u"同一站点间隔"), delayBox);
    auto* knownRow = new QHBoxLayout;
    knownFileBox = new QLineEdit(optionsGroup);
    knownFileBox->setObjectName(QStringLiteral("knownFile"));
    knownFileBox->setPlaceholderText(U(u"其中的词不输出、不扩展"));
    knownFileButton = MakeButton(U(u"浏览…"), QStringLiteral("chooseKnownFile"), optionsGroup);
    knownRow->addWidget(knownFileBox);
    knownRow->addWidget(knownFileButton);
    form->addRow(U(u"已知词表"), knownRow);

    startButton = MakeButton(U(u"开始"), QStringLiteral("start"), this);
    stopButton = MakeButton(U(u"停止"), QStringLiteral("stop"), this);
    exportButton = MakeButton(U(u"导出…"), QStringLiteral("export"), this);
    for (QPushButton* button : {startButton, stopButton, exportButton})
        button->setMinimumSize(72, 28);
    loadSeedsButton->setMinimumHeight(24);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progress"));
    // A range of 0 to 1 at value 0 shows an empty bar before any run; Start switches to 0 to 0,
    // which Qt draws as a busy bar until progress arrives.
    progressBar->setRange(0, 1);
    progressBar->setValue(0);
    statusLine = new QLabel(this);
    statusLine->setObjectName(QStringLiteral("status"));
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* filterLabel = new QLabel(U(u"筛选"), this);
    filterBox = new QLineEdit(this);
    filterBox->setObjectName(QStringLiteral("filter"));
    filterBox->setPlaceholderText(U(u"只显示含此文字的行"));
    filterBox->setClearButtonEnabled(true);
    filterLabel->setBuddy(filterBox);
    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("count"));

    model = new MinedTableModel(this);
    // The table shows the proxy, not the model: filtering looks at every column (-1) without
    // regard to case, and a view row must go through mapToSource to reach its row in the model, as
    // ShownRows does.
    shown = new QSortFilterProxyModel(this);
    shown->setSourceModel(model);
    shown->setFilterKeyColumn(-1);
    shown->setFilterCaseSensitivity(Qt::CaseInsensitive);
    shown->setSortCaseSensitivity(Qt::CaseInsensitive);
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("results"));
    table->setModel(shown);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    // Rows are the font's height plus 6 pixels.
    table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSortIndicatorClearable(true);
    // Rows appear in the order found until the person sorts by a column.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    table->setColumnWidth(MinedTableModel::keywordColumn, 240);
    table->setColumnWidth(MinedTableModel::sourceColumn, 80);
    table->setColumnWidth(MinedTableModel::seedColumn, 140);
    table->setColumnWidth(MinedTableModel::depthColumn, 50);

    auto* copyAction = new QAction(U(u"复制选中行"), table);
    copyAction->setObjectName(QStringLiteral("copyRows"));
    copyAction->setShortcut(QKeySequence::Copy);
    // Ctrl+C and Ctrl+A act only while the focus is in the table, leaving the text boxes their own
    // copy and select-all.
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyAction, &QAction::triggered, this, [this] { CopySelection(); });
    auto* selectAllAction = new QAction(U(u"全选"), table);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAllAction, &QAction::triggered, table, &QTableView::selectAll);
    table->addAction(copyAction);
    table->addAction(selectAllAction);
    // A right-click on the table lists the two actions as its menu.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);

    problemsBox = new QPlainTextEdit(this);
    problemsBox->setObjectName(QStringLiteral("problems"));
    problemsBox->setReadOnly(true);
    problemsBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    problemsBox->setMaximumHeight(110);
    // Hidden until a run ends with refusals or failures to list; Start hides it again.
    problemsBox->hide();

    auto* top = new QHBoxLayout;
    // The seeds, sources and settings groups share the width 3 : 2 : 4.
    top->addWidget(seedsGroup, 3);
    top->addWidget(sourcesGroup, 2);
    top->addWidget(optionsGroup, 4);

    auto* controlsRow = new QHBoxLayout;
    controlsRow->addWidget(startButton);
    controlsRow->addWidget(stopButton);
    controlsRow->addWidget(progressBar, 1);
    controlsRow->addWidget(exportButton);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filterBox, 1);
    filterRow->addWidget(countLabel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(controlsRow);
    layout->addWidget(statusLine);
    layout->addLayout(filterRow);
    layout->addWidget(table, 1);
    layout->addWidget(problemsBox);

    // Focus follows the order a person fills the window in, then the results.
    QList<QWidget*> order = {seedsBox, loadSeedsButton};
    // The pages box follows straight after the "zhidao" check box it belongs to.
    for (const auto& source : sourceBoxes) {
        order.append(source.second);
        if (source.first == "zhidao")
            order.append(pagesBox);
    }
    order += {lettersBox, depthBox,  maxBox,     includeBox,   excludeBox, delayBox, knownFileBox,
              knownFileButton, startButton, stopButton, exportButton, filterBox, table, problemsBox};
    // Each setTabOrder links one widget to the next, chaining the whole list in order.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(loadSeedsButton, &QPushButton::clicked, this, [this] { LoadSeedsFromFile(); });
    connect(knownFileButton, &QPushButton::clicked, this, [this] { ChooseKnownFile(); });
    connect(startButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(stopButton, &QPushButton::clicked, this, [this] { Stop(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { ChooseExport(); });
    connect(filterBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The count is refreshed with the filter, since filtering changes how many rows show
        // without inserting any.
        shown->setFilterFixedString(text);
        UpdateCount();
    });
    // Rows inserted into or reset in the proxy change the count "shown / total" too.
    connect(shown, &QAbstractItemModel::rowsInserted, this, [this] { UpdateCount(); });
    connect(shown, &QAbstractItemModel::modelReset, this, [this] { UpdateCount(); });
    // Ctrl+Enter starts from anywhere, the seeds box too, where Enter begins a new line.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] { Start(); });
    }
    // Ctrl+S exports and Esc stops, so the whole window can be worked from the keyboard.
    auto* exportShortcut = new QShortcut(QKeySequence::Save, this);
    connect(exportShortcut, &QShortcut::activated, this, [this] { ChooseExport(); });
    auto* stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc does nothing when no run goes, since Stop returns at once then.
    connect(stopShortcut, &QShortcut::activated, this, [this] { Stop(); });
    startButton->setToolTip(U(u"Enter 或 Ctrl+Enter"));
    stopButton->setToolTip(QStringLiteral("Esc"));
    exportButton->setToolTip(QStringLiteral("Ctrl+S"));
    // The size a first start gets; LoadSettings either restores the saved geometry or centres the
    // window at this size.
    resize(960, 680);
}

void WorkbenchWindow::LoadSettings()
{
    WorkbenchSettings settings;
    seedsBox->setPlainText(settings.value(QStringLiteral("seeds")).toString());
    // Without a stored key, the "zhidao" and "baidu" sources start ticked.
    const QStringList sources =
        settings.value(QStringLiteral("sources"), QStringList{QStringLiteral("zhidao"), QStringLiteral("baidu")})
            .toStringList();
    for (const auto& [name, box] : sourceBoxes)
        box->setChecked(sources.contains(QString::fromStdString(name)));
    pagesBox->setValue(settings.value(QStringLiteral("pages"), 1).toInt());
    // Set directly because setChecked emits toggled only when the state changes: a box left
    // unticked sends nothing, and the pages box would stay enabled.
    pagesBox->setEnabled(sources.contains(QStringLiteral("zhidao")));
    lettersBox->setChecked(settings.value(QStringLiteral("letters"), false).toBool());
    depthBox->setValue(settings.value(QStringLiteral("depth"), 1).toInt());
    maxBox->setValue(settings.value(QStringLiteral("max"), 10000).toInt());
    includeBox->setText(settings.value(QStringLiteral("include")).toString());
    excludeBox->setText(settings.value(QStringLiteral("exclude")).toString());
    delayBox->setValue(settings.value(QStringLiteral("delay"), 1.0).toDouble());
    // A stored key is kept even when empty, so a list the person cleared stays cleared; only a
    // first start takes the word list path.
    if (settings.contains(QStringLiteral("knownFile"))) {
        knownFileBox->setText(settings.value(QStringLiteral("knownFile")).toString());
    } else {
        // The main window's own word list, when there is one: what it holds is known already.
        const QString wordList = QFile::decodeName(QByteArray::fromStdString(WordListPath()));
        if (QFileInfo::exists(wordList))
            knownFileBox->setText(wordList);
    }
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    // No stored geometry, or geometry Qt cannot restore, centres the window at the size set in
    // BuildControls.
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        CentreOnScreen(*this, width(), height());
}

void WorkbenchWindow::SaveSettings() const
{
    WorkbenchSettings settings;
    settings.setValue(QStringLiteral("seeds"), seedsBox->toPlainText());
    QStringList sources;
    for (const auto& [name, box] : sourceBoxes)
        if (box->isChecked())
            sources.append(QString::fromStdString(name));
    settings.setValue(QStringLiteral("sources"), sources);
    settings.setValue(QStringLiteral("pages"), pagesBox->value());
    settings.setValue(QStringLiteral("letters"), lettersBox->isChecked());
    settings.setValue(QStringLiteral("depth"), depthBox->value());
    settings.setValue(QStringLiteral("max"), maxBox->value());
    settings.setValue(QStringLiteral("include"), includeBox->text());
    settings.setValue(QStringLiteral("exclude"), excludeBox->text());
    settings.setValue(QStringLiteral("delay"), delayBox->value());
    settings.setValue(QStringLiteral("knownFile"), knownFileBox->text());
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    // Written out now rather than when the object ends, so a crash during the run does not lose
    // the settings.
    settings.sync();
}

std::optional<MineOptions> WorkbenchWindow::Options(QString& problem) const
{
    // Checks seeds, then sources, then include and exclude words, then the known list; the first
    // problem fills `problem` and gives nothing. Example: seed lines "  手机 ", "" and "电脑" give two
    // seeds; no seed lines give the "enter seeds" message.
    MineOptions options;
    for (const QString& typed : NonBlankLines(seedsBox->toPlainText())) {
        // A pasted no-break space or NUL is cleaned away first, not taken for a character GBK lacks.
        const QString seed = QString::fromStdString(CleanSeedUtf8(typed.toStdString()));
        if (seed.isEmpty()) continue;
        const std::optional<Text> bytes = ToEngineText(seed);
        if (!bytes) {
            problem = U(u"种子“%1”含有 GBK 无法表示的字符").arg(seed);
            return std::nullopt;
        }
        options.seeds.push_back(*bytes);
    }
    if (options.seeds.empty()) {
        problem = U(u"请输入种子关键词（每行一个）");
        return std::nullopt;
    }
    // Cleared first so only the ticked boxes count, whatever MineOptions starts with.
    options.sources.clear();
    for (const auto& [name, box] : sourceBoxes)
        if (box->isChecked())
            options.sources.push_back(name);
    if (options.sources.empty()) {
        problem = U(u"请至少选择一个来源");
        return std::nullopt;
    }
    options.pages = pagesBox->value();
    options.letters = lettersBox->isChecked();
    options.depth = depthBox->value();
    options.max = maxBox->value();
    options.delaySeconds = delayBox->value();
    // Each pair points at the options list its box fills; an empty box adds no words, and a word
    // GBK cannot hold stops the whole run.
    for (auto [box, words] : {std::pair{includeBox, &options.include}, std::pair{excludeBox, &options.exclude}}) {
        for (const QString& word : Words(box->text())) {
            const std::optional<Text> bytes = ToEngineText(word);
            if (!bytes) {
                problem = U(u"“%1”含有 GBK 无法表示的字符").arg(word);
                return std::nullopt;
            }
            words->push_back(*bytes);
        }
    }
    const QString knownFile = knownFileBox->text().trimmed();
    // A blank box means no known list; a named file that cannot be read stops the run rather than
    // mining without it.
    if (!knownFile.isEmpty()) {
        bool readable = false;
        options.known = ReadKnownList(QFile::encodeName(knownFile).toStdString(), readable);
        if (!readable) {
            problem = U(u"无法读取已知词表：%1").arg(QDir::toNativeSeparators(knownFile));
            return std::nullopt;
        }
    }
    return options;
}

bool WorkbenchWindow::Start()
{
    // A second start while a run goes is refused with false, and nothing on screen changes.
    if (running)
        return false;
    QString problem;
    std::optional<MineOptions> options = Options(problem);
    // The settings are checked before anything is cleared, so a refused start leaves the table,
    // the problems and the last report as they were.
    if (!options) {
        ShowStatus(problem, true);
        return false;
    }
    SaveSettings();
    model->Clear();
    problemsBox->clear();
    problemsBox->hide();
    lastReport.reset();
    lastProgress = {};
    {
        // Leftovers a finished run may have handed over are dropped under the lock, so the new
        // run's first Flush cannot show them.
        std::lock_guard lock(handOver);
        pendingRows.clear();
        pendingProgress.reset();
        pendingReport.reset();
    }
    engine = std::make_unique<MineEngine>(std::move(*options));
    // Both callbacks run on the worker thread; Queue touches only the locked hand-over buffers and
    // posts a flush.
    engine->onKeyword = [this](const MinedKeyword& keyword) { Queue(keyword); };
    engine->onProgress = [this](const MineProgress& progress) { Queue(progress); };
    running = true;
    // The busy bar stays until the first progress gives a range.
    progressBar->setRange(0, 0);
    ShowStatus(U(u"正在挖掘…"), false);
    UpdateButtons();
    // The thread gets a plain pointer; the engine stays owned by `engine`, which Flush resets only
    // after joining the thread.
    MineEngine* runner = engine.get();
    worker = std::thread([this, runner] {
        MineReport report;
        try {
            report = runner->Run();
        } catch (const std::exception& error) {
            // The engine reports failures as values; this only keeps an escaped one from ending the program.
            report.failed += 1;
            report.failures.push_back(std::string("engine: ") + error.what());
        } catch (...) {
            report.failed += 1;
            report.failures.push_back("engine: unknown error");
        }
        {
            std::lock_guard lock(handOver);
            // The report is the thread's last hand-over; its arrival in Flush is what tells the
            // window the run has ended.
            pendingReport = std::move(report);
        }
        PostFlush();
    });
    return true;
}

void WorkbenchWindow::Stop()
{
    // Stop only asks: the buttons come back when the run's report reaches Flush.
    if (!running || !engine)
        return;
    engine->Stop();
    // Disabled at once so the request is not repeated while the engine winds down.
    stopButton->setEnabled(false);
    ShowStatus(U(u"正在停止…"), false);
}

void WorkbenchWindow::Queue(const MinedKeyword& keyword)
{
    // Runs on the worker thread: the GBK fields are decoded here so the GUI thread only appends,
    // and the raw keyword bytes go along in keywordBytes.
    MinedRow row;
    row.keyword = DecodeGbk(keyword.keyword);
    row.source = QString::fromStdString(keyword.source);
    row.seed = DecodeGbk(keyword.seed);
    row.depth = keyword.depth;
    row.answer = DecodeGbk(keyword.answer);
    row.keywordBytes = keyword.keyword;
    {
        std::lock_guard lock(handOver);
        pendingRows.push_back(std::move(row));
    }
    PostFlush();
}

void WorkbenchWindow::Queue(const MineProgress& progress)
{
    {
        std::lock_guard lock(handOver);
        // Only the newest progress is kept; older figures not yet shown are overwritten, since
        // only the latest is drawn.
        pendingProgress = progress;
    }
    PostFlush();
}

void WorkbenchWindow::PostFlush()
{
    // One call waits in the GUI thread's queue at a time; it takes everything handed over by then.
    {
        std::lock_guard lock(handOver);
        // flushPosted is read and set under the same lock Flush clears it under, so anything
        // handed over after Flush's swap posts a new call. Example: 500 keywords queued before the
        // GUI thread wakes give one Flush that appends all 500.
        if (flushPosted)
            return;
        flushPosted = true;
    }
    // A queued call runs the lambda later on this object's thread, the GUI thread, never on the
    // worker.
    QMetaObject::invokeMethod(this, [this] { Flush(); }, Qt::QueuedConnection);
}

void WorkbenchWindow::Flush()
{
    // Everything is swapped out under the lock and worked on outside it, so the worker waits only
    // for the swap. Rows come before the report, so the end line counts every row.
    std::vector<MinedRow> rows;
    std::optional<MineProgress> progress;
    std::optional<MineReport> report;
    {
        std::lock_guard lock(handOver);
        rows.swap(pendingRows);
        progress.swap(pendingProgress);
        report.swap(pendingReport);
        flushPosted = false;
    }
    model->Append(std::move(rows));
    if (progress)
        ShowProgress(*progress);
    if (!report)
        return;

    // The thread has handed over its last word and is ending.
    if (worker.joinable())
        worker.join();
    engine.reset();
    running = false;
    lastReport = *report;

    QString ending;
    // A stop the person asked for wins over reaching the keyword limit, which wins over a plain
    // finish.
    if (report->stopped)
        ending = U(u"已停止");
    else if (report->stoppedByMax)
        ending = U(u"已达到最多关键词数");
    else
        ending = U(u"完成");
    QStringList perSource;
    // Requests per source, joined by full-width commas, for example "X 12，Y 30"; with no requests
    // at all the figure is "0".
    for (const auto& [source, count] : report->requestsPerSource)
        perSource.append(U(u"%1 %2").arg(SourceTitle(QString::fromStdString(source))).arg(count));
    QString status = U(u"%1：关键词 %2 · 请求 %3 · 失败 %4 · 被拒主机 %5")
                         .arg(ending)
                         .arg(model->rowCount())
                         .arg(perSource.isEmpty() ? QStringLiteral("0") : perSource.join(U(u"，")))
                         .arg(report->failed)
                         .arg(report->refusedHosts.size());
    // Any of these turns the end line red and fills the problems box.
    const bool problems = !report->refusedHosts.empty() || !report->failures.empty() || report->failed > 0 ||
                          report->stateFileFailed || !report->setupProblem.empty();
    if (problems) {
        // Refusals and failures stay on screen with their reasons until the next run.
        QStringList lines;
        if (!report->setupProblem.empty())
            lines.append(U(u"无法开始：") + QString::fromUtf8(report->setupProblem));
        if (!report->refusedHosts.empty()) {
            lines.append(U(u"拒绝访问的主机（本次运行不再请求）："));
            for (const std::string& host : report->refusedHosts)
                lines.append(QStringLiteral("  ") + QString::fromStdString(host));
        }
        if (report->failed > 0 || !report->failures.empty()) {
            // The larger of the failure counter and the listed reasons, since the two can differ:
            // failed 5 with 3 reasons shows 5.
            lines.append(U(u"失败的请求（%1）：").arg(std::max<long>(report->failed, long(report->failures.size()))));
            for (const std::string& failure : report->failures)
                lines.append(QStringLiteral("  ") + QString::fromUtf8(failure));
        }
        if (report->stateFileFailed)
            lines.append(U(u"进度文件无法更新"));
        problemsBox->setPlainText(lines.join(QLatin1Char('\n')));
        problemsBox->show();
    }
    ShowStatus(status, problems);
    // The bar ends on the last progress seen: done 40 and queued 10 give a range of 50, with 40
    // shown after a stop and 50 otherwise. With no progress at all the range is 0 to 1.
    const long total = lastProgress.requestsDone + lastProgress.requestsQueued;
    progressBar->setRange(0, int(std::max<long>(total, 1)));
    progressBar->setValue(report->stopped ? int(lastProgress.requestsDone) : progressBar->maximum());
    UpdateButtons();
    UpdateCount();
    // Emitted only after the table, status, bar and buttons show the ended run.
    emit RunFinished();
}

void WorkbenchWindow::ShowProgress(const MineProgress& progress)
{
    lastProgress = progress;
    // The range is done plus queued, at least 1, and the value never passes it. Example: done 0,
    // queued 0 gives range 0 to 1 at 0; done 30, queued 70 gives 30 of 100.
    const long total = progress.requestsDone + progress.requestsQueued;
    progressBar->setRange(0, int(std::max<long>(total, 1)));
    progressBar->setValue(int(std::min(progress.requestsDone, std::max<long>(total, 1))));
    QStringList refused;
    for (const std::string& host : progress.refusedHosts)
        refused.append(QString::fromStdString(host));
    QString text = U(u"请求 已完成 %1 / 排队 %2 · 关键词 %3 · 失败 %4 · 被拒主机 %5")
                       .arg(progress.requestsDone)
                       .arg(progress.requestsQueued)
                       .arg(progress.keywords)
                       .arg(progress.failures)
                       .arg(refused.size());
    // Refused hosts are named in full-width parentheses after the figures.
    if (!refused.isEmpty())
        text += U(u"（%1）").arg(refused.join(U(u"，")));
    ShowStatus(text, progress.failures > 0 || !refused.isEmpty());
}

void WorkbenchWindow::ShowStatus(const QString& text, bool problem)
{
    statusLine->setText(text);
    QPalette palette = statusLine->palette();
    // The colour goes through the label's palette, under the window's style sheet, which sets no
    // rule for labels.
    palette.setColor(QPalette::WindowText, problem ? problemRed : statusBlue);
    statusLine->setPalette(palette);
}

void WorkbenchWindow::UpdateCount()
{
    // "shown / total": the proxy's rows after filtering against all rows in the model.
    countLabel->setText(U(u"显示 %1 / 共 %2").arg(shown->rowCount()).arg(model->rowCount()));
}

void WorkbenchWindow::UpdateButtons()
{
    // The title tells a run apart in the task bar, and to scripts that drive the window.
    setWindowTitle(running ? U(u"批量挖掘（挖掘中） - Karvelo") : U(u"批量挖掘 - Karvelo"));
    startButton->setEnabled(!running);
    stopButton->setEnabled(running);
    for (QWidget* setting : std::initializer_list<QWidget*>{seedsBox, loadSeedsButton, lettersBox, depthBox, maxBox,
                                                            includeBox, excludeBox, delayBox, knownFileBox,
                                                            knownFileButton})
        setting->setEnabled(!running);
    bool zhidao = false;
    for (const auto& [name, box] : sourceBoxes) {
        box->setEnabled(!running);
        if (name == "zhidao")
            zhidao = box->isChecked();
    }
    // The pages box is editable only between runs and only while its source is ticked.
    pagesBox->setEnabled(!running && zhidao);
}

void WorkbenchWindow::closeEvent(QCloseEvent* event)
{
    // Closing during a run stops the engine and waits for its thread.
    if (running) {
        // Stopped as 停止 does; the engine answers within a second, and what it found stays.
        engine->Stop();
        if (worker.joinable())
            worker.join();
        // Flush is called directly so the run's last rows and report are applied before the window
        // goes; the thread is joined by then, so Flush does not join again.
        Flush();
    }
    SaveSettings();
    event->accept();
}

// Only Enter that no child used reaches here: a focused button presses itself and the seeds box
// makes a new line.
void WorkbenchWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter in a settings field starts, as the default button of a dialog would; the seeds box
    // keeps Enter for new lines, and the table and filter keep theirs.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* focus = focusWidget();
    if (enter && event->modifiers() == Qt::NoModifier && focus != table && focus != filterBox &&
        focus != problemsBox) {
        Start();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Copies the model's rows in the proxy's order, so filtering and sorting decide what comes out and
// in what order.
std::vector<MinedRow> WorkbenchWindow::ShownRows() const
{
    std::vector<MinedRow> rows;
    rows.reserve(std::size_t(shown->rowCount()));
    for (int row = 0; row < shown->rowCount(); ++row)
        rows.push_back(model->Rows()[std::size_t(shown->mapToSource(shown->index(row, 0)).row())]);
    return rows;
}

bool WorkbenchWindow::Export(const QString& path, ExportFormat format, QString& error) const
{
    // Writes exactly the rows ShownRows gives, so the export matches the table on screen.
    return ExportRows(path, format, ShownRows(), error);
}

QString WorkbenchWindow::SelectedRowsText() const
{
    // selectedRows gives one index per fully selected row, in the order they were selected;
    // sorting by view row puts the lines in the order the table shows.
    QModelIndexList selected = table->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    // One tab-separated line per row with every column, each ending in a newline; an empty
    // selection gives empty text, and CopySelection then leaves the clipboard alone.
    for (const QModelIndex& index : selected) {
        QStringList fields;
        for (int column = 0; column < shown->columnCount(); ++column)
            fields.append(SingleLine(shown->index(index.row(), column).data().toString()));
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void WorkbenchWindow::CopySelection() const
{
    const QString text = SelectedRowsText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// The file replaces the seeds box rather than adding to it; lines are trimmed and blank ones
// dropped. Example: a file of "a", "", " b " loads two seeds.
void WorkbenchWindow::LoadSeedsFromFile()
{
    const QString path = QFileDialog::getOpenFileName(this, U(u"载入种子"), QString(),
                                                      U(u"文本文件 (*.txt *.doc *.csv);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    // An unreadable file leaves the seeds as they were and names the file and the reason in red.
    if (!file.open(QIODevice::ReadOnly)) {
        ShowStatus(U(u"无法读取 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()), true);
        return;
    }
    const QStringList seeds = NonBlankLines(DecodeLines(file.readAll()));
    seedsBox->setPlainText(seeds.join(QLatin1Char('\n')));
    ShowStatus(U(u"已载入 %1 个种子").arg(seeds.size()), false);
}

void WorkbenchWindow::ChooseKnownFile()
{
    // The dialog opens at the current list; cancelling leaves the box as it was.
    const QString path = QFileDialog::getOpenFileName(this, U(u"已知词表"), knownFileBox->text(),
                                                      U(u"词表 (*.doc *.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        knownFileBox->setText(path);
}

void WorkbenchWindow::ChooseExport()
{
    const QString xlsxFilter = U(u"Excel 工作簿 (*.xlsx)");
    const QString csvFilter = U(u"CSV 文件，UTF-8 (*.csv)");
    const QString gbkFilter = U(u"文本文件，GBK (*.txt)");
    const QString utf8Filter = U(u"文本文件，UTF-8 (*.txt)");
    WorkbenchSettings settings;
    // The folder of the last export, or the home folder the first time.
    const QString folder = settings.value(QStringLiteral("exportFolder"), QDir::homePath()).toString();
    QString chosen = xlsxFilter;
    QString path = QFileDialog::getSaveFileName(
        this, U(u"导出"), QDir(folder).filePath(QStringLiteral("karvelo.xlsx")),
        QStringList{xlsxFilter, csvFilter, gbkFilter, utf8Filter}.join(QStringLiteral(";;")), &chosen);
    if (path.isEmpty())
        return;
    ExportFormat filter = ExportFormat::xlsx;
    if (chosen == csvFilter)
        filter = ExportFormat::csv;
    else if (chosen == gbkFilter)
        filter = ExportFormat::txtGbk;
    else if (chosen == utf8Filter)
        filter = ExportFormat::txtUtf8;
    // The format chosen in the dialog and the path both go to SavedFormat, whose answer is the
    // format written.
    const ExportFormat format = SavedFormat(path, filter);
    // The folder is remembered before writing, so it is kept even when the export fails.
    settings.setValue(QStringLiteral("exportFolder"), QFileInfo(path).absolutePath());
    QString error;
    if (Export(path, format, error)) {
        // The row count is the proxy's, which matches the rows ShownRows handed to the export.
        ShowStatus(U(u"已导出 %1 行到 %2").arg(shown->rowCount()).arg(QDir::toNativeSeparators(path)), false);
    } else {
        ShowStatus(U(u"导出失败：%1").arg(error), true);
        QMessageBox::warning(this, U(u"导出"), U(u"无法写入 %1：%2").arg(QDir::toNativeSeparators(path), error));
    }
}

}  // namespace karvelo
