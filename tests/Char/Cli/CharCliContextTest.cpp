/*
 * Checks what the character client's context holds after creation and what a reset clears or
 * keeps. The fixture registers the client, then creates a property context and makes it current,
 * so each test starts from fresh state reached through CharCliContextGet. Characters come from the
 * factory the agent engine would call, and leave through the notify callback that the factory
 * hands back.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Sound/Snd.h"
#include "GameState/GameStateHandOvers.h"

namespace {

class CharCliContextTest : public testing::Test {
protected:
    void SetUp() override {
        CharCliRegister();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    PropContext* m_context = nullptr;
};

// An unset point has both coordinates at positive infinity. std::isinf accepts either sign, so the
// sign is checked separately.
void ExpectForgotten(const CharMapPoint& point) {
    EXPECT_TRUE(std::isinf(point.x) && point.x > 0);
    EXPECT_TRUE(std::isinf(point.y) && point.y > 0);
    EXPECT_EQ(point.plane, 0u);
    EXPECT_EQ(point.spare, 0u);
}

TEST_F(CharCliContextTest, CreateRegistersTheCharacterFactory) {
    CharCliContext* c = CharCliContextGet();
    EXPECT_EQ(IAgent::GetContext()->def[1].classFactoryFunc, CharCliCreateCharacter);
    ExpectForgotten(c->partyFlagPoint);
    ExpectForgotten(c->lastSentPosition);
    EXPECT_EQ(c->accumText.GrowthStep(), 128u);
    EXPECT_EQ(c->displaySortArray.GrowthStep(), 21u);
    EXPECT_EQ(c->playerArray.GrowthStep(), 3u);

    // The factory's character is listed until the agent engine reports its agent destroyed.
    AgentNotifyProc callback = nullptr;
    void* object = nullptr;
    float radius[3] = {};
    unsigned mask[3] = {};
    // The factory returns its results through pointers: the callback for later agent events and
    // the new character, which must already head the context's list.
    CharCliCreateCharacter(7, 3, 0, &callback, &object, radius, mask);
    ASSERT_TRUE(callback && object);
    EXPECT_EQ(c->charList.Head(), object);
    EXPECT_EQ(c->charList.Head()->m_agent, 7u);
    AgentNotify notify = {AGENT_NOTIFY_DESTROY, 7, 1, object, 0, 0, nullptr, 0};
    // Handling the destroy notification takes the character off the list, so object must not be
    // used after this call.
    callback(&notify);
    EXPECT_EQ(c->charList.Head(), nullptr);
}

TEST_F(CharCliContextTest, EveryGameModuleSlotHasAContext) {
    for (unsigned slot : {PROP_SLOT_ACCOUNT, PROP_SLOT_CHAR, PROP_SLOT_CINEMATIC, PROP_SLOT_GADGET, PROP_SLOT_GUILD,
                          PROP_SLOT_ITEM, PROP_SLOT_MISSION, PROP_SLOT_PARTY, PROP_SLOT_TRADE})
        EXPECT_NE(PropGet(slot), nullptr) << slot;
}

TEST_F(CharCliContextTest, ResetReturnsTheSessionStateAndKeepsTheRest) {
    CharCliContext* c = CharCliContextGet();
    AgentNotifyProc callback;
    void* object;
    CharCliCreateCharacter(4, 1, 0, &callback, &object, nullptr, nullptr);
    c->partyFlagPoint = {10, 20, 3, 0};
    c->lastSentPosition = {1, 2, 5, 0};
    c->localPlayerId = 9;
    c->playerControlledChar = (CCharacter*)object;
    c->mapBits.Add(0);
    // Cells are packed 32 to a word: cell 40 is word 40 / 32 = 1, bit 40 % 32 = 8. The check after
    // the reset reads this second word.
    c->mapBits.Add(1u << 8); // cell 40
    c->mapDims[0] = 64;
    for (uint32_t& value : c->pendingEmote)
        value = 0xE;
    for (uint32_t& value : c->factionPoints)
        value = 0xF;
    c->stat[14].value = 3;
    c->agentPoolArray.Push();
    c->accumText.Add(u'x');
    c->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    // The sound system is off: handles whose sounds never play.
    HSound sounds[2] = {SndPlay(u"a.mp3", 0), SndPlay(u"b.mp3", 0)};
    c->soundList.Add(sounds[0]);
    c->soundList.Add(sounds[1]);

    // Session values, collected text, pools and sounds go back to empty, while the map's bits and
    // dimensions and the character list must survive. A field added to the context belongs in one
    // of these two groups.
    CharCliContextReset();
    ExpectForgotten(c->partyFlagPoint);
    EXPECT_TRUE(std::isinf(c->lastSentPosition.x) && std::isinf(c->lastSentPosition.y));
    EXPECT_EQ(c->localPlayerId, 0u);
    EXPECT_EQ(c->playerControlledChar, nullptr);
    EXPECT_EQ(c->mapBits[1], 1u << 8);
    EXPECT_EQ(c->mapDims[0], 64u);
    EXPECT_EQ(c->charList.Head(), object); // the agent engine deletes characters with their agents
    for (uint32_t value : c->pendingEmote)
        EXPECT_EQ(value, 0u);
    for (uint32_t value : c->factionPoints)
        EXPECT_EQ(value, 0u);
    EXPECT_EQ(c->stat[14].value, 0u);
    EXPECT_EQ(c->agentPoolArray.Count(), 0u);
    EXPECT_EQ(c->accumText.Count(), 0u);
    EXPECT_EQ(c->clientFlags, 0u);
    EXPECT_EQ(c->soundList.Count(), 0u);
}

} // namespace
