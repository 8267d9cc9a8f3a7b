// The window-surface contract for the in-memory surface, and the dispatch of the free operations.
#include "surface/headless_surface.h"

#include <gtest/gtest.h>

#include "tests/surface/surface_contract.h"

namespace karvelo {
namespace {

// The static_cast holds only because every surface in this file comes from HeadlessCase's make.
HeadlessSurface& Headless(WindowSurface& surface) { return static_cast<HeadlessSurface&>(surface); }

SurfaceContractCase HeadlessCase()
{
    SurfaceContractCase contract;
    contract.name = "Headless";
    // moveCaretToStart stays empty, so the append test skips moving the caret for this surface.
    contract.make = [] { return std::make_unique<HeadlessSurface>(); };
    contract.queueInput = [](WindowSurface& surface, std::function<void()> action) {
        Headless(surface).QueueAction(std::move(action));
    };
    contract.canvasText = [](WindowSurface& surface, Control canvas) { return Headless(surface).CanvasText(canvas); };
    contract.shownMessages = [](WindowSurface& surface) { return Headless(surface).messages; };
    contract.clipboardText = [](WindowSurface& surface) { return Headless(surface).clipboard; };
    // Sets the flag directly instead of queueing a close, which the contract then reads through
    // SurfaceClosing.
    contract.closeWindow = [](WindowSurface& surface) { Headless(surface).closing = true; };
    return contract;
}

INSTANTIATE_TEST_SUITE_P(Surface, SurfaceContract, testing::Values(HeadlessCase()), SurfaceContractName);

TEST(SurfaceDispatch, WithoutASurfaceTheOperationsDoNothing)
{
    // With no surface installed every call is a no-op: reads give the empty text and the boolean
    // queries false.
    InstallWindowSurface(nullptr);
    SetControlText(Control::编辑框1, "x");
    AppendControlText(Control::编辑框1, "y");
    WriteCanvas(Control::画板1, "z");
    ShowMessage("m");
    ProcessEvents();
    EXPECT_EQ(ReadControlText(Control::编辑框1), "");
    EXPECT_FALSE(SetClipboardText("c"));
    EXPECT_FALSE(SurfaceClosing());
}

TEST(SurfaceDispatch, ActionsQueuedWhileEventsAreProcessedWaitForTheNextCall)
{
    HeadlessSurface surface;
    InstallWindowSurface(&surface);
    std::vector<int> order;
    surface.QueueAction([&] {
        order.push_back(1);
        // Queued from inside a running action, this one must wait for the following ProcessEvents,
        // not run in the same pass.
        surface.QueueAction([&] { order.push_back(2); });
    });
    ProcessEvents();
    EXPECT_EQ(order, std::vector<int>{1});
    ProcessEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // The surface is a local, so it is uninstalled before it goes out of scope.
    InstallWindowSurface(nullptr);
}

TEST(SurfaceDispatch, AnUnavailableClipboardIsReportedAndKeepsItsText)
{
    HeadlessSurface surface;
    InstallWindowSurface(&surface);
    ASSERT_TRUE(SetClipboardText("kept"));
    // With the clipboard unavailable the call reports false and the earlier text stays.
    surface.clipboardAvailable = false;
    EXPECT_FALSE(SetClipboardText("lost"));
    EXPECT_EQ(surface.clipboard, "kept");
    InstallWindowSurface(nullptr);
}

}  // namespace
}  // namespace karvelo
