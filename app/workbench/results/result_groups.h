// The groups panel's second view: the library's keywords grouped by what the question site showed
// for them, each group under its leader with every member's overlap with it; and the switch
// between it and the word-root groups.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QThread>
#include <QWidget>

#include "analysis/result_clustering.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace karvelo {

struct ResultGroupsOutcome {
    struct Member {
        QString keyword;
        int overlap = 0;  // results shared with the leader
    };
    struct Group {
        QString leader;
        int leaderResults = 0;        // how many results the leader's list holds
        std::vector<Member> members;  // the leader left out; most shared first
    };
    std::vector<Group> groups;  // biggest first, ties by leader
    long keywords = 0;
    int overlap = DefaultResultOverlap;
    long withoutList = 0;
    long emptyList = 0;
    QString problem;  // the library or the dictionary could not be read
};

// The result groups of the library at `libraryPath`, as `analyse --by results` makes them; slow
// (the dictionary, every list): off the GUI thread.
ResultGroupsOutcome ComputeResultGroups(const std::string& libraryPath, int overlap = DefaultResultOverlap,
                                        ClusterMode mode = ClusterMode::Soft);

// Computes the groups on the view's thread of its own.
class ResultGroupsReader : public QObject {
    Q_OBJECT

public:
    void Read(const QString& libraryPath, int overlap, bool hard, int serial);

signals:
    void read(const karvelo::ResultGroupsOutcome& outcome, int serial);
};

// The tree of result groups: a leader's row, its members under it with their 重合 column.
class ResultGroupsView : public QWidget {
    Q_OBJECT

public:
    explicit ResultGroupsView(QWidget* parent);
    ~ResultGroupsView() override;

    // Reads the groups of the library the workbench has open again.
    void Refresh();
    QTreeWidget* Tree() const { return tree; }
    QLabel* Note() const { return note; }
    // How many shared results put two keywords in one group (3 unless changed), and whether a
    // keyword must share them with every member rather than the leader only.
    QSpinBox* OverlapBox() const { return overlapBox; }
    QCheckBox* HardBox() const { return hardBox; }

signals:
    // The groups on screen are those of the library as it is now.
    void refreshed();

private:
    void Show(const ResultGroupsOutcome& outcome, int serial);

    QLabel* note = nullptr;
    QSpinBox* overlapBox = nullptr;
    QCheckBox* hardBox = nullptr;
    QTreeWidget* tree = nullptr;
    QThread thread;
    ResultGroupsReader* reader = nullptr;
    int serial = 0;
};

// 按词根 / 按搜索结果 above the groups: the word-root tree or the result groups, one at a time.
// Put into the panel's layout where the word-root tree's heading was; it adds the result view
// beside `wordGroups` in the same layout.
class GroupsSwitch : public QWidget {
    Q_OBJECT

public:
    GroupsSwitch(QWidget* wordGroups, QWidget* parent);

    QRadioButton* ByWords() const { return byWords; }
    QRadioButton* ByResults() const { return byResults; }
    ResultGroupsView* ResultGroups() const { return resultGroups; }

private:
    void Choose(bool results);

    QWidget* wordGroups;
    QRadioButton* byWords = nullptr;
    QRadioButton* byResults = nullptr;
    ResultGroupsView* resultGroups = nullptr;
};

}  // namespace karvelo

Q_DECLARE_METATYPE(karvelo::ResultGroupsOutcome)
