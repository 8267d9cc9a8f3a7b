// Where this build tree put what the tests run: the programs, the loopback site's script and its
// interpreter, and the segmenter's dictionary. Only program_paths.cpp is compiled with these
// paths, so no other test object holds the build folder's path and a compiler cache serves a
// checkout in any folder.
#pragma once

namespace karvelo::testsupport {

extern const char* const CliPath;
extern const char* const WindowProgramPath;  // empty in a build without the window program
extern const char* const SiteServerScript;
extern const char* const TestDictionaryFolder;
extern const char* const SitePython;  // the interpreter that runs the site's script

}  // namespace karvelo::testsupport

#define KARVELO_CLI_PATH (::karvelo::testsupport::CliPath)
#define KARVELO_PROGRAM (::karvelo::testsupport::WindowProgramPath)
#define KARVELO_SITE_SERVER_SCRIPT (::karvelo::testsupport::SiteServerScript)
#define KARVELO_TEST_DICT_DIR (::karvelo::testsupport::TestDictionaryFolder)
