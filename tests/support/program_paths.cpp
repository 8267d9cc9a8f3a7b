// The paths program_paths.h names, given by CMake to this file alone.
#include "tests/support/program_paths.h"

namespace karvelo::testsupport {

const char* const CliPath = KARVELO_CLI_PATH_VALUE;
#ifdef KARVELO_PROGRAM_VALUE
const char* const WindowProgramPath = KARVELO_PROGRAM_VALUE;
#else
const char* const WindowProgramPath = "";
#endif
const char* const SiteServerScript = KARVELO_SITE_SERVER_SCRIPT_VALUE;
const char* const TestDictionaryFolder = KARVELO_TEST_DICT_DIR_VALUE;
const char* const SitePython = KARVELO_SITE_PYTHON_VALUE;

}  // namespace karvelo::testsupport
