// The texts over agents in the in-game view on a map: the projection through a known camera (identity view, a
// projection whose depth is the point's z), the boxes and the two placement sets, name plates and party markers,
// speech bubbles, rising texts and the floater splines. Agents are the agent engine's on the test kit, with plain
// views a test places (which the compass cannot read: tests that place agents run no frames).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AgentView/AgentViewLocal.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Pref/Pref.h"
#include "Ui/Game/AgentText/AtLocal.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/View/GmView.h"

namespace agent_text_test {

constexpr unsigned OTHER_DEF = 2;

class TestView : public IAgentView::CAgentView {
public:
    explicit TestView(AgentId agent) : CAgentView(agent, 0x100) {} // of no kind the queries know
    bool AppendModels(bool, float, TArray<HGrModel>*) override { return false; }
};

// A text of a fixed size over its agent, in the avoid set or (edge) the edge set.
struct Box {
    AgentId agent;
    float width, height;
    bool edge;
};
unsigned BoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const Box& box = *(const Box*)*(const uintptr_t*)data;
        CAtPlaced* text = box.edge ? (CAtPlaced*)new CAtBaseEdge(hdr->frameId) : new CAtAvoid(hdr->frameId);
        text->m_agent = box.agent;
        FrameSetUserData(hdr->frameId, (uintptr_t)(new Box(box)));
        *hdr->param = text;
        return 0;
    }
    case FRAME_MSG_DESTROY:
        delete (Box*)FrameGetUserData(hdr->frameId);
        delete AtGet<CAtBase>(hdr);
        return 0;
    case FRAME_MSG_MEASURE: {
        const Box& box = *(const Box*)FrameGetUserData(hdr->frameId);
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = box.width;
        measure.size[1] = box.height;
        return 1;
    }
    }
    return AtBaseProc(hdr, data, result);
}

class AgentTextTest : public GmTestWorld {
protected:
    explicit AgentTextTest(std::map<TextStringId, std::u16string> texts = {})
        : GmTestWorld(RECORDER, GM_TEST_FORMS, std::move(texts)) {}
    void SetUp() override {
        ASSERT_TRUE(EnterMap());
        Inside([&] {
            m_kit.emplace(PropContextGet());
            m_size = GmViewGetSize();
        });
    }
    void TearDown() override {
        Inside([&] { m_kit.reset(); });
    }

    // An agent whose anchor on the ground (2 below its feet) projects to the normalised point at depth d.
    void Agent(AgentId agent, float nx, float ny, float d = 1000, float height = 100) {
        ASSERT_TRUE(m_kit->Create(AgTestKit::Standing(agent, OTHER_DEF, 100, 100)));
        m_kit->Deliver();
        Place(agent, nx, ny, d, height);
    }
    static void Place(AgentId agent, float nx, float ny, float d = 1000, float height = 100) {
        IAgentView::CAgentView* view = IAgentView::ManagerFindAgent(agent);
        if (!view) {
            view = new TestView(agent);
            IAgentView::ManagerAddView(view);
        }
        view->m_position = {nx * d, ny * d, d - 2};
        view->m_size[1][1] = height;
    }
    // One placement pass through the known camera.
    static void Pass() {
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        AtUpdate();
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    // Child codes of no range the view knows.
    FrameId MakeBox(unsigned n, const Box& box) {
        return FrameCreate(m_view, 0, 0x6000000 + n, BoxProc, (uintptr_t)&box, nullptr);
    }
    static const CAtPlaced& Text(FrameId frame) { return *AtPlacedForTest(frame); }
    static bool Hidden(FrameId frame) { return Text(frame).m_flags & AT_FLAG_HIDDEN; }

    std::optional<AgTestKit> m_kit;
    Vec2 m_size = {0, 0};
};

// On screen is within the normalised square, its border included; an edge text behind the camera keeps to the lower
// edge, its x mirrored; a box wider than the view ends at width - 1; a text whose agent loses its view hides, stays
// in its set, and comes back in place with the view.
TEST_F(AgentTextTest, ProjectionAndBoxes) {
    Inside([&] {
        Agent(50, 1, 0);
        Agent(51, -1, -1);
        Agent(52, 1.01f, 0);
        const FrameId border = MakeBox(10, {50, 20, 10, false}), corner = MakeBox(11, {51, 20, 10, false});
        const FrameId beyond = MakeBox(12, {52, 20, 10, false});
        Pass();
        EXPECT_FALSE(Hidden(border));
        EXPECT_FALSE(Hidden(corner));
        EXPECT_TRUE(Hidden(beyond));
        EXPECT_FLOAT_EQ(Text(border).m_anchor.x, m_size.x);
        EXPECT_FLOAT_EQ(Text(border).m_box.x1, m_size.x - 1); // moved back inside
        EXPECT_FLOAT_EQ(Text(corner).m_box.x0, 1);
        EXPECT_FLOAT_EQ(Text(corner).m_box.y0, -6.5f); // an ordinary text is not clamped vertically

        Agent(53, 0.3f, 0.1f, -100);
        const FrameId behind = MakeBox(13, {53, 20, 10, true});
        const FrameId wide = MakeBox(14, {50, m_size.x + 100, 10, false});
        Pass();
        EXPECT_FALSE(Hidden(behind));
        EXPECT_FLOAT_EQ(Text(behind).m_anchor.x, (1 - 0.3f) / 2 * m_size.x); // x / d would be 0.3
        EXPECT_FLOAT_EQ(Text(behind).m_anchor.y, 0);
        EXPECT_FLOAT_EQ(Text(behind).m_box.y0, 1);
        EXPECT_FLOAT_EQ(Text(wide).m_box.x1, m_size.x - 1);
        EXPECT_LT(Text(wide).m_box.x0, 1);

        IAgentView::CAgentView* view = IAgentView::ManagerFindAgent(50);
        IAgentView::ManagerRemoveView(view); // deletes it
        Pass();
        EXPECT_TRUE(Hidden(border));
        EXPECT_FALSE(FrameIsShown(border));
        Place(50, 0, 0);
        Pass();
        EXPECT_FALSE(Hidden(border));
        EXPECT_TRUE(FrameIsShown(border));
        EXPECT_FLOAT_EQ(Text(border).m_anchor.x, m_size.x / 2);
    });
}

// Texts at one point stack into a column, each pushed up by exactly the height of the box below; touching boxes
// stay; a text whose agent leaves the screen lets the one above drop back; the edge set is placed apart.
TEST_F(AgentTextTest, PlacementSets) {
    Inside([&] {
        Agent(60, 0, 0);
        Agent(61, 0.5f, 0);
        const FrameId a = MakeBox(10, {60, 40, 17, false}), b = MakeBox(11, {60, 40, 7, false});
        const FrameId c = MakeBox(12, {60, 40, 7, false});
        Pass();
        const float base = m_size.y / 2;
        EXPECT_FLOAT_EQ(Text(a).m_box.y0, base - 10);
        EXPECT_FLOAT_EQ(Text(b).m_box.y0, Text(a).m_box.y1);
        EXPECT_FLOAT_EQ(Text(c).m_box.y0, Text(b).m_box.y1);
        EXPECT_FLOAT_EQ(Text(c).m_box.y0 - Text(b).m_box.y0, 10);

        // A box on the same row whose left edge is the other's right edge does not move.
        const float right = Text(a).m_box.x1;
        Agent(62, (right + 20 + 1.5f) / m_size.x * 2 - 1, 0);
        const FrameId beside = MakeBox(13, {62, 40, 17, false});
        Pass();
        EXPECT_FLOAT_EQ(Text(beside).m_box.x0, right);
        EXPECT_FLOAT_EQ(Text(beside).m_box.y0, base - 10);

        Agent(63, 0.5f, 0);
        const FrameId low = MakeBox(14, {63, 40, 17, false}), high = MakeBox(15, {61, 40, 7, false});
        Pass();
        EXPECT_FLOAT_EQ(Text(high).m_box.y0, Text(low).m_box.y1);
        Place(63, 5, 0);
        Pass();
        EXPECT_TRUE(Hidden(low));
        EXPECT_FLOAT_EQ(Text(high).m_box.y0, base - 5); // dropped back onto its own place
        EXPECT_TRUE(FrameIsShown(high));

        const FrameId image = MakeBox(16, {60, 40, 17, true});
        Pass();
        EXPECT_FLOAT_EQ(Text(image).m_box.y0, Text(a).m_box.y0); // over the avoid set's text, not pushed
    });
}

// The stacking gives the place of the plain rule, bit for bit: each box, again and again, pushed onto the nearest box
// before it that it overlaps, its place reckoned from where it started. Random boxes, many at a few points (columns
// of pushes), some on fractional coordinates whose sums round, some of no height, some far wider than the others,
// against that rule written out.
TEST(AgentTextStack, PlacesAreThoseOfThePlainRule) {
    auto overlap = [](const MathRect& a, const MathRect& b) {
        return std::min(a.x1, b.x1) > std::max(a.x0, b.x0) && std::min(a.y1, b.y1) > std::max(a.y0, b.y0);
    };
    std::mt19937 random(5);
    for (unsigned round = 0; round < 200; ++round) {
        std::vector<AtStackBox> items;
        const unsigned points = 1 + random() % 6;
        for (unsigned n = random() % 60; n--;) {
            const unsigned point = random() % points;
            const float x = (float)(point * 37 % 300) + (round % 2 ? (float)(random() % 1000) / 997.0f : 0);
            const float y = (float)(point * 53 % 400) - 200 + (float)(random() % 100) / 7.0f;
            // A third of the rounds: slivers among a few boxes wide enough to cross many columns.
            const float w = round % 3 == 2 ? (random() % 30 ? 1 + (float)(random() % 2) : 900 + (float)(random() % 300))
                                           : 20 + (float)(random() % 60);
            const float h = random() % 9 ? 5 + (float)(random() % 30) / 3.0f : 0;
            items.push_back({{x, y, x + w, y + h}, y + 0.25f});
        }
        std::vector<AtStackBox> expected = items;
        for (size_t i = 1; i < expected.size(); ++i) {
            const AtStackBox start = expected[i];
            for (size_t below = i; below-- > 0;) {
                if (!overlap(expected[below].box, expected[i].box)) continue;
                const float top = expected[below].box.y1;
                expected[i].box.y0 = top;
                expected[i].box.y1 = start.box.y1 + (top - start.box.y0);
                expected[i].positionY = start.positionY + (top - start.box.y0);
                below = i;
            }
        }
        AtStackBoxes(items.data(), (unsigned)items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            ASSERT_EQ(std::memcmp(&items[i], &expected[i], sizeof(AtStackBox)), 0) << "round " << round << " box " << i;
        }
    }
}

AvMarkerMsg Marker(AgentId agent, int32_t layer, const char16_t* description) {
    return {agent, 1, 1, TextEncodeId(5), layer, 0xffffffff, 0, 0, description, 0xff808080, 0};
}

// A plate without a description has the plain background; an update that adds one shows the description line (the
// bordered panel). Layer -2 and above take the darker background. Flag preference 60 makes every plate opaque at
// once, and cleared each fades to its distance again.
TEST_F(AgentTextTest, NamePlates) {
    Inside([&] {
        Agent(70, 0, 0, 20000);
        Agent(71, 0.2f, 0, 20000);
        const AvMarkerMsg plain = Marker(70, -3, nullptr);
        FrameBroadcastMsg(UI_MSG_AGENT_MARKER_ADD, &plain, nullptr);
        const AvMarkerMsg dark = Marker(71, -2, TextEncodeId(6));
        FrameBroadcastMsg(UI_MSG_AGENT_MARKER_ADD, &dark, nullptr);
        const FrameId first = FrameGetChild(m_view, GM_VIEW_RANGE_MARKERS + 70);
        const FrameId second = FrameGetChild(m_view, GM_VIEW_RANGE_MARKERS + 71);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(Text(first).m_flags & (AT_FLAG_BACKGROUND | AT_FLAG_BACKGROUND_DARK | AT_FLAG_SELECTABLE),
                  AT_FLAG_BACKGROUND | AT_FLAG_SELECTABLE);
        EXPECT_TRUE(Text(second).m_flags & AT_FLAG_BACKGROUND_DARK);
        EXPECT_FALSE(FrameIsShown(FrameGetChild(first, 1)));
        EXPECT_TRUE(FrameIsShown(FrameGetChild(second, 1)));
        EXPECT_FALSE(FrameIsShown(first)); // until its first pass
        Pass();
        EXPECT_TRUE(FrameIsShown(first));

        const AvMarkerMsg described = Marker(70, -3, TextEncodeId(7));
        FrameBroadcastMsg(UI_MSG_AGENT_MARKER_UPDATE, &described, nullptr);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(first, 1)));

        EXPECT_FLOAT_EQ(FrameGetOpacity(first), 0.55f);
        PrefSetFlag(PREF_FLAG_TARGET_TAG_DISTANCE_FADE_DISABLE, 1);
        EXPECT_FLOAT_EQ(FrameGetOpacity(first), 1);
        EXPECT_FLOAT_EQ(FrameGetOpacity(second), 1);
        PrefSetFlag(PREF_FLAG_TARGET_TAG_DISTANCE_FADE_DISABLE, 0);
        EXPECT_FLOAT_EQ(FrameGetOpacity(first), 0.55f);
        EXPECT_FLOAT_EQ(FrameGetOpacity(second), 0.55f);
    });
}

// A group of one shows the player's name label, of more the count and the group icon.
TEST_F(AgentTextTest, PartyMarkers) {
    Inside([&] {
        for (uint32_t count : {1u, 3u}) {
            const AtPartyCreate party = {7, count, count > 1 ? 0xff00ffffu : 0xffffffffu};
            const FrameId marker =
                FrameCreate(m_view, 0, GM_VIEW_RANGE_PARTY_ICONS + count, AtPartyProc, (uintptr_t)&party, nullptr);
            EXPECT_EQ(FrameGetChild(marker, 5) != 0, count == 1) << count;
            EXPECT_EQ(FrameGetChild(marker, 4) != 0, count > 1) << count;
            EXPECT_EQ(FrameGetChild(marker, 6) != 0, count > 1) << count;
            EXPECT_TRUE(Text(marker).m_flags & AT_FLAG_ANCHOR_HEAD);
        }
    });
}

// Link codes leave their labels, paragraph tags go, and a "[" or "<" that starts no group or tag ends that step's
// scan; a shortened line over 31 characters keeps 28 and "...".
TEST(AgentTextClean, BubbleTexts) {
    const struct {
        const char16_t *text, *shown;
        bool shorten;
    } cases[] = {
        {u"[Sword;12345] ok", u"[Sword] ok", false},
        {u"[a;1] and [b;22]", u"[a] and [b]", false},
        {u"[;1] x [b;2]", u"[;1] x [b;2]", false},
        {u"[a;1] [open", u"[a] [open", false},
        {u"a<p>b<p>c", u"abc", false},
        {u"x < y<p>", u"x < y<p>", false},
        {u"a<p>b<i>c<p>", u"ab<i>c<p>", false},
        {u"0123456789012345678901234567890123456789", u"0123456789012345678901234567...", true},
        {u"0123456789012345678901234567890", u"0123456789012345678901234567890", true},
    };
    for (const auto& c : cases) {
        TArray<char16_t> text;
        AtAppend(&text, c.text, StrLen(c.text) + 1);
        AtMonologClean(&text, 0, c.shorten);
        EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(c.shown));
        EXPECT_EQ(text.Count(), StrLen(text.Ptr()) + 1);
    }
}

// The tail sits under the anchor, never closer than 4 to a corner.
TEST(AgentTextClean, BubbleTail) {
    EXPECT_FLOAT_EQ(AtMonologTailX(0, 100, 100), 4);
    EXPECT_FLOAT_EQ(AtMonologTailX(-30, 100, 100), 4);
    EXPECT_FLOAT_EQ(AtMonologTailX(50, 100, 100), 46);
    EXPECT_FLOAT_EQ(AtMonologTailX(100, 100, 100), 88);
}

// A bubble given 3000 ms starts fading after 3 s, whatever its text.
TEST_F(AgentTextTest, SpeechBubbles) {
    Inside([&] {
        const CharSpeechBubble speech = {80, TextEncodeId(5), {3000, 0}};
        FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &speech, nullptr);
        const FrameId bubble = FrameGetChild(m_view, GM_VIEW_RANGE_SPEECH + 80);
        FrameRunTimers(2.9f);
        FrameContentUpdate(0.5f);
        EXPECT_FLOAT_EQ(FrameGetOpacity(bubble), 1);
        FrameRunTimers(0.2f);
        FrameContentUpdate(0.5f);
        EXPECT_LT(FrameGetOpacity(bubble), 1);
    });
}

constexpr TextStringId TEXT_SWEAR = 61320, TEXT_LONG = 61321;

class AgentTextBubbleTest : public AgentTextTest {
protected:
    AgentTextBubbleTest() : AgentTextTest({{TEXT_SWEAR, u"oh prick it"}, {TEXT_LONG, std::u16string(1500, u'x')}}) {}
    // The bubble of the agent saying the text, once its text is decoded.
    FrameId Say(AgentId agent, TextStringId text) {
        FrameId bubble = 0;
        Inside([&] {
            const CharSpeechBubble speech = {agent, TextEncodeId(text), {0, 0}};
            FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &speech, nullptr);
            bubble = FrameGetChild(m_view, GM_VIEW_RANGE_SPEECH + agent);
        });
        for (unsigned i = 0; i < 20 && Shown(bubble).empty(); ++i)
            Step();
        return bubble;
    }
    std::u16string Shown(FrameId bubble) {
        std::u16string shown;
        Inside([&] {
            if (const char16_t* text = AtMonologTextForTest(bubble)) shown = text;
        });
        return shown;
    }
};

// A new chat filter level filters the bubble again from the text as it was said: a word censored at the strict level
// comes back with the filter off.
TEST_F(AgentTextBubbleTest, NewFilterLevelFiltersTheSaidText) {
    auto level = [&](unsigned chosen) {
        Inside([&] {
            PrefSetChatFilter(chosen);
            FrameBroadcastMsg(UI_MSG_CHAT_FILTER_CHANGED, nullptr, nullptr);
        });
    };
    level(2);
    const FrameId bubble = Say(80, TEXT_SWEAR);
    EXPECT_EQ(Shown(bubble), u"oh ----- it");
    level(0);
    EXPECT_EQ(Shown(bubble), u"oh prick it");
    level(1); // the default lets it through too
    EXPECT_EQ(Shown(bubble), u"oh prick it");
    level(2);
    EXPECT_EQ(Shown(bubble), u"oh ----- it");
}

// A said text of 1,500 characters is cut to 1,024 before it is laid out, with one log line.
TEST_F(AgentTextBubbleTest, LongSpeechIsCut) {
    const FrameId bubble = Say(81, TEXT_LONG);
    EXPECT_EQ(Shown(bubble), std::u16string(1024, u'x'));
    size_t logged = 0;
    for (const std::string& line : LogLines())
        logged += line.find("AtMonolog: speech of 1500 characters cut to 1024") != std::string::npos;
    EXPECT_EQ(logged, 1u);
}

AvFloaterMsg Floater(AgentId agent, uint32_t motion) {
    return {agent, 0, TextEncodeId(5), 0xffffffff, 0, motion};
}

// Row 0 is at alpha 102 at p = 0.02 and lives 1.25 s, row 1 lives 2 s; three made at once alternate sides, the
// first, overlapping nothing, stays put; one off screen still rises and dies on time.
TEST_F(AgentTextTest, RisingTexts) {
    Inside([&] {
        Agent(90, 0, 0);
        Agent(91, 3, 0);
        Pass();
        const unsigned code = GM_VIEW_RANGE_FLOATERS + 90;
        const AvFloaterMsg fast = Floater(90, 1), slow = Floater(90, 0), off = Floater(91, 1);
        FrameId made[3];
        for (FrameId& frame : made) {
            FrameBroadcastMsg(UI_MSG_AGENT_FLOATER, &fast, nullptr);
            frame = AtFloatHead()->m_frame;
        }
        EXPECT_FLOAT_EQ(AtFloatForTest(made[0])->m_offset.x, 0);
        const float second = AtFloatForTest(made[1])->m_offset.x, third = AtFloatForTest(made[2])->m_offset.x;
        EXPECT_NE(second, 0);
        EXPECT_LT(second * third, 0);
        for (FrameId frame : made)
            FrameDestroy(frame);
        EXPECT_FALSE(FrameGetChild(m_view, code));

        FrameBroadcastMsg(UI_MSG_AGENT_FLOATER, &fast, nullptr);
        CAtFloat* row0 = AtFloatHead();
        const FrameId row0Frame = row0->m_frame;
        FrameBroadcastMsg(UI_MSG_AGENT_FLOATER, &slow, nullptr);
        const FrameId row1Frame = AtFloatHead()->m_frame;
        FrameBroadcastMsg(UI_MSG_AGENT_FLOATER, &off, nullptr);
        const FrameId offFrame = AtFloatHead()->m_frame;
        for (unsigned i = 0; i < 50; ++i) {
            for (FrameId frame : {row0Frame, row1Frame, offFrame})
                AtFloatForTest(frame)->OnTick(0.025f);
            if (!i) {
                EXPECT_EQ(row0->m_color >> 24, 102u);
            }
        }
        EXPECT_TRUE(AtFloatForTest(row0Frame)); // 1.25 s
        EXPECT_TRUE(AtFloatForTest(offFrame)->m_flags & AT_FLAG_HIDDEN);
        for (FrameId frame : {row0Frame, offFrame})
            AtFloatForTest(frame)->OnTick(0.01f);
        EXPECT_FALSE(FrameIsValid(row0Frame));
        EXPECT_FALSE(FrameIsValid(offFrame));
        AtFloatForTest(row1Frame)->OnTick(2 - 1.25f);
        EXPECT_TRUE(FrameIsValid(row1Frame));
        AtFloatForTest(row1Frame)->OnTick(0.01f);
        EXPECT_FALSE(FrameIsValid(row1Frame));
    });
}

// Each floater remove message takes every rising text of its agent, whatever its kind, and leaves another agent's
// and the agent's bubble; the bubble's own message takes that. An agent id out of range is logged and dropped.
TEST_F(AgentTextTest, RemoveMessagesTakeAnAgentsTexts) {
    constexpr AgentId FAR = 1u << 24;
    const unsigned mine = GM_VIEW_RANGE_FLOATERS + 90, other = GM_VIEW_RANGE_FLOATERS + 91,
                   bubble = GM_VIEW_RANGE_SPEECH + 90;
    unsigned dropped = 0;
    auto countDropped = [&] {
        unsigned count = 0;
        for (const std::string& line : LogLines())
            count += line.find("with agent 16777216 dropped") != std::string::npos;
        return count;
    };
    Inside([&] {
        Agent(90, 0, 0);
        Agent(91, 3, 0);
        Pass();
    });
    for (unsigned msgId :
         {UI_MSG_AGENT_FLOATER_REMOVE, UI_MSG_AGENT_FLOAT_NUMBER_REMOVE, UI_MSG_AGENT_FLOAT_TEXT_REMOVE}) {
        Inside([&] {
            const AvFloaterMsg floater = Floater(90, 1), others = Floater(91, 1);
            const AvFloatNumberMsg number = {90, 0, nullptr, {0, 0, 0, 0, 0, 0, 7}};
            const CharSpeechBubble speech = {90, TextEncodeId(5), {0, 0}};
            FrameBroadcastMsg(UI_MSG_AGENT_FLOATER, &floater, nullptr);
            FrameBroadcastMsg(UI_MSG_AGENT_FLOAT_NUMBER, &number, nullptr);
            FrameBroadcastMsg(UI_MSG_AGENT_FLOATER, &others, nullptr);
            FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &speech, nullptr);
            ASSERT_TRUE(FrameGetChild(m_view, mine));
            ASSERT_TRUE(FrameGetChild(m_view, bubble));

            FrameBroadcastMsg(msgId, (void*)(uintptr_t)90, nullptr);
            EXPECT_FALSE(FrameGetChild(m_view, mine)) << std::hex << msgId;
            EXPECT_TRUE(FrameGetChild(m_view, other)) << std::hex << msgId;
            EXPECT_TRUE(FrameGetChild(m_view, bubble)) << std::hex << msgId;
            FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE_REMOVE, (void*)(uintptr_t)90, nullptr);
            EXPECT_FALSE(FrameGetChild(m_view, bubble));
            GmViewDestroyAllChildren(m_view, other);
            dropped = countDropped();
            FrameBroadcastMsg(msgId, (void*)(uintptr_t)FAR, nullptr);
            FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE_REMOVE, (void*)(uintptr_t)FAR, nullptr);
        });
        EXPECT_EQ(countDropped(), dropped + 2) << std::hex << msgId;
    }
}

// The floater splines' curves at known times, before the clamps.
TEST(AgentTextClean, FloaterSplines) {
    EXPECT_NEAR(AtFloaterCurve(1, AT_CURVE_SCALE, 0.1f), 1.2237f, 1e-4);
    EXPECT_NEAR(AtFloaterCurve(0, AT_CURVE_OPACITY, 0.625f), 1.0785f, 1e-4);
    EXPECT_NEAR(AtFloaterCurve(1, AT_CURVE_RISE, 0.625f), 96.05f, 1e-2);
    EXPECT_FLOAT_EQ(AtFloaterCurve(0, AT_CURVE_OPACITY, 0), 0.001f);
    EXPECT_FLOAT_EQ(AtFloaterCurve(2, AT_CURVE_RISE, 1), 22.102146f);
}

} // namespace agent_text_test

namespace agent_text_test {

// A number's glyphs: 0 is one glyph on spline 1, -5 two, 12345 six (plus and five digits) on spline 0, 123456 its
// lowest five digits, and the lowest 32-bit value the minus and five digits, its magnitude taken in 64 bits.
TEST_F(AgentTextTest, FloatingNumbers) {
    Inside([&] {
        Agent(95, 0, 0);
        Pass();
        const struct {
            int32_t value;
            float width;
            unsigned spline;
        } cases[] = {{0, 16, 1}, {-5, 32, 1}, {12345, 96, 0}, {123456, 96, 0}, {INT32_MIN, 96, 1}};
        for (const auto& c : cases) {
            const AvFloatNumberMsg number = {95, 0, nullptr, {0, 0, 0, 0, 0, 0, (uint32_t)c.value}};
            FrameBroadcastMsg(UI_MSG_AGENT_FLOAT_NUMBER, &number, nullptr);
            const CAtModelFloat* floater = dynamic_cast<const CAtModelFloat*>(AtFloatHead());
            ASSERT_TRUE(floater);
            EXPECT_FLOAT_EQ(floater->m_width, c.width) << c.value;
            EXPECT_FLOAT_EQ(floater->m_height, 52) << c.value;
            EXPECT_EQ(floater->m_spline, c.spline) << c.value;
            EXPECT_GE(floater->m_baseScale, 0.5f);
            FrameDestroy(floater->m_frame);
        }
    });
}

} // namespace agent_text_test

namespace agent_text_test {

// An agent id outside the child codes' range is dropped with one log line, whatever text it asks for.
TEST_F(AgentTextTest, AgentIdsOutOfRange) {
    constexpr AgentId FAR = 1u << 24;
    auto dropped = [&] {
        unsigned count = 0;
        for (const std::string& line : LogLines())
            count += line.find("with agent 16777216 dropped") != std::string::npos;
        return count;
    };
    for (unsigned msgId : {UI_MSG_AGENT_MARKER_ADD, UI_MSG_AGENT_MARKER_UPDATE, UI_MSG_AGENT_FLOATER,
                           UI_MSG_AGENT_FLOAT_NUMBER, UI_MSG_AGENT_FLOAT_TEXT}) {
        const unsigned before = dropped();
        Inside([&] {
            const AvMarkerMsg marker = Marker(FAR, -3, nullptr);
            const AvFloaterMsg floater = Floater(FAR, 1);
            const AvFloatNumberMsg number = {FAR, 0, TextEncodeId(5), {0, 0, 0, 0, 0, 0, 7}};
            const bool plate = msgId == UI_MSG_AGENT_MARKER_ADD || msgId == UI_MSG_AGENT_MARKER_UPDATE;
            const void* payload = plate                           ? (const void*)&marker
                                  : msgId == UI_MSG_AGENT_FLOATER ? (const void*)&floater
                                                                  : (const void*)&number;
            FrameBroadcastMsg(msgId, payload, nullptr);
            EXPECT_FALSE(AtFloatHead());
        });
        EXPECT_EQ(dropped(), before + 1) << std::hex << msgId;
    }
}

} // namespace agent_text_test
