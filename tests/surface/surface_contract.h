// What every window surface must do for the harvest: one GoogleTest suite for all implementations.
//
// Use from any GoogleTest binary (no QtTest needed): include this header, build a
// SurfaceContractCase per implementation and instantiate the suite:
//
//     INSTANTIATE_TEST_SUITE_P(Qt, SurfaceContract, testing::Values(QtSurfaceCase()),
//                              karvelo::SurfaceContractName);
//
// Include it in exactly one source file of the binary, which links GTest::gtest and karvelo_surface; a Qt surface creates its QApplication in
// main() before RUN_ALL_TESTS (run with QT_QPA_PLATFORM=offscreen).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "surface/window_surface.h"

namespace karvelo {

// How the contract builds and drives one implementation.
struct SurfaceContractCase {
    std::string name;
    // A fresh surface as the program has it right after start-up.
    std::function<std::unique_ptr<WindowSurface>()> make;
    // Puts input in the queue, as a click would arrive; the action must run inside a later ProcessEvents.
    std::function<void(WindowSurface&, std::function<void()>)> queueInput;
    // The text a canvas shows now.
    std::function<Text(WindowSurface&, Control)> canvasText;
    // Every message shown so far, in order. A modal surface must close its boxes by itself in tests.
    std::function<std::vector<Text>(WindowSurface&)> shownMessages;
    // The plain text on the clipboard now.
    std::function<Text(WindowSurface&)> clipboardText;
    // Closes the window as the user would.
    std::function<void(WindowSurface&)> closeWindow;
    // Puts the caret at the start of a box and selects its first byte, as a user might; may be empty.
    std::function<void(WindowSurface&, Control)> moveCaretToStart;
};

// Test names and failure output show the case by its name.
inline void PrintTo(const SurfaceContractCase& contract, std::ostream* out) { *out << contract.name; }

inline std::string SurfaceContractName(const testing::TestParamInfo<SurfaceContractCase>& info)
{
    return info.param.name;
}

class SurfaceContract : public testing::TestWithParam<SurfaceContractCase> {
protected:
    void SetUp() override
    {
        surface = GetParam().make();
        ASSERT_NE(surface, nullptr);
        InstallWindowSurface(surface.get());
    }
    void TearDown() override { InstallWindowSurface(nullptr); }

    std::unique_ptr<WindowSurface> surface;
};

namespace surface_contract {

// GBK texts the boxes must carry byte for byte: 怎么学习英语, two lines, and a list as the harvest builds it.
inline const Text DoubleByteText = "\xD4\xF5\xC3\xB4\xD1\xA7\xCF\xB0\xD3\xA2\xD3\xEF";
inline const Text ListText = "a\r\n\xD4\xF5\xC3\xB4\r\n\r\nb <em>x</em>\r\n";
inline const std::vector<Control> EditBoxes = {Control::编辑框1, Control::编辑框2, Control::编辑框3, Control::编辑框4};

}  // namespace surface_contract

TEST_P(SurfaceContract, PageCountBoxStartsAtFiveAndWordListAndKeywordStartEmpty)
{
    EXPECT_EQ(ReadControlText(Control::编辑框4), "5");
    EXPECT_EQ(ReadControlText(Control::编辑框1), "");
    EXPECT_EQ(ReadControlText(Control::编辑框3), "");
}

TEST_P(SurfaceContract, EveryBoxGivesBackTheGbkBytesItWasGiven)
{
    using namespace surface_contract;
    for (Control box : EditBoxes) {
        SetControlText(box, DoubleByteText);
        EXPECT_EQ(ReadControlText(box), DoubleByteText) << "box " << static_cast<int>(box);
    }
    for (Control box : {Control::编辑框1, Control::编辑框2}) {
        SetControlText(box, ListText);
        EXPECT_EQ(ReadControlText(box), ListText) << "multi-line box " << static_cast<int>(box);
    }
}

TEST_P(SurfaceContract, SettingTheEmptyTextEmptiesABox)
{
    SetControlText(Control::编辑框2, "welcome\r\ntext");
    SetControlText(Control::编辑框2, "");
    EXPECT_EQ(ReadControlText(Control::编辑框2), "");
    SetControlText(Control::编辑框4, "");
    EXPECT_EQ(ReadControlText(Control::编辑框4), "");
}

TEST_P(SurfaceContract, AppendedLinesLandAtTheEndUnchanged)
{
    using namespace surface_contract;
    SetControlText(Control::编辑框1, "first\r\n");
    if (GetParam().moveCaretToStart)
        GetParam().moveCaretToStart(*surface, Control::编辑框1);
    AppendControlText(Control::编辑框1, DoubleByteText + "\r\n");
    AppendControlText(Control::编辑框1, "\r\n");
    AppendControlText(Control::编辑框1, "last");
    EXPECT_EQ(ReadControlText(Control::编辑框1), "first\r\n" + DoubleByteText + "\r\n\r\nlast");
}

TEST_P(SurfaceContract, ACanvasShowsOnlyWhatWasWrittenSinceItWasCleared)
{
    const Text mined = "\xD2\xD1\xCD\xDA\xBE\xF2" "10" "\xB8\xF6\xB4\xCA";  // 已挖掘10个词
    ClearCanvas(Control::画板1);
    WriteCanvas(Control::画板1, "old");
    ClearCanvas(Control::画板1);
    WriteCanvas(Control::画板1, mined);
    EXPECT_EQ(GetParam().canvasText(*surface, Control::画板1), mined);
    EXPECT_EQ(GetParam().canvasText(*surface, Control::画板2), "") << "the other canvas is untouched";
}

TEST_P(SurfaceContract, AMessageIsShownWithItsTextAndReturns)
{
    const Text noKeyword = "\xC7\xEB\xCA\xE4\xC8\xEB\xB9\xD8\xBC\xFC\xD7\xD6";  // 请输入关键字
    ShowMessage(noKeyword);
    const std::vector<Text> shown = GetParam().shownMessages(*surface);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), noKeyword);
}

TEST_P(SurfaceContract, TheClipboardHoldsTheListItWasGiven)
{
    using namespace surface_contract;
    ASSERT_TRUE(SetClipboardText(ListText));
    EXPECT_EQ(GetParam().clipboardText(*surface), ListText);
    ASSERT_TRUE(SetClipboardText(""));
    EXPECT_EQ(GetParam().clipboardText(*surface), "");
}

TEST_P(SurfaceContract, QueuedInputRunsOnlyWhenEventsAreProcessed)
{
    int clicks = 0;
    GetParam().queueInput(*surface, [&clicks] { ++clicks; });
    EXPECT_EQ(clicks, 0) << "input must wait for ProcessEvents";
    ProcessEvents();
    EXPECT_EQ(clicks, 1);
    ProcessEvents();
    EXPECT_EQ(clicks, 1) << "input is handled once";
}

TEST_P(SurfaceContract, InputHandledDuringProcessEventsSeesAndChangesTheBoxes)
{
    SetControlText(Control::编辑框3, "seed");
    Text seen;
    GetParam().queueInput(*surface, [&seen] {
        seen = ReadControlText(Control::编辑框3);
        SetControlText(Control::编辑框3, "typed");
    });
    ProcessEvents();
    EXPECT_EQ(seen, "seed");
    EXPECT_EQ(ReadControlText(Control::编辑框3), "typed");
}

TEST_P(SurfaceContract, ClosingTheWindowIsVisibleToTheHarvest)
{
    EXPECT_FALSE(SurfaceClosing());
    GetParam().queueInput(*surface, [this] { GetParam().closeWindow(*surface); });
    ProcessEvents();
    EXPECT_TRUE(SurfaceClosing());
}

}  // namespace karvelo
