// The workbench's settings: seeds, sources and mining options, remembered between runs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QSettings>
#include <QWidget>

#include "mine/mine_engine.h"

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace karvelo {

class SeedsEdit;

// The window's settings: workbench.ini in the user's configuration folder, under karvelo/.
struct WorkbenchSettings : QSettings {
    WorkbenchSettings();
};

QPushButton* MakeButton(const QString& text, const QString& name, QWidget* parent);

class WorkbenchForm : public QWidget {
    Q_OBJECT

public:
    explicit WorkbenchForm(QWidget* parent);

    // The seeds come back typed as they were; a longer list comes back as the file it came from
    // (returned, for the loader to read), or from a file of the settings' own kept beside them.
    QString LoadSettings(const QSettings& settings);
    // Settings hold a few kilobytes of seeds at most: a longer list is remembered as its file.
    void SaveSettings(QSettings& settings) const;
    // The options a run with these settings would get; nothing, with the reason, when they do not allow one.
    std::optional<MineOptions> Options(QString& problem) const;
    // During a run nothing can be changed.
    void SetRunning(bool running);
    // The controls in the order a person fills them in.
    QList<QWidget*> FocusOrder() const;

    SeedsEdit* SeedsBox() const { return seedsBox; }
    QPushButton* LoadSeedsButton() const { return loadSeedsButton; }
    QLineEdit* KnownFileBox() const { return knownFileBox; }

signals:
    void loadSeedsClicked();

private:
    QGroupBox* BuildSeeds();
    QGroupBox* BuildSources();
    QGroupBox* BuildOptions();
    void ChooseKnownFile();

    SeedsEdit* seedsBox = nullptr;
    QPushButton* loadSeedsButton = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> sourceBoxes;
    QCheckBox* questionSiteBox = nullptr;  // the source whose pages pagesBox counts
    QSpinBox* pagesBox = nullptr;
    QCheckBox* lettersBox = nullptr;
    QSpinBox* depthBox = nullptr;
    QSpinBox* maxBox = nullptr;
    QLineEdit* includeBox = nullptr;
    QLineEdit* excludeBox = nullptr;
    QDoubleSpinBox* delayBox = nullptr;
    QLineEdit* knownFileBox = nullptr;
    QPushButton* knownFileButton = nullptr;
};

}  // namespace karvelo
