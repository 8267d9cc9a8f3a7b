// Seeds from a file, read beside the window so a large file never freezes it.
#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>

class QPlainTextEdit;
class QTimer;
class QWidget;

namespace karvelo {

struct SeedsFile {
    bool ok = false;
    QStringList seeds;  // trimmed, blank lines left out
    QString encoding;   // as read: utf-8, utf-16le, gbk ...
    QString problem;    // why the file was refused: in Chinese, naming the file
    QString detail;     // the reader's own words
};

// A file of seeds, one a line, in UTF-8, UTF-16 with its byte-order mark, GBK or GB18030. A file
// in none of these, a folder, a FIFO or a device is refused with the reason.
SeedsFile ReadSeedsFile(const QString& path);

// More seeds than this are loaded only when the person says so.
constexpr qsizetype manySeeds = 100000;

// Reads seeds files on the loader's thread.
class SeedsReader : public QObject {
    Q_OBJECT

public slots:
    void Read(const QString& path);

signals:
    void read(const karvelo::SeedsFile& file, const QString& path);
};

// Reads a seeds file on a thread of its own and fills the seeds box in steps, with a note of how far.
class SeedsLoader : public QObject {
    Q_OBJECT

public:
    SeedsLoader(QPlainTextEdit* box, QWidget* dialogParent);
    ~SeedsLoader() override;

    // Starts loading; the box keeps what it holds until the file has been read and accepted.
    void Load(const QString& path);
    bool IsBusy() const { return busy; }

signals:
    void status(const QString& text, bool problem);
    void busyChanged(bool busy);
    void readRequested(const QString& path);

private:
    void Read(const karvelo::SeedsFile& file, const QString& path);
    void FillStep();
    void SetBusy(bool value);

    QPlainTextEdit* box;
    QWidget* dialogParent;
    QTimer* fillTimer;
    QStringList pending;
    qsizetype filled = 0;
    bool busy = false;
    QThread thread;
    SeedsReader* reader;  // lives on `thread`, deleted when it ends
};

}  // namespace karvelo

Q_DECLARE_METATYPE(karvelo::SeedsFile)
