// Calls into what is not built yet: the friend list. Until it lands nobody is ignored, except the names a test
// lists; the landing module replaces the seam by deleting it.
#include "Char/Cli/CharCliLocal.h"

#ifdef VANDREL_TEST_HOOKS
#include <string>
#include <vector>

static std::vector<std::u16string> s_ignoredForTest;

void FriendSetIgnoredForTest(std::initializer_list<const char16_t*> names) {
    s_ignoredForTest.assign(names.begin(), names.end());
}
#endif

bool FriendIsIgnored([[maybe_unused]] const char16_t* name) {
#ifdef VANDREL_TEST_HOOKS
    for (const std::u16string& ignored : s_ignoredForTest)
        if (name && ignored == name) return true;
#endif
    return false;
}
