// The workbench's analysis panel: the groups (a click filters the table), the intent filter and
// the 词根 and 意图 charts.
#pragma once

#include <QWidget>

class QChartView;
class QComboBox;
class QLabel;
class QTabWidget;
class QTreeWidget;

namespace karvelo {

class AnalysisPipeline;

// What pointing at a bar says: its name and exact count.
QString BarToolTip(const QString& label, long count);
// The charts' count axis: whole-number steps (1, 2 or 5 times a power of ten) and where it ends,
// past the biggest bar with room for its count.
long ChartTickStep(long most);
long ChartAxisEnd(long most);

class AnalysisPanel : public QWidget {
    Q_OBJECT

public:
    AnalysisPanel(AnalysisPipeline* pipeline, QWidget* parent);

    QTreeWidget* Groups() const { return groups; }
    QComboBox* Intents() const { return intents; }
    QChartView* RootChart() const { return rootChart; }
    QChartView* IntentChart() const { return intentChart; }
    QLabel* Note() const { return note; }
    // 分组, 词根 and 意图, one page each.
    QTabWidget* Pages() const { return pages; }

private:
    void Refresh();
    void RefreshGroups();
    void RefreshIntents();
    void ChosenGroupsChanged();

    AnalysisPipeline* pipeline;
    QLabel* note = nullptr;
    QTabWidget* pages = nullptr;
    QComboBox* intents = nullptr;
    QTreeWidget* groups = nullptr;
    QChartView* rootChart = nullptr;
    QChartView* intentChart = nullptr;
};

}  // namespace karvelo
