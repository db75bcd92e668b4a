// Calls into what is not built yet: the friend list. Each answers as a list that has nothing would, or from what a
// test set; the landing module replaces a seam by deleting it.
#include <string>
#include <vector>

#include "Char/Cli/CharCliLocal.h"

namespace {

std::vector<std::u16string> s_ignored;

} // namespace

bool FriendIsIgnored(const char16_t* name) {
    if (!name) return false;
    for (const std::u16string& ignored : s_ignored)
        if (ignored == name) return true;
    return false;
}

#ifdef VANDREL_TEST_HOOKS
void FriendSetIgnoredForTest(std::initializer_list<const char16_t*> names) {
    s_ignored.assign(names.begin(), names.end());
}
#endif
