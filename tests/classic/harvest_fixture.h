// Whole harvests against the loopback site: a surface that notices late touches, and a fixture
// with its own site, cookie store and word-list file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "classic/harvest_run.h"
#include "classic/search_request.h"
#include "classic/word_list.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_client.h"
#include "surface/headless_surface.h"
#include "tests/support/gbk.h"
#include "tests/support/site_server.h"

namespace karvelo {

using testsupport::Gbk;
using testsupport::LoggedRequest;
using testsupport::ReadWholeFile;
using testsupport::ScopedEnv;
using testsupport::ScopedSiteProxy;
using testsupport::SiteServer;
using testsupport::TempFolder;

// Counts every operation that reaches the surface after the window was closed.
class WatchingSurface : public HeadlessSurface {
public:
    int touchesAfterClose = 0;

    Text ReadControlText(Control control) override { return Touch(), HeadlessSurface::ReadControlText(control); }
    void SetControlText(Control control, const Text& text) override
    {
        Touch();
        HeadlessSurface::SetControlText(control, text);
    }
    void AppendControlText(Control control, const Text& text) override
    {
        Touch();
        HeadlessSurface::AppendControlText(control, text);
    }
    void ClearCanvas(Control canvas) override
    {
        Touch();
        HeadlessSurface::ClearCanvas(canvas);
    }
    void WriteCanvas(Control canvas, const Text& text) override
    {
        Touch();
        HeadlessSurface::WriteCanvas(canvas, text);
    }
    void ShowMessage(const Text& text) override
    {
        Touch();
        HeadlessSurface::ShowMessage(text);
    }

private:
    void Touch()
    {
        if (closing)
            ++touchesAfterClose;
    }
};

// One harvest with its own site, cookie store and word-list file.
class HarvestRun : public testing::Test {
protected:
    void SetUp() override
    {
        ResetCookieStoreForTesting();
        InitHarvestState();
        InstallWindowSurface(&surface);
        std::remove(WordListPath().c_str());
    }
    void TearDown() override
    {
        InstallWindowSurface(nullptr);
        ResetCookieStoreForTesting();
        std::remove(WordListPath().c_str());
    }

    // Starts the site with a scenario and sends the harvest's traffic to it.
    void StartSite(const std::string& scenario = {})
    {
        site.emplace(scenario);
        ASSERT_TRUE(site->Running());
        proxy.emplace(*site);
    }

    void Run(const Text& keyword, const Text& pages)
    {
        surface.SetControlText(Control::编辑框3, keyword);
        surface.SetControlText(Control::编辑框4, pages);
        RunHarvest(limits);
    }

    std::vector<int> PageOffsets() const
    {
        std::vector<int> offsets;
        for (const LoggedRequest& request : site->Requests())
            offsets.push_back(request.pn.value_or(-1));
        return offsets;
    }

    int CanvasWrites(Control canvas) const
    {
        int writes = 0;
        for (const auto& write : surface.canvasWrites)
            writes += write.first == canvas;
        return writes;
    }

    TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.Path()};
    WatchingSurface surface;
    // What each page may cost; a test shortens the waits it would otherwise sit through.
    FetchLimits limits;
    std::optional<SiteServer> site;
    std::optional<ScopedSiteProxy> proxy;
};

// What the default site lists for a keyword: "KW问题n" or "KW回答n" for n from first on, count lines.
inline Text SiteLines(const Text& keyword, const std::string& kind, int first, int count)
{
    Text lines;
    for (int n = first; n < first + count; ++n)
        lines += keyword + Gbk(kind) + std::to_string(n) + "\r\n";
    return lines;
}

// The same for whole pages from offset 0.
inline Text SiteList(const Text& keyword, const std::string& kind, int pages)
{
    return SiteLines(keyword, kind, 1, pages * 10);
}

// A port that nothing listens on.
inline int ClosedPort()
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    close(listener);
    return ntohs(address.sin_port);
}

}  // namespace karvelo
