// The workbench's analysis panel: the groups (a click filters the table), the intent filter and
// the 词根 and 意图 charts.
#pragma once

#include <QWidget>

class QChartView;
class QComboBox;
class QLabel;
class QTreeWidget;

namespace karvelo {

class AnalysisPipeline;

class AnalysisPanel : public QWidget {
    Q_OBJECT

public:
    AnalysisPanel(AnalysisPipeline* pipeline, QWidget* parent);

    QTreeWidget* Groups() const { return groups; }
    QComboBox* Intents() const { return intents; }
    QChartView* RootChart() const { return rootChart; }
    QChartView* IntentChart() const { return intentChart; }
    QLabel* Note() const { return note; }

private:
    void Refresh();
    void RefreshGroups();
    void RefreshIntents();
    void ChosenGroupsChanged();

    AnalysisPipeline* pipeline;
    QLabel* note = nullptr;
    QComboBox* intents = nullptr;
    QTreeWidget* groups = nullptr;
    QChartView* rootChart = nullptr;
    QChartView* intentChart = nullptr;
};

}  // namespace karvelo
