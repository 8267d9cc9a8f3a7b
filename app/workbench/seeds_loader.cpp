// Reading a seeds file or a big paste off the GUI thread, and handing its seeds to the box.
#include "app/workbench/seeds_loader.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "app/common/qt_text.h"
#include "app/workbench/problem_text.h"
#include "text/charset.h"

namespace karvelo {

namespace {

// Keeps the first `count` seeds of the list.
void KeepFirst(SeedList& list, qsizetype count)
{
    // Walks past one line end per kept seed: for "a\nb\nc" and a count of 2, end goes to 2 and
    // then to 4, just past the second line end.
    std::size_t end = 0;
    for (qsizetype kept = 0; kept < count && end < list.lines.size(); ++kept) {
        const std::size_t next = list.lines.find('\n', end);
        end = next == std::string::npos ? list.lines.size() : next + 1;
    }
    // Only a list longer than count is cut, and end - 1 drops the line end after the last kept
    // seed, so "a\nb\nc" becomes "a\nb" with a count of 2, and a count of 0 leaves it empty.
    if (end < list.lines.size()) {
        list.lines.resize(end > 0 ? end - 1 : 0);
        list.lines.shrink_to_fit();
        list.count = count;
    }
}

}  // namespace

SeedsFile ReadSeedsFile(const QString& path, const std::atomic<bool>* stop)
{
    SeedsFile file;
    DecodedText text = ReadTextFile(QFile::encodeName(path).toStdString());
    // A file that cannot be read or decoded comes back with ok false and the problem put into
    // words that name the file; seeds stays an empty list.
    if (!text.ok) {
        const ProblemText said = SeedsFileProblemText(text.fault, text.problem, path);
        file.problem = said.summary;
        file.detail = said.detail;
        return file;
    }
    file.encoding = QString::fromStdString(text.encoding);
    file.seeds->lines = std::move(text.utf8);
    // The decoded text is compacted where it lies, so the file's text is held only once; a stop
    // seen on the way marks it stopped and not ok.
    file.stopped = !CompactSeedLines(file.seeds->lines, file.seeds->count, stop);
    file.ok = !file.stopped;
    return file;
}

void SeedsReader::Read(const QString& path, quint64 serial)
{
    // Runs on the reader's thread, and the serial goes back unchanged so the loader can tell this
    // answer from a cancelled one's.
    emit read(ReadSeedsFile(path, stop.get()), path, serial);
}

void SeedsReader::ReadPaste(const QString& text, quint64 serial)
{
    SeedsFile file;
    // A paste is already text, so no charset is chosen; the empty path sent back marks it as a
    // paste, both for Read's question and for the box.
    file.seeds->lines = text.toStdString();
    file.stopped = !CompactSeedLines(file.seeds->lines, file.seeds->count, stop.get());
    file.ok = !file.stopped;
    emit read(file, QString(), serial);
}

SeedsLoader::SeedsLoader(SeedsEdit* box, QWidget* dialogParent)
    : QObject(dialogParent), box(box), dialogParent(dialogParent), reader(new SeedsReader(stop))
{
    // SeedsFile crosses threads in queued signals, which need its type registered.
    qRegisterMetaType<SeedsFile>();
    // The reader is made without a parent, which moving it to the thread requires, and it shares
    // the stop flag with the loader.
    reader->moveToThread(&thread);
    // The reader is deleted when the thread ends, not by the loader.
    connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
    connect(this, &SeedsLoader::readRequested, reader, &SeedsReader::Read);
    connect(this, &SeedsLoader::pasteRequested, reader, &SeedsReader::ReadPaste);
    connect(reader, &SeedsReader::read, this, &SeedsLoader::Read);
    connect(box, &SeedsEdit::largePaste, this, &SeedsLoader::LoadPaste);
    thread.setObjectName(QStringLiteral("seeds"));
    thread.start();
}

SeedsLoader::~SeedsLoader()
{
    *stop = true;
    // With stop raised, a compaction under way returns at its next look at the flag, and wait then
    // blocks until the thread's event loop has ended.
    thread.quit();
    thread.wait();
}

void SeedsLoader::Load(const QString& path)
{
    // Only one loading runs at a time, so a second call while busy is ignored. The stop flag is
    // cleared so an earlier Cancel does not stop this one, and the serial moves on so that answers
    // still on their way from before are dropped.
    if (busy)
        return;
    *stop = false;
    restoring = false;
    SetBusy(true);
    emit status(U(u"正在读取 %1 …（Esc 取消）").arg(QDir::toNativeSeparators(path)), false);
    emit readRequested(path, ++serial);
}

void SeedsLoader::Restore(const QString& path)
{
    Load(path);
    // Set after Load, which clears it on starting; with it set, Read neither asks about many seeds
    // nor shows a problem box.
    restoring = busy;
}

void SeedsLoader::LoadPaste(const QString& text)
{
    if (busy)
        return;
    *stop = false;
    restoring = false;
    SetBusy(true);
    emit status(U(u"正在整理粘贴的种子…（Esc 取消）"), false);
    emit pasteRequested(text, ++serial);
}

void SeedsLoader::Cancel()
{
    if (!busy)
        return;
    // The reader stops at its next look at the flag; whatever it still sends is for an old serial.
    *stop = true;
    // The window is given back at once: busy is cleared now, not when the reader answers.
    ++serial;
    SetBusy(false);
    emit status(U(u"已取消载入种子，种子框保持原样"), false);
}

void SeedsLoader::Read(const SeedsFile& file, const QString& path, quint64 answered)
{
    // An answer for an older serial, or one that arrives when nothing is loading, is dropped.
    if (answered != serial || !busy)
        return;
    const QString name = QDir::toNativeSeparators(path);
    if (!file.ok) {
        SetBusy(false);
        emit status(U(u"无法载入种子：%1").arg(file.problem), true);
        if (!restoring)
            ShowProblemBox(dialogParent, U(u"载入种子"), {file.problem, file.detail});
        return;
    }
    SeedList& seeds = *file.seeds;
    // Past manySeeds (100000), the person chooses all of them, the first 100000 or none; a restore
    // never asks.
    if (seeds.count > manySeeds && !restoring) {
        QMessageBox ask(QMessageBox::Question, U(u"载入种子"),
                        U(u"%1 中有 %2 个种子。全部载入吗？").arg(path.isEmpty() ? U(u"粘贴的文字") : name).arg(seeds.count),
                        QMessageBox::NoButton, dialogParent);
        QPushButton* all = ask.addButton(U(u"全部载入"), QMessageBox::AcceptRole);
        QPushButton* first = ask.addButton(U(u"只载入前 %1 个").arg(manySeeds), QMessageBox::AcceptRole);
        QPushButton* cancel = ask.addButton(U(u"取消"), QMessageBox::RejectRole);
        all->setObjectName(QStringLiteral("loadAll"));
        first->setObjectName(QStringLiteral("loadFirst"));
        cancel->setObjectName(QStringLiteral("cancel"));
        ask.setDefaultButton(first);
        ask.setEscapeButton(cancel);
        // exec runs its own event loop, so Cancel can run while the question is open; Cancel has
        // then cleared busy and moved the serial on, and nothing here touches the box.
        ask.exec();
        if (answered != serial)
            return;  // cancelled while asking
        if (ask.clickedButton() == first) {
            KeepFirst(seeds, manySeeds);
        } else if (ask.clickedButton() != all) {
            SetBusy(false);
            emit status(U(u"未载入种子"), false);
            return;
        }
    }
    const qsizetype count = seeds.count;
    // Seeds that are few and short enough become typed text. For example, 3,000 seeds of 100 bytes
    // make 300,000 bytes, which is above heldSeedBytes (262,144), so they are held instead.
    if (count <= heldSeedLines && qsizetype(seeds.lines.size()) <= heldSeedBytes) {
        box->Release();
        box->setPlainText(QString::fromStdString(seeds.lines));
    } else {
        // The box shares the list read here; the path is empty for a paste.
        box->Hold(file.seeds, path);
    }
    SetBusy(false);
    emit status(U(u"已载入 %1 个种子").arg(count), false);
}

void SeedsLoader::SetBusy(bool value)
{
    busy = value;
    // Emitted on every call, whether the value changed or not.
    emit busyChanged(value);
}

}  // namespace karvelo
