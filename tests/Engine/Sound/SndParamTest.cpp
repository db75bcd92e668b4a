/*
 * Checks the global key/value table, the music values that share it, and the script callback list.
 * A write through a setter must read back by its key, and SndShutdown must empty both stores. The
 * callbacks append their user value to a shared vector, which makes the order of calls visible.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Sound/SndFixture.h"

// The music state and the game mode are also the music add-on's start values 1 and 2.
TEST_F(SndTest, KeyValues) {
    EXPECT_EQ(SndGetParam(0x1234), 0u);
    EXPECT_EQ(SndSetParam(0x1234, 9), 9u);
    EXPECT_EQ(SndSetParam(0x1234, 10), 10u);
    EXPECT_EQ(SndGetParam(0x1234), 10u);
    EXPECT_EQ(SndSetParam(SND_KEY_MUSIC_STATE, 7), 7u);
    SndSetMusicState(4, 11);
    SndSetGameMode(3);
    EXPECT_EQ(SndGetMusicState(), 4u);
    EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE2), 11u);
    EXPECT_EQ(SndGetParam(SND_KEY_GAME_MODE), 3u);
    const int32_t* record = ISnd::s_snd.addOn.startRecord;
    // Entry 0 stays 1; entry 1 is the state 4, which replaced 7, and entry 2 the mode 3.
    EXPECT_EQ(std::vector<int32_t>(record, record + ISnd::SND_ADD_ON_START_VALUES),
              (std::vector<int32_t>{1, 4, 3, 0, 0, 0}));
    // Many keys: the table grows past its first slots.
    for (uint32_t key = 1; key <= 200; ++key)
        SndSetParam(key * 0x10001, key);
    for (uint32_t key = 1; key <= 200; ++key)
        ASSERT_EQ(SndGetParam(key * 0x10001), key);
    SndShutdown();
    EXPECT_EQ(SndGetParam(0x1234), 0u);
    EXPECT_EQ(SndGetMusicState(), 0u);
}

namespace {
std::vector<int> s_invoked;
void Record(void* user) {
    s_invoked.push_back((int)(intptr_t)user);
}
} // namespace

// Callback 1 runs first, and each unregister removes only the oldest entry left for key 5, so the
// second invoke reaches 2. Unregistering or invoking a key with no entry does nothing.
TEST_F(SndTest, ScriptCallbacksTakeTheFirstOfAKey) {
    s_invoked.clear();
    SndRegisterScriptCallback(Record, 5, (void*)1);
    SndRegisterScriptCallback(Record, 5, (void*)2);
    SndRegisterScriptCallback(Record, 6, (void*)3);
    SndInvokeScriptCallback(5);
    SndUnregisterScriptCallback(5);
    SndInvokeScriptCallback(5);
    SndUnregisterScriptCallback(5);
    SndInvokeScriptCallback(5); // none left
    SndUnregisterScriptCallback(5);
    SndInvokeScriptCallback(6);
    SndInvokeScriptCallback(7);
    EXPECT_EQ(s_invoked, (std::vector<int>{1, 2, 3}));
    SndShutdown();
    SndInvokeScriptCallback(6);
    EXPECT_EQ(s_invoked.size(), 3u);
}

TEST(SndDeathTest, NullCallback) {
    EXPECT_DEATH(SndRegisterScriptCallback(nullptr, 1, nullptr), "Assertion: fn\n");
}
