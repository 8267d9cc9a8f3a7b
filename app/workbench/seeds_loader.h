// Seeds from a file or a big paste, made a list beside the window so a large one never freezes it.
#pragma once

#include <atomic>
#include <memory>

#include <QObject>
#include <QString>
#include <QThread>

#include "app/workbench/seeds_edit.h"

class QWidget;

namespace karvelo {

struct SeedsFile {
    bool ok = false;
    bool stopped = false;  // the reading was cancelled
    std::shared_ptr<SeedList> seeds = std::make_shared<SeedList>();
    QString encoding;   // as read: utf-8, utf-16le, gbk ...
    QString problem;    // why the file was refused: in Chinese, naming the file
    QString detail;     // the reader's own words
};

// A file of seeds, one a line, in UTF-8, UTF-16 with its byte-order mark, GBK or GB18030. A file
// in none of these, a folder, a FIFO or a device is refused with the reason. The seeds are held
// once, as UTF-8 lines in one string, the file's text made over in place.
SeedsFile ReadSeedsFile(const QString& path, const std::atomic<bool>* stop = nullptr);

// More seeds than this are loaded only when the person says so.
constexpr qsizetype manySeeds = 100000;

// Reads seeds files and pastes on the loader's thread.
class SeedsReader : public QObject {
    Q_OBJECT

public:
    explicit SeedsReader(std::shared_ptr<std::atomic<bool>> stop) : stop(std::move(stop)) {}

public slots:
    void Read(const QString& path, quint64 serial);
    void ReadPaste(const QString& text, quint64 serial);

signals:
    void read(const karvelo::SeedsFile& file, const QString& path, quint64 serial);

private:
    std::shared_ptr<std::atomic<bool>> stop;
};

// Reads a seeds file or a big paste on a thread of its own and puts the seeds into the box: typed
// seeds when few, a held list when many. Cancel() gives the window back at once.
class SeedsLoader : public QObject {
    Q_OBJECT

public:
    SeedsLoader(SeedsEdit* box, QWidget* dialogParent);
    ~SeedsLoader() override;

    // Starts loading; the box keeps what it holds until the file has been read and accepted.
    void Load(const QString& path);
    // Loads the seeds the settings remembered as a file: nothing asked, a problem only said.
    void Restore(const QString& path);
    // Makes a paste too big for the box a held list.
    void LoadPaste(const QString& text);
    // Stops the loading going on; the box keeps what it held before.
    void Cancel();
    bool IsBusy() const { return busy; }

signals:
    void status(const QString& text, bool problem);
    void busyChanged(bool busy);
    void readRequested(const QString& path, quint64 serial);
    void pasteRequested(const QString& text, quint64 serial);

private:
    void Read(const karvelo::SeedsFile& file, const QString& path, quint64 serial);
    void SetBusy(bool value);

    SeedsEdit* box;
    QWidget* dialogParent;
    bool busy = false;
    bool restoring = false;  // the loading going on is Restore's
    quint64 serial = 0;  // tells the current loading's answer from a cancelled one's
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    QThread thread;
    SeedsReader* reader;  // lives on `thread`, deleted when it ends
};

}  // namespace karvelo

Q_DECLARE_METATYPE(karvelo::SeedsFile)
