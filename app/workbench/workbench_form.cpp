// The workbench's settings: one builder per group box, the remembered values and the run's options.
#include "app/workbench/workbench_form.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "app/workbench/file_dialog.h"
#include "app/workbench/mined_table.h"
#include "app/workbench/seeds_edit.h"
#include "mine/keyword_key.h"
#include "mine/mine_limits.h"
#include "mine/mine_settings.h"
#include "mine/source_table.h"

namespace karvelo {

namespace {


// The most seed text the settings keep themselves; more is written to a file of its own.
constexpr qsizetype settingsSeedBytes = 4096;

// Where seeds too many for the settings, not from any file, are kept: beside the settings.
QString KeptSeedsPath(const QSettings& settings)
{
    // This is the settings file's own folder. Held seeds from a paste and over-long typed seeds
    // both go to this one name, so each save writes over the last.
    return QFileInfo(settings.fileName()).absolutePath() + QStringLiteral("/workbench-seeds.txt");
}

// QString::toStdString gives UTF-8.
std::string Utf8Of(const QString& text) { return text.toStdString(); }

}  // namespace

// An INI file per user, under the organization and application names given here; KeptSeedsPath
// puts the seeds file beside it.
WorkbenchSettings::WorkbenchSettings()
    : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("karvelo"), QStringLiteral("workbench"))
{
}

QPushButton* MakeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Enter on a focused button presses it, as in a dialog.
    button->setAutoDefault(true);
    return button;
}

WorkbenchForm::WorkbenchForm(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stretch factors 3, 2 and 4 share the width between seeds, sources and options. The builders
    // run first because the connections below need the buttons they make.
    layout->addWidget(BuildSeeds(), 3);
    layout->addWidget(BuildSources(), 2);
    layout->addWidget(BuildOptions(), 4);
    connect(loadSeedsButton, &QPushButton::clicked, this, &WorkbenchForm::loadSeedsClicked);
    connect(knownFileButton, &QPushButton::clicked, this, [this] { ChooseKnownFile(); });
}

QGroupBox* WorkbenchForm::BuildSeeds()
{
    auto* group = new QGroupBox(U(u"种子（每行一个）"), this);
    seedsBox = new SeedsEdit(group);
    seedsBox->setObjectName(QStringLiteral("seeds"));
    // Tab moves the focus on instead of typing a tab, and lines are not wrapped, so each seed
    // keeps a line of its own on screen.
    seedsBox->setTabChangesFocus(true);
    seedsBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    loadSeedsButton = MakeButton(U(u"从文件载入…"), QStringLiteral("loadSeeds"), group);
    loadSeedsButton->setMinimumHeight(24);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(seedsBox);
    layout->addWidget(loadSeedsButton, 0, Qt::AlignLeft);
    return group;
}

QGroupBox* WorkbenchForm::BuildSources()
{
    auto* group = new QGroupBox(U(u"来源"), this);
    auto* layout = new QVBoxLayout(group);
    // One check box per source, in MineSources order; sourceBoxes keeps the id beside each box,
    // and LoadSettings, SaveSettings, Options, SetRunning and FocusOrder all walk it in that
    // order.
    for (const MineSource& source : MineSources()) {
        const std::string& name = source.id;
        auto* box = new QCheckBox(QString::fromStdString(source.title), group);
        box->setObjectName(QStringLiteral("source_") + QString::fromStdString(name));
        layout->addWidget(box);
        sourceBoxes.emplace_back(name, box);
        // Only a question site has pages.
        if (!source.questionSite)
            continue;
        // LoadSettings and SetRunning read questionSiteBox and pagesBox without a check, so the
        // sources must include a question site.
        questionSiteBox = box;
        auto* pagesRow = new QHBoxLayout;
        pagesRow->setContentsMargins(20, 0, 0, 0);
        auto* pagesLabel = new QLabel(U(u"每个种子页数"), group);
        pagesBox = new QSpinBox(group);
        pagesBox->setObjectName(QStringLiteral("pages"));
        pagesBox->setRange(MinMinePages, MaxMinePages);
        pagesLabel->setBuddy(pagesBox);
        pagesRow->addWidget(pagesLabel);
        pagesRow->addWidget(pagesBox);
        pagesRow->addStretch();
        layout->addLayout(pagesRow);
        // The pages box follows its check box. setChecked emits toggled only on a change, so
        // LoadSettings and SetRunning set the enabled state themselves.
        connect(box, &QCheckBox::toggled, pagesBox, &QWidget::setEnabled);
    }
    layout->addStretch();
    return group;
}

QGroupBox* WorkbenchForm::BuildOptions()
{
    auto* group = new QGroupBox(U(u"挖掘设置"), this);
    auto* form = new QFormLayout(group);
    lettersBox = new QCheckBox(U(u"字母扩展（种子 a…z、0…9，仅下拉来源）"), group);
    lettersBox->setObjectName(QStringLiteral("letters"));
    form->addRow(lettersBox);
    depthBox = new QSpinBox(group);
    depthBox->setObjectName(QStringLiteral("depth"));
    depthBox->setRange(MinMineDepth, MaxMineDepth);
    form->addRow(U(u"深度"), depthBox);
    maxBox = new QSpinBox(group);
    maxBox->setObjectName(QStringLiteral("max"));
    // Any count from 1 to 1,000,000 keywords; the starting value is DefaultMineMax.
    maxBox->setRange(1, 1000000);
    maxBox->setValue(int(DefaultMineMax));
    form->addRow(U(u"最多关键词"), maxBox);
    includeBox = new QLineEdit(group);
    includeBox->setObjectName(QStringLiteral("include"));
    includeBox->setPlaceholderText(U(u"含其中任一词才保留，空格或逗号分隔"));
    form->addRow(U(u"包含词"), includeBox);
    excludeBox = new QLineEdit(group);
    excludeBox->setObjectName(QStringLiteral("exclude"));
    excludeBox->setPlaceholderText(U(u"含其中任一词即去掉"));
    form->addRow(U(u"排除词"), excludeBox);
    delayBox = new QDoubleSpinBox(group);
    delayBox->setObjectName(QStringLiteral("delay"));
    // Up to a minute between requests to one site, in half-second steps shown to one decimal.
    delayBox->setRange(0, 60);
    delayBox->setDecimals(1);
    delayBox->setSingleStep(0.5);
    delayBox->setValue(DefaultMineDelaySeconds);
    delayBox->setSuffix(U(u" 秒"));
    form->addRow(U(u"同一站点间隔"), delayBox);
    auto* knownRow = new QHBoxLayout;
    knownFileBox = new QLineEdit(group);
    knownFileBox->setObjectName(QStringLiteral("knownFile"));
    knownFileBox->setPlaceholderText(U(u"其中的词不输出、不扩展"));
    knownFileButton = MakeButton(U(u"浏览…"), QStringLiteral("chooseKnownFile"), group);
    knownRow->addWidget(knownFileBox);
    knownRow->addWidget(knownFileButton);
    form->addRow(U(u"已知词表"), knownRow);
    return group;
}

QList<QWidget*> WorkbenchForm::FocusOrder() const
{
    // Follows the widgets as they are laid out, with the pages box right after its check box.
    QList<QWidget*> order = {seedsBox, loadSeedsButton};
    for (const auto& [name, box] : sourceBoxes) {
        order.append(box);
        if (box == questionSiteBox)
            order.append(pagesBox);
    }
    order += {lettersBox, depthBox, maxBox, includeBox, excludeBox, delayBox, knownFileBox, knownFileButton};
    return order;
}

QString WorkbenchForm::LoadSettings(const QSettings& settings)
{
    // Release comes first: a list held from before would otherwise leave the box read-only and
    // keep its held file.
    seedsBox->Release();
    seedsBox->setPlainText(settings.value(QStringLiteral("seeds")).toString());
    // The seeds file is only returned; here the box gets just the typed seeds kept in the
    // settings.
    const QString seedsFile = settings.value(QStringLiteral("seedsFile")).toString();
    QStringList defaultSources;
    for (const std::string& name : MineOptions().sources)
        defaultSources.append(QString::fromStdString(name));
    // With no saved list, the checked sources are those a default MineOptions names.
    const QStringList sources = settings.value(QStringLiteral("sources"), defaultSources).toStringList();
    for (const auto& [name, box] : sourceBoxes)
        box->setChecked(sources.contains(QString::fromStdString(name)));
    // The enabled state is set here because setChecked above may not have changed the box, and
    // then toggled was never emitted.
    pagesBox->setValue(settings.value(QStringLiteral("pages"), DefaultMinePages).toInt());
    pagesBox->setEnabled(questionSiteBox->isChecked());
    lettersBox->setChecked(settings.value(QStringLiteral("letters"), false).toBool());
    depthBox->setValue(settings.value(QStringLiteral("depth"), DefaultMineDepth).toInt());
    maxBox->setValue(settings.value(QStringLiteral("max"), qlonglong(DefaultMineMax)).toInt());
    includeBox->setText(settings.value(QStringLiteral("include")).toString());
    excludeBox->setText(settings.value(QStringLiteral("exclude")).toString());
    delayBox->setValue(settings.value(QStringLiteral("delay"), DefaultMineDelaySeconds).toDouble());
    // No known list unless the user chose one: nothing is left out unasked.
    knownFileBox->setText(settings.value(QStringLiteral("knownFile")).toString());
    return seedsFile;
}

void WorkbenchForm::SaveSettings(QSettings& settings) const
{
    // A list of millions in the settings would be read back, slowly, at every start.
    QString seedsFile = seedsBox->HeldFile();
    // There are three cases. A held list read from a file keeps that file. A held list from a
    // paste is written once beside the settings. Typed text over 4096 UTF-8 bytes goes to that
    // same file, and the settings keep none of it.
    QString typed = seedsBox->Held() ? QString() : seedsBox->toPlainText();
    if (seedsBox->Held() && seedsFile.isEmpty()) {
        // A failed or short write leaves seedsFile empty, and then no seeds at all are kept for a
        // held paste.
        seedsFile = KeptSeedsPath(settings);
        QFile kept(seedsFile);
        if (!kept.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            kept.write(seedsBox->Held()->lines.data(), qint64(seedsBox->Held()->lines.size())) !=
                qint64(seedsBox->Held()->lines.size()))
            seedsFile.clear();
        else
            seedsBox->SetHeldFile(seedsFile);  // written once, not again at every start of a run
    } else if (typed.toUtf8().size() > settingsSeedBytes) {
        seedsFile = KeptSeedsPath(settings);
        QFile kept(seedsFile);
        const QByteArray bytes = typed.toUtf8();
        // If the write fails, typed is kept and cut below. For example, 5,000 bytes of typed text
        // are kept as their first 4096 characters, counted in UTF-16 units, not bytes.
        if (kept.open(QIODevice::WriteOnly | QIODevice::Truncate) && kept.write(bytes) == bytes.size())
            typed.clear();
        else
            seedsFile.clear();
    }
    // This is empty whenever the seeds went to a file, so the settings never hold both typed seeds
    // and a seeds file.
    settings.setValue(QStringLiteral("seeds"), typed.left(settingsSeedBytes));
    settings.setValue(QStringLiteral("seedsFile"), seedsFile);
    // Only checked sources are saved, and LoadSettings checks exactly those names.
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
}

std::optional<MineOptions> WorkbenchForm::Options(QString& problem) const
{
    MineSettings chosen;
    // Seeds come from the held list when there is one, and otherwise from the typed lines.
    chosen.seeds = seedsBox->Seeds();
    for (const auto& [name, box] : sourceBoxes)
        if (box->isChecked())
            chosen.sources.push_back(name);
    chosen.pages = pagesBox->value();
    chosen.letters = lettersBox->isChecked();
    chosen.depth = depthBox->value();
    chosen.max = maxBox->value();
    chosen.delaySeconds = delayBox->value();
    // The whole include text and the whole exclude text go as one entry each, unsplit.
    chosen.include = {Utf8Of(includeBox->text())};
    chosen.exclude = {Utf8Of(excludeBox->text())};
    const QString knownFile = knownFileBox->text().trimmed();
    // encodeName turns the trimmed path into the local file system's bytes; an empty box gives an
    // empty name.
    chosen.knownFile = QFile::encodeName(knownFile).toStdString();
    MineOptions options;
    std::string detail;
    // Only None gives options. Every other outcome sets problem and ends in nullopt, and NoSource
    // and UnknownSource share one message.
    switch (BuildMineOptions(chosen, options, detail)) {
    case MineSettingsProblem::None:
        return options;
    case MineSettingsProblem::NoSeed:
        problem = U(u"请输入种子关键词（每行一个）");
        break;
    case MineSettingsProblem::NoSource:
    case MineSettingsProblem::UnknownSource:
        problem = U(u"请至少选择一个来源");
        break;
    case MineSettingsProblem::KnownListUnreadable:
        problem = U(u"无法读取已知词表：%1").arg(QDir::toNativeSeparators(knownFile));
        break;
    }
    return std::nullopt;
}

void WorkbenchForm::SetRunning(bool running)
{
    // Every setting is locked during a run.
    for (QWidget* setting : std::initializer_list<QWidget*>{seedsBox, loadSeedsButton, lettersBox, depthBox, maxBox,
                                                            includeBox, excludeBox, delayBox, knownFileBox,
                                                            knownFileButton})
        setting->setEnabled(!running);
    for (const auto& source : sourceBoxes)
        source.second->setEnabled(!running);
    // The pages box opens again only when the run is over and the question site is checked.
    pagesBox->setEnabled(!running && questionSiteBox->isChecked());
}

void WorkbenchForm::ChooseKnownFile()
{
    // The dialog starts from the path already typed; an empty answer leaves the box as it was.
    const QString path = AskFileName(this, QFileDialog::AcceptOpen, U(u"已知词表"), knownFileBox->text(),
                                     U(u"词表 (*.doc *.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        knownFileBox->setText(path);
}

}  // namespace karvelo
