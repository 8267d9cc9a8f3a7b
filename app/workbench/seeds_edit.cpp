// The seeds box.
#include "app/workbench/seeds_edit.h"

#include <cstring>

#include <QDir>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextCursor>

#include "app/common/qt_text.h"

namespace karvelo {

namespace {

// Lines of a held list shown in the box: enough to see what it is.
constexpr qsizetype shownHeldLines = 200;
// How often compacting looks at the stop flag, in bytes.
constexpr std::size_t stopCheckBytes = 1 << 20;

bool IsAsciiBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The length of a blank at `at` that the typed box's trimming would take too: an ASCII blank, the
// no-break space (U+00A0) or the ideographic space (U+3000); 0 when none.
std::size_t BlankAt(const std::string& text, std::size_t at, std::size_t end)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (IsAsciiBlank(byte(at)))
        return 1;
    if (at + 1 < end && byte(at) == 0xC2 && byte(at + 1) == 0xA0)
        return 2;
    if (at + 2 < end && byte(at) == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80)
        return 3;
    return 0;
}

std::size_t BlankBefore(const std::string& text, std::size_t begin, std::size_t end)
{
    if (end > begin && IsAsciiBlank(static_cast<unsigned char>(text[end - 1])))
        return 1;
    if (end >= begin + 2 && BlankAt(text, end - 2, end) == 2)
        return 2;
    if (end >= begin + 3 && BlankAt(text, end - 3, end) == 3)
        return 3;
    return 0;
}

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

}  // namespace

bool CompactSeedLines(std::string& text, qsizetype& count, const std::atomic<bool>* stop)
{
    std::size_t write = 0;
    std::size_t read = 0;
    std::size_t nextCheck = stopCheckBytes;
    count = 0;
    while (read < text.size()) {
        if (stop && read >= nextCheck) {
            if (*stop)
                return false;
            nextCheck = read + stopCheckBytes;
        }
        std::size_t end = text.find_first_of("\r\n", read);
        if (end == std::string::npos)
            end = text.size();
        std::size_t begin = read;
        for (std::size_t blank; begin < end && (blank = BlankAt(text, begin, end)) > 0;)
            begin += blank;
        std::size_t last = end;
        for (std::size_t blank; last > begin && (blank = BlankBefore(text, begin, last)) > 0;)
            last -= blank;
        if (last > begin) {
            if (write > 0)
                text[write++] = '\n';
            std::memmove(text.data() + write, text.data() + begin, last - begin);
            write += last - begin;
            ++count;
        }
        read = end + 1;
    }
    text.resize(write);
    text.shrink_to_fit();
    return true;
}

SeedsEdit::SeedsEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void SeedsEdit::Hold(SeedListPointer seeds, const QString& file)
{
    held = std::move(seeds);
    heldFile = file;
    std::size_t end = 0;
    for (qsizetype shown = 0; shown < shownHeldLines && end < held->lines.size(); ++shown) {
        const std::size_t next = held->lines.find('\n', end);
        end = next == std::string::npos ? held->lines.size() : next + 1;
    }
    QString text = QString::fromUtf8(held->lines.data(), qsizetype(end));
    if (held->count > shownHeldLines)
        text += U(u"\n……（共 %1 个种子%2；清空后可手动输入）")
                    .arg(held->count)
                    .arg(file.isEmpty() ? QString() : U(u"，来自 %1").arg(QDir::toNativeSeparators(file)));
    setPlainText(text);
    setReadOnly(true);
}

void SeedsEdit::Release()
{
    held.reset();
    heldFile.clear();
    setReadOnly(false);
    clear();
}

std::vector<std::string> SeedsEdit::Seeds() const
{
    std::vector<std::string> seeds;
    if (held) {
        seeds.reserve(std::size_t(held->count));
        for (std::size_t at = 0; at < held->lines.size();) {
            std::size_t end = held->lines.find('\n', at);
            if (end == std::string::npos)
                end = held->lines.size();
            seeds.emplace_back(held->lines, at, end - at);
            at = end + 1;
        }
        return seeds;
    }
    for (const QString& typed : NonBlankLines(toPlainText()))
        seeds.push_back(typed.toStdString());
    return seeds;
}

qsizetype SeedsEdit::SeedCount() const
{
    return held ? held->count : NonBlankLines(toPlainText()).size();
}

void SeedsEdit::insertFromMimeData(const QMimeData* source)
{
    if (!held && source && source->hasText()) {
        const QString text = source->text();
        if (text.size() > heldSeedBytes || text.count(QLatin1Char('\n')) > heldSeedLines) {
            // The paste takes the selection's place among the typed seeds; the box itself is left
            // as it is until the list is made, so a cancelled paste changes nothing.
            const QTextCursor cursor = textCursor();
            const QString typed = toPlainText();
            emit largePaste(typed.left(cursor.selectionStart()) + QLatin1Char('\n') + text + QLatin1Char('\n') +
                            typed.mid(cursor.selectionEnd()));
            return;
        }
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void SeedsEdit::keyPressEvent(QKeyEvent* event)
{
    // Delete or Backspace over a held list gives the box back for typing.
    if (held && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        Release();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace karvelo
