// Every harvest test runs with its own cookie store and no way out to the real site.
#include <gtest/gtest.h>

#include "tests/support/site_server.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    karvelo::testsupport::TempFolder data;
    karvelo::testsupport::ScopedEnv xdg("XDG_DATA_HOME", data.Path());
    // Port 9 on loopback refuses: a test that forgets its site fails fast instead of reaching out.
    karvelo::testsupport::ScopedEnv proxy("http_proxy", std::string("http://127.0.0.1:9"));
    karvelo::testsupport::ScopedEnv noProxy("no_proxy", std::nullopt);
    return RUN_ALL_TESTS();
}
