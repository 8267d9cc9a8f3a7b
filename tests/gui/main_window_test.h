// The main window's test class: declared apart from the tests, so moc reads only Qt and the window.
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QWidget>

#include "app/classic/main_window.h"
#include "tests/support/site_server.h"

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<karvelo::MainWindow> window;
    karvelo::testsupport::TempFolder cookieFolder;

    template <typename T = QWidget>
    T* Find(const QString& name) const
    {
        return window->findChild<T*>(name);
    }

    // Clicks a control in the middle, through the window as the pointer would, so a modal window can block it.
    void Click(const QString& name);
    // Runs the check on the first modal window that opens after the next click, then lets it close.
    void WhenModalOpens(std::function<void(QWidget*)> check);
    // Empties a single-line box and types into it from the keyboard.
    void Retype(const QString& name, const QString& text);

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void aWholeHarvestThroughTheWindow();
    void startingWithoutAKeywordOnlyShowsTheMessage();
    void closingTheWindowDuringAHarvestStopsItAndHidesTheWindow();
    void layout_data();
    void layout();
    void theWindowIsAFixedDialogWithoutMinimiseOrMaximise();
    void theHeadingsAreBoldSixteenPixelChinese();
    void theBoxesAreUnwrappedWithBothScrollBarsAndNoLimit();
    void theStartStateIsTitleWelcomeAndEmptyBoxes();
    void buttons_data();
    void buttons();
    void appendLandsAtTheEndWhereverTheCaretIs_data();
    void appendLandsAtTheEndWhereverTheCaretIs();
    void lineBreaksComeBackAsTheyWentIn_data();
    void lineBreaksComeBackAsTheyWentIn();
    void linesTypedByThePersonReadBackWithCrLf();
    void charactersOutsideGbkAreWrittenInGb18030();
    void aCanvasKeepsItsLineWhenRepainted();
    void aMessageIsAModalBoxWithOneOkAndNoIcon();
    void theHelpWindowBlocksTheMainWindowUntilItCloses();
    void withoutADisplayTheProgramSaysSoAndFails_data();
    void withoutADisplayTheProgramSaysSoAndFails();
};
