// The seeds box: seeds typed by hand live in its text; a list too long to edit by hand (a big file,
// a big paste) is held beside it once, as UTF-8 lines, with only its first lines shown.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QString>

namespace karvelo {

// Seeds one a line in UTF-8: trimmed, blank lines left out, the last line without its line end.
struct SeedList {
    std::string lines;
    qsizetype count = 0;
};
using SeedListPointer = std::shared_ptr<const SeedList>;

// More lines than this (or more bytes than seedTextLimit) are held, not put into the box's text:
// a text document spends a hundred bytes and more a line, and lays every line out.
constexpr qsizetype heldSeedLines = 5000;
constexpr qsizetype heldSeedBytes = 256 * 1024;

class SeedsEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit SeedsEdit(QWidget* parent);

    // Holds `seeds` in place of the text (read from `file`, empty for a paste); the box shows the
    // first lines and says how many there are, and is read-only until Release().
    void Hold(SeedListPointer seeds, const QString& file);
    // Back to a box of typed seeds, empty.
    void Release();
    const SeedListPointer& Held() const { return held; }
    const QString& HeldFile() const { return heldFile; }
    // The held list, pasted, has been written to `file`: it is remembered as that from now on.
    void SetHeldFile(const QString& file) { heldFile = file; }
    // Every seed, UTF-8, trimmed, blanks left out: the held list's or the typed ones.
    std::vector<std::string> Seeds() const;
    qsizetype SeedCount() const;

signals:
    // A paste of more than heldSeedLines lines: to be made a held list off the window's thread.
    void largePaste(const QString& text);

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SeedListPointer held;
    QString heldFile;
};

// Makes `text` (one seed a line, any line ends) a seed list in place: lines trimmed of blanks,
// blank ones dropped. False when `stop` turned true on the way; the text is then left half done.
bool CompactSeedLines(std::string& text, qsizetype& count, const std::atomic<bool>* stop = nullptr);

}  // namespace karvelo
