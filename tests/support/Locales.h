// Locales for tests of code that must read and order text the same under whatever locale
// the host process runs in. German has what the C locale lacks: a decimal comma and a
// collation that puts "ä" beside "a".
#pragma once

#include <cstdlib>

namespace corvane::testsupport {

// Makes de_DE.UTF-8 loadable by setlocale when the build made it (tests/state/CMakeLists.txt
// builds it into the build tree, as no locale but C and C.UTF-8 comes installed); false
// otherwise. (newlocale under LOCPATH leaks in glibc 2.36, so tests switch the process.)
inline bool germanLocaleAvailable()
{
#ifdef CORVANE_TEST_LOCPATH
    setenv("LOCPATH", CORVANE_TEST_LOCPATH, 1);
    return true;
#else
    return false;
#endif
}

inline constexpr char kGermanLocale[] = "de_DE.UTF-8";

}  // namespace corvane::testsupport
