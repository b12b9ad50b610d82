// The folders and programs of this build, the only test file that names them.
#include "support/test_support.h"

namespace testsupport {

std::string SourceDir() { return ECOTERM_TEST_SOURCE_DIR; }
std::string TestBinDir() { return ECOTERM_TEST_BIN_DIR; }
std::string BuiltDataDir() { return ECOTERM_TEST_DATA_DIR; }
#ifdef ECOTERM_TEST_BINARY
std::string EcotermBinary() { return ECOTERM_TEST_BINARY; }
#else
std::string EcotermBinary() { return {}; }
#endif
#ifdef ECOTERM_TEST_SAY_BINARY
std::string SayBinary() { return ECOTERM_TEST_SAY_BINARY; }
#else
std::string SayBinary() { return {}; }
#endif

}  // namespace testsupport
