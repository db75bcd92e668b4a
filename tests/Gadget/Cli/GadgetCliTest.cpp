#include <gtest/gtest.h>

#include <string>

#include "Char/Cli/CharMsgRecord.h"
#include "Cinematic/Cli/ViewWorld.h"
#include "Engine/Map/MapForTest.h"
#include "Gadget/Cli/GadgetCliLocal.h"
#include "Support/LogCapture.h"

bool CharMsgGadgetType(const void* record, void* context);
bool CharMsgGadgetTypeHide(const void* record, void* context);
bool CharMsgGadgetText(const void* record, void* context);
bool CharMsgGadgetInteract(const void* record, void* context);
bool CharMsgGadgetLaunch(const void* record, void* context);
bool CharMsgGadgetPropAnimation(const void* record, void* context);
bool CharMsgGadgetPropColor(const void* record, void* context);
bool CharMsgGadgetPropTeam(const void* record, void* context);
bool CharMsgGadgetPropBlockers(const void* record, void* context);
bool CharMsgGadgetColor(const void* record, void* context);
bool CharMsgGadgetName(const void* record, void* context);
bool CharMsgGadgetTeam(const void* record, void* context);
bool CharMsgGadgetState(const void* record, void* context);

namespace GadgetCliTest {

using Handler = bool (*)(const void*, void*);

// A server record: the id, words, then a text in place at its bound and words after it.
class Msg {
public:
    Msg(uint32_t id, std::initializer_list<uint32_t> words) : m_words{id} {
        m_words.insert(m_words.end(), words.begin(), words.end());
    }
    Msg& Text(const std::u16string& text, unsigned bound) {
        std::vector<char16_t> chars(bound, 0);
        std::copy(text.begin(), text.end(), chars.begin());
        size_t at = m_words.size();
        m_words.resize(at + bound / 2);
        std::memcpy(&m_words[at], chars.data(), bound * 2);
        return *this;
    }
    void To(Handler handler) { EXPECT_TRUE(handler(m_words.data(), nullptr)); }

private:
    std::vector<uint32_t> m_words;
};

void Type(uint32_t id, uint32_t value, uint32_t hidden, uint32_t kind, const std::u16string& name) {
    Msg(262, {id, value, hidden, kind}).Text(name, 32).To(CharMsgGadgetType);
}

// The map's prop calls as a test map answers them: every prop id is a prop.
class PropSeams : public CMapAbsentModules {
public:
    int PrFindById(unsigned id) override { return (int)id; }
    void PrSetSequence(unsigned prop, uint32_t sequence, uint32_t flags) override {
        sequences.push_back({prop, sequence, flags});
    }
    // Layer n of prop p walks on path map 100 p + n.
    unsigned PathGetMapIndex(unsigned prop, unsigned layer) override { return 100 * prop + layer; }
    void PathSetMapDisabled(unsigned index, bool disabled) override {
        CallLogAdd("PathSetMapDisabled %u %u", index, disabled);
    }
    void StSetState(uint32_t key, uint32_t value) override { CallLogAdd("StSetState %u %u", key, value); }
    void PrSetTexture(unsigned prop, unsigned slot) override { CallLogAdd("PrSetTexture %u %u", prop, slot); }
    void PrSetColor(unsigned prop, const float tint[5]) override { CallLogAdd("PrSetColor %u %g", prop, tint[0]); }
    void PrSetVariant(unsigned prop, uint32_t key, MapPropVariantProc procedure) override {
        CallLogAdd("PrSetVariant %u %u %s", prop, key, procedure ? "team" : "none");
    }
    std::vector<std::vector<uint32_t>> sequences;
};

class GadgetTest : public testing::Test {
protected:
    static GadgetCliAgent* Gadget(AgentId agent) {
        unsigned def;
        void* object;
        return AgentGetDef(agent, &def, &object) ? (GadgetCliAgent*)object : nullptr;
    }

    CViewWorld world;
    CLogCapture log;
};

TEST_F(GadgetTest, TypesGrowToTheirIdAndKeepTheirNames) {
    Type(10, 7, 0, 3, u"Lever");
    const TArray<GadgetCliType>& types = GadgetCliContextGet()->types;
    ASSERT_EQ(types.Count(), 11u);
    for (unsigned i = 0; i < 10; ++i) {
        const GadgetCliType* t = GadgetCliGetType(i);
        EXPECT_EQ(t->value | t->hidden | t->kind, 0u) << i;
        EXPECT_EQ(t->name, nullptr) << i;
    }
    Type(10, 8, 0, 4, u"");
    const GadgetCliType* lever = GadgetCliGetType(10);
    EXPECT_EQ(lever->value, 8u);
    EXPECT_EQ(lever->kind, 4u);
    EXPECT_EQ(std::u16string(lever->name), u"Lever");
    // A type id at the cap never sizes the table.
    Type(GADGET_TYPES_MAX, 1, 0, 0, u"Big");
    Msg(263, {0xFFFFFFFF}).To(CharMsgGadgetTypeHide);
    EXPECT_EQ(types.Count(), 11u);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Gadget: message 262: type 65536 refused",
                                                        u"2:Gadget: message 263: type 4294967295 refused"}));
}

// A shown gadget's view follows the messages; a gadget of a type hidden before any 262 has no view, ignores them,
// and still keeps bit 5 of its state.
TEST_F(GadgetTest, HiddenTypesGetNoView) {
    Type(4, 0, 0, 0, u"Door");
    Msg(263, {6}).To(CharMsgGadgetTypeHide);
    EXPECT_EQ(GadgetCliGetType(6)->hidden, 1u);
    world.AddAgent(20, VD_AGENTDEF_GADGET, 4);
    world.AddAgent(21, VD_AGENTDEF_GADGET, 6);
    EXPECT_EQ(std::u16string(GadgetCliGetName(20)), u"Door");
    Msg(274, {20}).Text(u"Gate", 32).To(CharMsgGadgetName);
    Msg(274, {20}).Text(u"", 32).To(CharMsgGadgetName);
    EXPECT_EQ(std::u16string(GadgetCliGetName(20)), u"Gate");
    EXPECT_EQ(GadgetCliGetName(21), nullptr);
    EXPECT_EQ(AvGetType(20), AV_TYPE_GADGET);
    EXPECT_EQ(AvGetType(21), 0u);
    CallLogClear();
    for (AgentId agent : {20u, 21u}) {
        Msg(276, {agent, 0x21}).To(CharMsgGadgetState);
        Msg(268, {agent}).To(CharMsgGadgetLaunch);
        Msg(273, {agent, 2}).To(CharMsgGadgetColor);
        Msg(276, {agent, 0}).To(CharMsgGadgetState);
    }
    // The shown gadget's view took the launch; the hidden one has none.
    unsigned launches = 0;
    for (unsigned i = 0; i < IAgentView::s_av->triggers.queue.Count(); ++i) {
        const IAgentView::CTrigger* trigger = IAgentView::s_av->triggers.queue.At(i);
        launches += trigger->m_type == 15 && trigger->m_agent == 20;
    }
    EXPECT_EQ(launches, 1u);
    EXPECT_EQ(CallLines(), std::vector<std::string>{});
    EXPECT_EQ(Gadget(20)->state, 0u);
    Msg(276, {21, 0x20}).To(CharMsgGadgetState);
    EXPECT_EQ(Gadget(21)->state, 0x20u);
    world.kit.Remove(20);
    world.kit.Remove(21);
    world.kit.Deliver();
    EXPECT_EQ(AvGetType(20), 0u);
}

// Messages for agents that are not gadgets, and teams nobody has, change nothing.
TEST_F(GadgetTest, OtherAgentsAndUnknownTeamsAreIgnored) {
    world.AddCharacter(30, {0, 0, 0}, 100);
    CallLogClear();
    Msg(268, {30}).To(CharMsgGadgetLaunch);
    Msg(276, {31, 1}).To(CharMsgGadgetState);
    Msg(275, {30, 5}).To(CharMsgGadgetTeam);
    Type(1, 0, 0, 0, u"Shrine");
    world.AddAgent(32, VD_AGENTDEF_GADGET, 1);
    Msg(275, {32, 5}).To(CharMsgGadgetTeam);
    Msg(271, {9, 5}).To(CharMsgGadgetPropTeam);
    Msg(271, {9, 0}).To(CharMsgGadgetPropTeam);
    EXPECT_EQ(CallLines(), std::vector<std::string>{}); // no map for the prop
    EXPECT_EQ(AvGetType(32), AV_TYPE_GADGET);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Gadget: message 275: team 5 refused",
                                                        u"2:Gadget: message 271: team 5 refused"}));
    // An agent whose type no message named is hidden.
    world.AddAgent(33, VD_AGENTDEF_GADGET, 40);
    EXPECT_EQ(Gadget(33)->hidden, 1u);
}

// Texts of 266 collect until 267 opens the interaction with them.
TEST_F(GadgetTest, TextsCollectForTheInteraction) {
    static std::vector<std::pair<uint32_t, std::u16string>> opened;
    opened.clear();
    FrameId frame = FrameCreate(
        world.ui.RootId(), 0, 0,
        [](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId != UI_MSG_NPC_INTERACT_OPEN) return 0;
            const GadgetCliInteract* open = (const GadgetCliInteract*)data;
            opened.push_back({open->value, open->text ? open->text : u"(null)"});
            return 0;
        },
        0, nullptr);
    FrameRegisterMsg(frame, UI_MSG_NPC_INTERACT_OPEN);
    const std::u16string text = TextConcatId(TextEncodeId(500), 501);
    Msg(266, {}).Text(text.substr(0, 1), 122).To(CharMsgGadgetText);
    Msg(266, {}).Text(text.substr(1), 122).To(CharMsgGadgetText);
    Msg(267, {5}).To(CharMsgGadgetInteract);
    Msg(267, {5}).To(CharMsgGadgetInteract);
    Msg(266, {}).Text(u"", 122).To(CharMsgGadgetText);
    Msg(267, {6}).To(CharMsgGadgetInteract);
    // A text the window could not decode opens the interaction without it, with one line.
    CLogCapture log;
    Msg(266, {}).Text(u"ab", 122).To(CharMsgGadgetText);
    Msg(267, {7}).To(CharMsgGadgetInteract);
    EXPECT_EQ(opened, (std::vector<std::pair<uint32_t, std::u16string>>{
                          {5, text}, {5, u"(null)"}, {6, u"(null)"}, {7, u"(null)"}}));
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{
                               u"2:Gadget: message 267: text that is not a coded string, length 2 refused"}));
}

TEST_F(GadgetTest, PropMessages) {
    PropSeams seams;
    MapModulesSetAllForTest(&seams);
    CMap map = {};
    PropSet(PROP_SLOT_MAP, &map);
    CallLogClear();
    Msg(269, {12, 13, 3}).To(CharMsgGadgetPropAnimation);
    Msg(269, {12, 1, 2}).To(CharMsgGadgetPropAnimation);
    Msg(269, {12, 26, 1}).To(CharMsgGadgetPropAnimation); // no key
    EXPECT_EQ(seams.sequences, (std::vector<std::vector<uint32_t>>{{12, 0x6EBF21C4, 7}, {12, 0x35E6AE29, 4}}));
    Msg(272, {8, 1, 5}).To(CharMsgGadgetPropBlockers);
    Msg(270, {8, 0}).To(CharMsgGadgetPropColor);
    Msg(271, {8, 0}).To(CharMsgGadgetPropTeam);
    EXPECT_EQ(CallLines(), (std::vector<std::string>{"PathSetMapDisabled 800 1", "StSetState 8 2",
                                                     "PathSetMapDisabled 802 0", "StSetState 8 1", "PrSetTexture 8 1",
                                                     "PrSetTexture 8 2", "PrSetVariant 8 0 none"}));
    PropSet(PROP_SLOT_MAP, nullptr);
    MapModulesSetAllForTest(nullptr);
    // Without a map an animation has no prop to play on.
    Msg(269, {12, 13, 3}).To(CharMsgGadgetPropAnimation);
    EXPECT_EQ(seams.sequences.size(), 2u);
}

// The views read the type's hidden word as the gadget's flags (bit 0 alone hides it) and its name as the client
// gives it: a gadget made through the client is selectable by flag 0x2 and carries its name plate. (Models need an
// interactive context, which these tests lack: the types here have no model file.)
TEST_F(GadgetTest, TheViewsReadTheTypesFlagsAndTheName) {
    Type(5, 0, 0x2, 150, u"Chest");
    Type(6, 0, 0, 100, u"");
    Type(7, 0, 0x3, 100, u"Hidden");
    world.AddAgent(20, VD_AGENTDEF_GADGET, 5);
    world.AddAgent(21, VD_AGENTDEF_GADGET, 6);
    world.AddAgent(22, VD_AGENTDEF_GADGET, 7);
    EXPECT_FALSE(IAgentView::ManagerFindGadget(22));
    IAgentView::CAgentView* chest = IAgentView::ManagerFindGadget(20);
    IAgentView::CAgentView* plain = IAgentView::ManagerFindGadget(21);
    ASSERT_TRUE(chest && plain);
    EXPECT_EQ(AvGadgetGetKind(20), 0x2u);
    float penalty;
    EXPECT_TRUE(chest->MatchFilter(AV_TYPE_GADGET, &penalty));
    EXPECT_FALSE(plain->MatchFilter(AV_TYPE_GADGET, &penalty));
    Msg(274, {20}).Text(u"Old chest", 32).To(CharMsgGadgetName);
    IAgentView::MarkerRecord marker;
    chest->GetMarkerInfo(&marker, nullptr);
    ASSERT_TRUE(marker.text);
    EXPECT_EQ(std::u16string(marker.text), std::u16string(TextEncode(8, 7u, u"Old chest", 0u)));
    plain->GetMarkerInfo(&marker, nullptr);
    EXPECT_FALSE(marker.text);
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{});
}

} // namespace GadgetCliTest
