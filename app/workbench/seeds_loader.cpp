// Reading a seeds file off the GUI thread, and putting its seeds into the box a part at a time.
#include "app/workbench/seeds_loader.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include "app/common/qt_text.h"
#include "app/workbench/problem_text.h"
#include "text/charset.h"

namespace karvelo {

namespace {

// Lines put into the box per step: small enough that the window answers in between.
constexpr qsizetype linesPerStep = 20000;

}  // namespace

SeedsFile ReadSeedsFile(const QString& path)
{
    SeedsFile file;
    const DecodedText text = ReadTextFile(QFile::encodeName(path).toStdString());
    if (!text.ok) {
        const ProblemText said = SeedsFileProblemText(text.fault, text.problem, path);
        file.problem = said.summary;
        file.detail = said.detail;
        return file;
    }
    file.ok = true;
    file.encoding = QString::fromStdString(text.encoding);
    const QString all = QString::fromUtf8(text.utf8);
    for (const QString& line : all.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            file.seeds.append(trimmed);
    }
    return file;
}

void SeedsReader::Read(const QString& path) { emit read(ReadSeedsFile(path), path); }

SeedsLoader::SeedsLoader(QPlainTextEdit* box, QWidget* dialogParent)
    : QObject(dialogParent), box(box), dialogParent(dialogParent), fillTimer(new QTimer(this)), reader(new SeedsReader)
{
    qRegisterMetaType<SeedsFile>();
    fillTimer->setInterval(0);
    connect(fillTimer, &QTimer::timeout, this, [this] { FillStep(); });
    reader->moveToThread(&thread);
    connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
    connect(this, &SeedsLoader::readRequested, reader, &SeedsReader::Read);
    connect(reader, &SeedsReader::read, this, &SeedsLoader::Read);
    thread.setObjectName(QStringLiteral("seeds"));
    thread.start();
}

SeedsLoader::~SeedsLoader()
{
    thread.quit();
    thread.wait();
}

void SeedsLoader::Load(const QString& path)
{
    if (busy)
        return;
    SetBusy(true);
    emit status(U(u"正在读取 %1 …").arg(QDir::toNativeSeparators(path)), false);
    emit readRequested(path);
}

void SeedsLoader::Read(const SeedsFile& file, const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    if (!file.ok) {
        SetBusy(false);
        emit status(U(u"无法载入种子：%1").arg(file.problem), true);
        ShowProblemBox(dialogParent, U(u"载入种子"), {file.problem, file.detail});
        return;
    }
    pending = file.seeds;
    if (pending.size() > manySeeds) {
        QMessageBox ask(QMessageBox::Question, U(u"载入种子"),
                        U(u"%1 中有 %2 个种子。全部载入吗？").arg(name).arg(pending.size()), QMessageBox::NoButton,
                        dialogParent);
        QPushButton* all = ask.addButton(U(u"全部载入"), QMessageBox::AcceptRole);
        QPushButton* first = ask.addButton(U(u"只载入前 %1 个").arg(manySeeds), QMessageBox::AcceptRole);
        QPushButton* cancel = ask.addButton(U(u"取消"), QMessageBox::RejectRole);
        all->setObjectName(QStringLiteral("loadAll"));
        first->setObjectName(QStringLiteral("loadFirst"));
        cancel->setObjectName(QStringLiteral("cancel"));
        ask.setDefaultButton(first);
        ask.setEscapeButton(cancel);
        ask.exec();
        if (ask.clickedButton() == first) {
            pending.resize(manySeeds);
        } else if (ask.clickedButton() != all) {
            pending.clear();
            SetBusy(false);
            emit status(U(u"未载入种子"), false);
            return;
        }
    }
    box->clear();
    filled = 0;
    fillTimer->start();
}

void SeedsLoader::FillStep()
{
    const qsizetype end = std::min(filled + linesPerStep, pending.size());
    QStringList part = pending.mid(filled, end - filled);
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText((filled > 0 ? QStringLiteral("\n") : QString()) + part.join(QLatin1Char('\n')));
    filled = end;
    if (filled < pending.size()) {
        emit status(U(u"正在载入种子 %1 / %2 …").arg(filled).arg(pending.size()), false);
        return;
    }
    fillTimer->stop();
    emit status(U(u"已载入 %1 个种子").arg(pending.size()), false);
    pending.clear();
    SetBusy(false);
}

void SeedsLoader::SetBusy(bool value)
{
    busy = value;
    emit busyChanged(value);
}

}  // namespace karvelo

