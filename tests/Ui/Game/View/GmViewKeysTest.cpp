// The in-game view's key actions: window toggles, the template and commander keys, the hero command keys to the
// compass, the hero skill keys, the highlight keys, the cancel key and the game masters' keys.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AgentView/AgentView.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmSkBar.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/View/GmViewLocal.h"

namespace gm_view_keys_test {

constexpr uint32_t PLAYER = 1;
constexpr AgentId AGENT = 9;

std::vector<std::vector<uint32_t>> s_sent;
std::vector<std::string> s_compass;

class GmViewKeysTest : public GmTestWorld {
protected:
    GmViewKeysTest() {
        CharMsgSetSendHookForTest([](const void* record, unsigned bytes) {
            std::vector<uint32_t> words(bytes / 4);
            memcpy(words.data(), record, words.size() * 4);
            s_sent.push_back(words);
        });
    }
    ~GmViewKeysTest() override {
        Inside([&] { m_kit.reset(); });
        CharMsgSetSendHookForTest(nullptr);
        s_sent.clear();
        s_compass.clear();
    }
    // A game map entered with the player's living character, which the client controls.
    void Enter() {
        ASSERT_TRUE(EnterMap());
        StandControlled(&m_kit, PLAYER, AGENT);
        Steps(3);
        Inside([&] { ASSERT_EQ(CharCliAgentGetControlled(), AGENT); });
        s_sent.clear();
    }
    void Key(unsigned action, unsigned modifiers = 0) { KeyAction(m_view, action, modifiers); }
    bool Has(unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(m_view, code); });
        return child;
    }
    void Down(unsigned action, unsigned modifiers = 0) {
        Inside([&] {
            const FrameMsgKey key = {action, 0, modifiers};
            FrameMsgHdr hdr = {m_view, FRAME_MSG_KEY_DOWN, nullptr, 0, 0, 0};
            GmViewProc(&hdr, (void*)&key, nullptr);
        });
    }
    void Up(unsigned action, unsigned modifiers = 0) {
        Inside([&] {
            const FrameMsgKey key = {action, 0, modifiers};
            FrameMsgHdr hdr = {m_view, FRAME_MSG_KEY_UP, nullptr, 0, 0, 0};
            GmViewProc(&hdr, (void*)&key, nullptr);
        });
    }
    bool Open(unsigned dialog) {
        FrameId frame = 0;
        Inside([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
    uint32_t Flags() {
        uint32_t flags = 0;
        Inside([&] { flags = IGmView::s_view.flags; });
        return flags;
    }
    // The compass's flag messages from the view, as "<message> <flag>".
    void WatchCompass() {
        struct Listener {
            static unsigned Proc(const FrameMsgHdr* hdr, void* data, void* result) {
                if (hdr->msgId == COMPASS_MSG_SELECT_FLAG)
                    s_compass.push_back("88 " + std::to_string(*(const uint32_t*)data));
                if (hdr->msgId == COMPASS_MSG_CLEAR_FLAGS) s_compass.push_back("89");
                return FrameDefProc(hdr, data, result);
            }
        };
        Inside([&] {
            FrameId compass = FrameGetChild(m_view, 14);
            ASSERT_TRUE(compass);
            FrameAddClass(compass, Listener::Proc, 0);
        });
    }
    // The player's heroes in commander slots: hero h + 1 (agent 30 + h) in slot h.
    void Heroes(unsigned count) {
        Inside([&] {
            GmContext* context = GmContextGet();
            context->heroCommanders.Trunc(0);
            for (unsigned h = 0; h < count; ++h) {
                HeroData data = {};
                data.hero = h + 1;
                CharCliOnHeroDataAdd(data, false, false);
                CharCliOnHeroActivate(h + 1, 30 + h, 0, 0);
                context->heroCommanders.Add({h, h, h + 1});
                context->heroCommanderSlot[h] = h + 1;
            }
        });
    }
    // The client messages sent of these ids, in order.
    static std::vector<std::vector<uint32_t>> Sent(std::initializer_list<uint32_t> ids) {
        std::vector<std::vector<uint32_t>> sent;
        for (const std::vector<uint32_t>& words : s_sent)
            if (!words.empty() && std::find(ids.begin(), ids.end(), words[0]) != ids.end()) sent.push_back(words);
        return sent;
    }
    static unsigned Count(const std::vector<std::string>& lines, const std::string& text) {
        unsigned count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos;
        return count;
    }

    std::optional<AgTestKit> m_kit;
};

// Each window key opens its window and closes it again.
TEST_F(GmViewKeysTest, WindowKeysToggle) {
    MakeView();
    const struct {
        unsigned action, dialog;
    } cases[] = {{138, 8},  {139, 17}, {310, 17}, {142, 40}, {143, 10}, {182, 23},
                 {184, 19}, {185, 13}, {186, 14}, {194, 26}, {228, 16}, {253, 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Key(c.action);
        EXPECT_TRUE(Open(c.dialog));
        Key(c.action);
        Step();
        EXPECT_FALSE(Open(c.dialog));
    }
    // Keys no table names, and those of PvP characters in outposts only, open nothing.
    const std::vector<unsigned> before = Children(m_view);
    for (unsigned action : {218u, 400u, 127u})
        Key(action);
    EXPECT_EQ(Children(m_view), before);
}

// The PvP item key toggles the creation window for a PvP character in an outpost.
TEST_F(GmViewKeysTest, PvpItemKeyInAnOutpost) {
    constexpr unsigned PVP_ITEM_CREATE = 39;
    Enter();
    Inside([] {
        CharClassData data = {};
        data.classFlags = 0x800; // PvP only
        CharCliPlayerSet(PLAYER, AGENT, data, u"Player");
        MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
    });
    Key(218);
    Step();
    EXPECT_TRUE(Open(PVP_ITEM_CREATE));
    Key(218);
    Step();
    EXPECT_FALSE(Open(PVP_ITEM_CREATE));
}

// The template keys ask whether their window shows and open it, or close it when it does; the PvP ones do nothing
// for other characters.
TEST_F(GmViewKeysTest, TemplateKeys) {
    Enter();
    std::unique_ptr<UiMsgRecorder> messages;
    Inside([&] {
        messages = std::make_unique<UiMsgRecorder>(
            0, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_TEMPLATE_DIALOG_IS_SHOWN, 0},
                                                                    {UI_MSG_TEMPLATE_LOAD_OPEN, 2},
                                                                    {UI_MSG_TEMPLATE_MANAGE_OPEN, 1},
                                                                    {UI_MSG_TEMPLATE_SAVE_OPEN, 2},
                                                                    {UI_MSG_TEMPLATE_DIALOG_CLOSE, 0}});
    });
    for (unsigned action = 209; action <= 213; ++action)
        Key(action);
    std::vector<std::pair<unsigned, std::vector<uint32_t>>> heard;
    Inside([&] {
        for (const auto& record : messages->records)
            heard.push_back({record.code, record.words});
        messages.reset();
    });
    const std::vector<std::pair<unsigned, std::vector<uint32_t>>> expected = {
        {UI_MSG_TEMPLATE_DIALOG_IS_SHOWN, {3}}, {UI_MSG_TEMPLATE_LOAD_OPEN, {0, AGENT}},
        {UI_MSG_TEMPLATE_DIALOG_IS_SHOWN, {4}}, {UI_MSG_TEMPLATE_MANAGE_OPEN, {2}},
        {UI_MSG_TEMPLATE_DIALOG_IS_SHOWN, {6}}, {UI_MSG_TEMPLATE_SAVE_OPEN, {0, AGENT}}};
    EXPECT_EQ(heard, expected);
    // The manage window opened; its key closes it.
    EXPECT_TRUE(Open(DLG_TEMPLATES_MANAGE));
    Key(211);
    Step();
    EXPECT_FALSE(Open(DLG_TEMPLATES_MANAGE));
}

// The hero command keys arm their flag on the compass, the cancel key the cancel flag; the party cancel clears all.
TEST_F(GmViewKeysTest, HeroCommandKeysReachTheCompass) {
    MakeView();
    WatchCompass();
    for (unsigned action : {214u, 215u, 217u, 258u, 261u, 219u})
        Key(action);
    EXPECT_EQ(s_compass, (std::vector<std::string>{"88 0", "88 1", "88 3", "88 4", "88 7", "89"}));
    s_compass.clear();
    Key(175);
    EXPECT_EQ(s_compass, std::vector<std::string>{"88 8"});
}

// The commander keys open the commander of their slot's hero and close it again; a key of an empty slot opens none.
TEST_F(GmViewKeysTest, CommanderKeysOpenTheirHero) {
    MakeView();
    Heroes(4);
    const struct { unsigned action, slot; } cases[] = {{220, 0}, {222, 2}, {294, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Key(c.action);
        ASSERT_TRUE(Open(c.slot));
        Inside([&] {
            uint32_t open = 0;
            FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_TOGGLE, (const void*)(uintptr_t)(30 + c.slot), &open);
            EXPECT_EQ(open, 1u);
        });
        Key(c.action);
        Step();
        EXPECT_FALSE(Open(c.slot));
    }
    Key(297);
    EXPECT_FALSE(Open(6));
}

// The pet keys open the commander of the player's pet (row 31) or of a hero's (32 + its slot), and close it again;
// a key whose owner has no pet opens nothing.
TEST_F(GmViewKeysTest, PetKeysOpenTheirPet) {
    constexpr AgentId PLAYER_PET = 50, HERO_PET = 51;
    Enter();
    Heroes(2);
    Inside([&] {
        CharCliOnPetAdd(PLAYER_PET, CharCliAgentGetControlled(), u"Wolf", 0, 0, 0);
        CharCliOnPetAdd(HERO_PET, 31, u"Bear", 0, 0, 0);
    });
    Key(223);
    EXPECT_TRUE(Open(31));
    Key(225);
    EXPECT_TRUE(Open(33));
    Key(223);
    Step();
    EXPECT_FALSE(Open(31));
    EXPECT_TRUE(Open(33));
    Key(224);
    Key(254);
    EXPECT_FALSE(Open(32));
    EXPECT_FALSE(Open(35));
}

// A hero skill key uses the skill in that slot of the hero with that commander number; while actions are suppressed
// as a plain use of the slot (client message 25). An empty slot, or one away from a game map, sends nothing.
TEST_F(GmViewKeysTest, HeroSkillKeys) {
    constexpr unsigned OWNER_1_FIRST = 237, SUPPRESS = 208;
    MakeView();
    Heroes(2);
    Inside([] {
        const SkillId skills[8] = {0, 0, 0, 5};
        const uint32_t copies[8] = {};
        CharCliOnHotKeyBar(31, 8, skills, copies, true);
    });
    Down(SUPPRESS);
    Key(OWNER_1_FIRST + 3);
    Key(OWNER_1_FIRST + 2);
    Up(SUPPRESS);
    EXPECT_EQ(s_sent, (std::vector<std::vector<uint32_t>>{{25, 31, 3}}));
    s_sent.clear();
    Key(OWNER_1_FIRST + 3);
    EXPECT_TRUE(s_sent.empty());
}

// A key the player bound to action 164 + n uses the skill on the controlled character's hot key n, through the key
// table and the view's registration: hot key 2 holds a skill that takes no target, hot key 0 is empty.
TEST_F(GmViewKeysTest, SkillKeysUseTheirHotKey) {
    constexpr unsigned OS_KEY_K = 75, OS_KEY_L = 76;
    constexpr SkillId SPELL = 1;
    Enter();
    unsigned saved[FRAME_KEY_REMAP_KEYS];
    Inside([&] {
        const SkillId skills[8] = {0, 0, SPELL};
        const uint32_t copies[8] = {};
        CharCliOnHotKeyBar(AGENT, 8, skills, copies, true);
        FrameGetKeyRemapTable(FRAME_KEY_REMAP_KEYS, saved);
        unsigned table[FRAME_KEY_REMAP_KEYS];
        memcpy(table, saved, sizeof table);
        table[OS_KEY_K] = 164 + 2;
        table[OS_KEY_L] = 164;
        FrameSetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
        FrameSetFocus(0); // no text field takes the typing
        for (unsigned key : {OS_KEY_K, OS_KEY_L}) {
            IFrame::KeysKeyDown(key, 0, 0);
            IFrame::KeysKeyUp(key, 0, 0);
        }
        FrameSetKeyRemapTable(FRAME_KEY_REMAP_KEYS, saved);
    });
    EXPECT_EQ(Sent({70}), (std::vector<std::vector<uint32_t>>{{70, SPELL, 0, 0, 0}}));
}

// A hero's skill that takes a target goes to the selected agent (client message 28), one that takes none is used
// without (29); the hero skill key and a click on the hero's active bar ask alike.
TEST_F(GmViewKeysTest, HeroSkillsUseTheTarget) {
    constexpr unsigned OWNER_1_FIRST = 237, HERO_AGENT = 31;
    constexpr SkillId SPELL = 1, TARGETED = 5;
    Enter();
    Heroes(2);
    FrameId bar = 0;
    Inside([&] {
        const SkillId skills[8] = {0, 0, 0, TARGETED, SPELL};
        const uint32_t copies[8] = {};
        CharCliOnHotKeyBar(HERO_AGENT, 8, skills, copies, true);
        AvSetTarget(AGENT);
        bar = FrameCreate(0, SKILL_SLOT_STYLE_ACTIVE_BAR, 0x77, GmSkBarProc, 0, nullptr);
        FrameSetRect(bar, {100, 20}, {400, 50});
        FrameSendMsg(bar, SKILL_BAR_MSG_SET_AGENT, (void*)(uintptr_t)HERO_AGENT, nullptr);
    });
    Step();
    AgentId target = 0;
    Inside([&] { target = AvGetTarget(); });
    ASSERT_EQ(target, AGENT);
    Key(OWNER_1_FIRST + 3);
    Key(OWNER_1_FIRST + 4);
    Inside([&] {
        const FrameMouseMsg press = {FRAME_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
        IFrame::SendTop(IFrame::Lookup(FrameGetChild(bar, 3)), FRAME_MSG_MOUSE_DOWN, (void*)&press, nullptr);
        FrameDestroy(bar);
    });
    const std::vector<uint32_t> onTarget = {28, HERO_AGENT, TARGETED, 0, AGENT};
    EXPECT_EQ(Sent({28, 29}), (std::vector<std::vector<uint32_t>>{onTarget, {29, HERO_AGENT, SPELL, 0}, onTarget}));
}

// Held 137 and 148 show the other highlight, 304 overrides both until pressed again.
TEST_F(GmViewKeysTest, HighlightKeys) {
    ASSERT_TRUE(EnterMap());
    const uint32_t others = IGmView::FLAG_HIGHLIGHT_OTHERS, targets = IGmView::FLAG_HIGHLIGHT_TARGETS;
    const uint32_t start = Flags() & (others | targets);
    Down(137);
    EXPECT_EQ(Flags() & others, ~start & others);
    Up(137);
    EXPECT_EQ(Flags() & others, start & others);
    Down(148);
    EXPECT_EQ(Flags() & targets, ~start & targets);
    Up(148);
    Key(304);
    EXPECT_EQ(Flags() & (others | targets), start);
    Key(304);
    EXPECT_EQ(Flags() & (others | targets), others | targets);
}

// The cancel key stops the character's action (client message 40) and drops the compass's armed flag.
TEST_F(GmViewKeysTest, CancelStopsTheAction) {
    Enter();
    Key(175);
    ASSERT_FALSE(s_sent.empty());
    EXPECT_EQ(s_sent.front(), std::vector<uint32_t>{40});
}

// The game masters' keys: F5 and F6 toggle the developer windows, D switches the concise skill texts while held, F
// the debug camera; V with a frame drawn after it shows the visibility grid.
TEST_F(GmViewKeysTest, GameMasterKeys) {
    constexpr unsigned GM = KEY_MOD_CTRL | KEY_MOD_SHIFT;
    ASSERT_TRUE(EnterMap());
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER; });
    for (unsigned code : {17u, 18u}) {
        const unsigned key = code == 17 ? 36 : 37;
        Key(key, GM);
        EXPECT_TRUE(Has(code)) << key;
        Key(key, GM);
        EXPECT_FALSE(Has(code)) << key;
    }
    bool concise = false;
    Inside([&] { concise = PrefGetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE); });
    Down(68, GM);
    Down(68, GM);
    Inside([&] { EXPECT_NE(PrefGetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE), concise); });
    Up(68);
    Inside([&] { EXPECT_EQ(PrefGetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE), concise); });
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(Count(lines, "Engaging quick-toggle"), 1u);
    EXPECT_EQ(Count(lines, "Disengaging quick-toggle"), 1u);

    Key(70, GM);
    Inside([] { EXPECT_TRUE(GmCamGetModeFlag(GM_CAM_MODE_DEBUG)); });
    Key(70, GM);
    Inside([] { EXPECT_FALSE(GmCamGetModeFlag(GM_CAM_MODE_DEBUG)); });

    Key(86, GM);
    Steps(2);
    Key(86, GM);
    Steps(1);
}

} // namespace gm_view_keys_test
