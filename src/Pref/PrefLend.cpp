// The preferences as the modules below them ask for them.
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Pref/Pref.h"

namespace {

// Keeps no state: each override forwards to the global Pref function, so both interfaces see the
// same preferences.
class CPrefLend final : public IChatPrefs, public ICharCliPrefs {
public:
    uint32_t GetFlag(unsigned pref) override { return PrefGetFlag(pref); }
    unsigned GetFilterLevel() override { return PrefGetChatFilterLevel(); }
    void SetCharData(unsigned bytes, const void* data) override { PrefSetCharData(bytes, data); }
    void SetValue(unsigned pref, uint32_t value) override { PrefSetValue(pref, value); }
    void SetFlag(unsigned pref, uint32_t value) override { PrefSetFlag(pref, value); }
};

// Both getters below return this one static object, so a caller must not delete it.
CPrefLend s_lend;

} // namespace

IChatPrefs* PrefLendChat() {
    return &s_lend;
}

ICharCliPrefs* PrefLendCharCli() {
    return &s_lend;
}
