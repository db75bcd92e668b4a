// The effect list on the window probe, with the controlled character's buffs, morale, counter and mission progress
// sent by the game server through the real connection: sort groups, shared icons, the corner layout and measure,
// time left and blinking, the indicators, the floater's tracks, the upkeep list and hostile values.
#include "Ui/Game/Hud/GmEffect.h"

#include <bit>
#include <cmath>

#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmDmgMonitor.h"
#include "Ui/Game/View/GmAgentSelection.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_effect_test {

using Codes = std::vector<unsigned>;

constexpr AgentId PLAYER_AGENT = 12, OTHER_AGENT = 40;
constexpr unsigned LIST = 77;
// Skills of the fixture by sort group: type 8 (group 4), two of type 7 (group 13), type 0 (no group).
constexpr SkillId SKILL_GROUP_4 = 3, SKILL_GROUP_13 = 1, SKILL_GROUP_13_B = 2, SKILL_UNKNOWN_TYPE = 34;
constexpr SkillId SKILL_MISSION = 1912;
constexpr uint32_t MISSION_OF_TYPE_5 = 10;

using Point = std::pair<float, float>;
Point P(Vec2 v) {
    return {v.x, v.y};
}

unsigned SkillCode(SkillId skill) {
    return CTL_EFFECT_SKILL_FIRST + skill;
}

class GmEffectTest : public WindowProbe {
protected:
    GmEffectTest() { UsePrefs(); }
    ~GmEffectTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }

    static PeerStep Buff(SkillId skill, uint32_t buffId, uint32_t value = 0, AgentId agent = PLAYER_AGENT) {
        return PeerSend(64, PeerWords({agent, OTHER_AGENT, skill, value, buffId}));
    }
    static PeerStep Timed(SkillId skill, uint32_t buffId, float seconds) {
        return PeerSend(65, PeerWords({PLAYER_AGENT, skill, 0, buffId, std::bit_cast<uint32_t>(seconds)}));
    }
    static PeerStep Removed(uint32_t buffId) { return PeerSend(67, PeerWords({PLAYER_AGENT, buffId})); }
    static PeerStep Maintained(uint32_t buffId, SkillId skill) {
        return PeerSend(62, PeerWords({PLAYER_AGENT, OTHER_AGENT, skill, 0, buffId}));
    }
    static PeerStep Morale(uint32_t value) { return PeerSend(155, PeerWords({PLAYER_AGENT, value})); }
    static PeerStep Counter(uint32_t value) { return PeerSend(146, PeerWords({PLAYER_AGENT, value})); }
    static PeerStep Progress(uint32_t done, uint32_t remaining) { return PeerSend(251, PeerWords({done, remaining})); }

    std::vector<PeerStep> World(std::vector<PeerStep> more) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }

    // A list of the style at a rectangle of the screen, showing the controlled character.
    FrameId List(unsigned style, Vec2 position, Vec2 size) {
        FrameId list = 0;
        Inside([&] {
            list = FrameCreate(m_owner, style, LIST, GmEffectListProc, 0, nullptr);
            FrameSetRect(list, position, size);
            FrameSendMsg(list, GM_EFFECT_MSG_SET_AGENT, (void*)(uintptr_t)PLAYER_AGENT, nullptr);
        });
        Step();
        Step();
        return list;
    }
    Codes Children(FrameId list) {
        Codes codes;
        Inside([&] {
            TArray<FrameId> children;
            FrameGetChildren(list, &children);
            for (unsigned i = 0; i < children.Count(); ++i)
                codes.push_back(FrameGetChildCode(children[i]));
        });
        return codes;
    }
    Vec2 Measure(FrameId list, Vec2 room) {
        float size[2] = {};
        FrameMsgMeasure measure = {room.x, room.y, size};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(list), FRAME_MSG_MEASURE, &measure, nullptr); });
        return {size[0], size[1]};
    }
    void Elapse(FrameId frame, float seconds) {
        const FrameMsgUpdate update = {seconds, seconds};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_UPDATE, (void*)&update, nullptr); });
    }
    float Opacity(FrameId frame) {
        float opacity = 0;
        Inside([&] { opacity = FrameGetOpacity(frame); });
        return opacity;
    }
    GmEffectFloaterState Floater(FrameId floater) {
        return Ask<GmEffectFloaterState>(floater, GM_EFFECT_FLOATER_MSG_GET_STATE);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Children keep the order of their sort groups, a later one last in its group; the mission's skill makes the
// mission indicator and no icon; a second buff of a skill shares its icon, which moves behind the last of its group
// and plays its arrival again. A lower-left list lays one row out from the left past its edge.
TEST_F(GmEffectTest, GroupsOrderAndLayout) {
    ASSERT_TRUE(m_world.Start({{World({Buff(SKILL_GROUP_13, 11, 5), Buff(SKILL_GROUP_4, 12), Buff(SKILL_GROUP_13_B, 13),
                                       Buff(SKILL_MISSION, 14)}),
                                {}},
                               {{Buff(SKILL_GROUP_13, 15, 103)}, {}},
                               {{Removed(13)}, {}}}))
        << m_world.Error();
    FrameId list = List(0, {0, 0}, {104, 52});
    const unsigned a = SkillCode(SKILL_GROUP_13), b = SkillCode(SKILL_GROUP_13_B), four = SkillCode(SKILL_GROUP_4);
    EXPECT_EQ(Children(list), (Codes{CTL_EFFECT_MISSION, four, a, b}));
    // Without a mission of type 5 or 6 the mission counts as done.
    FrameId missionImage = Child(Child(list, CTL_EFFECT_MISSION).id, 1).id;
    Inside([&] { EXPECT_EQ(CtlImageListGetIndex(missionImage), 1u); });
    for (unsigned i = 0; i < 4; ++i) {
        ChildState child = Child(list, Children(list)[i]);
        EXPECT_EQ(child.position.x, 52.0f * (float)i);
        EXPECT_EQ(child.position.y, 0.0f);
        EXPECT_EQ(child.size.x, 52.0f);
    }
    // The arrival animations play out.
    for (unsigned code : Children(list))
        if (FrameId floater = Child(Child(list, code).id, code == CTL_EFFECT_MISSION ? 0 : 1).id) Elapse(floater, 1);
    Step();
    EXPECT_FALSE(Child(Child(list, a).id, 1).id);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Children(list), (Codes{CTL_EFFECT_MISSION, four, b, a}));
    EXPECT_TRUE(Child(Child(list, a).id, 1).id) << "renewed effect animates";
    EXPECT_FALSE(Child(Child(list, b).id, 1).id);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Children(list), (Codes{CTL_EFFECT_MISSION, four, a}));
    EXPECT_EQ(P(Measure(list, {104, 52})), Point(156, 52));
    EXPECT_EQ(P(Measure(list, {104, 0.5f})), Point(0, 0)) << "no whole line";
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// Lists of the four corners: rows start at the corner nearest the screen's edge and wrap away from it; a tall list
// fills columns. An empty list measures nothing where more than one icon fits.
TEST_F(GmEffectTest, Corners) {
    ASSERT_TRUE(
        m_world.Start({{World({Buff(SKILL_GROUP_4, 11), Buff(SKILL_GROUP_13, 12), Buff(SKILL_GROUP_13_B, 13)}), {}}}))
        << m_world.Error();
    Vec2 screen;
    Inside([&] { screen = FrameGetScreenSize(); });
    struct Corner {
        Vec2 position, size;
        Vec2 first, second, third;
    };
    const Corner corners[] = {
        {{0, 0}, {104, 104}, {0, 0}, {52, 0}, {0, 52}},
        {{screen.x - 104, screen.y - 104}, {104, 104}, {52, 52}, {0, 52}, {52, 0}},
        {{0, screen.y - 104}, {104, 104}, {0, 52}, {52, 52}, {0, 0}},
        {{screen.x - 52, 0}, {52, 104}, {0, 0}, {0, 52}, {0, 104}},
    };
    for (const Corner& corner : corners) {
        SCOPED_TRACE(corner.position.x + corner.position.y);
        FrameId list = List(0, corner.position, corner.size);
        Codes codes = Children(list);
        ASSERT_EQ(codes.size(), 3u);
        EXPECT_EQ(P(Child(list, codes[0]).position), P(corner.first));
        EXPECT_EQ(P(Child(list, codes[1]).position), P(corner.second));
        EXPECT_EQ(P(Child(list, codes[2]).position), P(corner.third));
        Inside([&] { FrameDestroy(list); });
    }
    FrameId empty = 0;
    Inside([&] { empty = FrameCreate(m_owner, 0, LIST, GmEffectListProc, 0, nullptr); });
    EXPECT_EQ(P(Measure(empty, {208, 104})), Point(0, 0));
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// A timed effect blinks in its last seconds and stays at a quarter opacity once its time is up.
TEST_F(GmEffectTest, TimeLeft) {
    ASSERT_TRUE(m_world.Start({{World({Timed(SKILL_GROUP_4, 11, 10), Timed(SKILL_GROUP_13, 12, 1)}), {}}}))
        << m_world.Error();
    FrameId list = List(0, {0, 0}, {208, 52});
    FrameId ten = Child(list, SkillCode(SKILL_GROUP_4)).id, one = Child(list, SkillCode(SKILL_GROUP_13)).id;
    FrameId tenIcon = Child(ten, 0).id, oneIcon = Child(one, 0).id;
    Elapse(ten, 7.9f);
    EXPECT_EQ(Opacity(tenIcon), 1.0f);
    Elapse(ten, 0.2f);
    EXPECT_EQ(Opacity(tenIcon), 0.25f) << "blinks after 8 of 10 seconds";
    Elapse(one, 2);
    EXPECT_EQ(Opacity(oneIcon), 0.25f);
    Elapse(one, 2);
    EXPECT_EQ(Opacity(oneIcon), 0.25f) << "stays until the buff goes";
    EXPECT_TRUE(Child(list, SkillCode(SKILL_GROUP_13)).id);
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// Blinking starts 2 to 4 seconds before the end and quickens: each pause is an eighth of the time then left, from a
// third of a second down to a sixteenth.
TEST_F(GmEffectTest, BlinkingQuickens) {
    ASSERT_TRUE(m_world.Start(
        {{World({Timed(SKILL_GROUP_4, 11, 5), Timed(SKILL_GROUP_13, 12, 10), Timed(SKILL_GROUP_13_B, 13, 30)}), {}}}))
        << m_world.Error();
    FrameId list = List(0, {0, 0}, {208, 52});
    struct Case {
        SkillId skill;
        float seconds, firstBlink, firstPause;
    } cases[] = {{SKILL_GROUP_4, 5, 3, 0.25f}, {SKILL_GROUP_13, 10, 8, 0.25f}, {SKILL_GROUP_13_B, 30, 26, 0.333f}};
    constexpr float TICK = 1.0f / 128; // exact in binary: the sums stay exact
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        FrameId effect = Child(list, SkillCode(c.skill)).id, icon = Child(effect, 0).id;
        std::vector<float> toggles;
        float opacity = Opacity(icon);
        for (float t = TICK; t < c.seconds + 1; t += TICK) {
            Elapse(effect, TICK);
            if (Opacity(icon) != opacity) toggles.push_back(t);
            opacity = Opacity(icon);
        }
        ASSERT_GE(toggles.size(), 8u);
        // The buff's clock starts when its message is handled, which a busy machine may put a few ticks late.
        EXPECT_NEAR(toggles[0], c.firstBlink, TICK * 8);
        EXPECT_NEAR(toggles[1] - toggles[0], c.firstPause, TICK * 1.5f);
        for (size_t i = 2; i + 1 < toggles.size(); ++i)
            EXPECT_LE(toggles[i] - toggles[i - 1], toggles[i - 1] - toggles[i - 2] + TICK) << i;
        EXPECT_NEAR(toggles[toggles.size() - 2] - toggles[toggles.size() - 3], 0.0625f, TICK * 1.5f);
        EXPECT_LE(toggles.back(), c.seconds + TICK);
        EXPECT_EQ(opacity, 0.25f);
    }
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// An effect's tooltip leaves the icon towards the screen's middle: above the icons of a lower list, below those of
// an upper one, beside the icons of a tall list.
TEST_F(GmEffectTest, TooltipPlacement) {
    ASSERT_TRUE(m_world.Start({{World({Buff(SKILL_GROUP_4, 11)}), {}}})) << m_world.Error();
    Vec2 screen;
    Inside([&] { screen = FrameGetScreenSize(); });
    struct Case {
        Vec2 position, size;
        // Which edge of the tooltip meets which edge of the icon, as offsets from the icon's lower left.
        bool tipRightEdge, tipTopEdge; // else its left and bottom edges
        Vec2 at;
    } cases[] = {
        {{0, 0}, {104, 52}, true, false, {52, 52}},
        {{screen.x - 104, screen.y - 52}, {104, 52}, false, true, {0, 0}},
        {{screen.x - 52, screen.y - 104}, {52, 104}, true, false, {0, 0}},
        {{0, screen.y - 104}, {52, 104}, false, false, {52, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position.x + c.position.y * 1000);
        FrameId list = List(0, c.position, c.size);
        ChildState icon = Child(list, SkillCode(SKILL_GROUP_4));
        EXPECT_EQ(Tip(icon.id), "");
        ChildState tip = Child(0, FRAME_TIP_CHILD_CODE);
        ASSERT_TRUE(tip.id);
        Vec2 corner = {tip.position.x + (c.tipRightEdge ? tip.size.x : 0),
                       tip.position.y + (c.tipTopEdge ? tip.size.y : 0)};
        Vec2 expected = {c.position.x + icon.position.x + c.at.x, c.position.y + icon.position.y + c.at.y};
        EXPECT_EQ(P(corner), P(expected));
        MoveTo(m_owner, {500, 400});
        Inside([&] { FrameDestroy(list); });
    }
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// A double click on a maintained effect asks the server to drop it; a single click on one whose target has no view
// does nothing.
TEST_F(GmEffectTest, UpkeepClicks) {
    ASSERT_TRUE(m_world.Start({{World({Maintained(21, SKILL_GROUP_4)}), {41}}})) << m_world.Error();
    FrameId upkeep = List(GM_EFFECT_STYLE_UPKEEP, {0, 100}, {208, 52});
    FrameId maintained = Child(upkeep, CTL_EFFECT_UPKEEP_FIRST + 21).id;
    MouseMsg(maintained, FRAME_MSG_MOUSE_DOWN, {4, 4});
    MouseMsg(maintained, FRAME_MSG_MOUSE_DOWN, {4, 4}, FRAME_BUTTON_LEFT, 1);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 41u);
    ASSERT_EQ(sent[0].fields.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].word, 21u);
}

// Morale shows below or above neutral and goes at neutral; the counter the server sets arrives under its own code;
// mission progress fills the bar and shows the number done until nothing remains.
TEST_F(GmEffectTest, Indicators) {
    ASSERT_TRUE(m_world.Start({{World({PeerSend(408, PeerWords({5, MISSION_OF_TYPE_5, MISSION_MAP_GAME, 1, 0, 0})),
                                       Morale(85), Buff(SKILL_MISSION, 14), Progress(3, 7)}),
                                {}},
                               {{Morale(110), Counter(4)}, {}},
                               {{Morale(100), Counter(0), Progress(10, 0)}, {}}}))
        << m_world.Error();
    FrameId list = List(0, {0, 0}, {208, 52});
    FrameId morale = Child(list, CTL_EFFECT_MORALE).id, mission = Child(list, CTL_EFFECT_MISSION).id;
    ASSERT_TRUE(morale && mission);
    EXPECT_EQ(Children(list), (Codes{CTL_EFFECT_MISSION, CTL_EFFECT_MORALE}));
    auto moraleShows = [&](unsigned expected, const char* text) {
        unsigned index = 0;
        FrameId image = Child(morale, 1).id;
        Inside([&] { index = CtlImageListGetIndex(image); });
        EXPECT_EQ(index, expected);
        std::string shown;
        FrameId value = Child(morale, 2).id;
        Inside([&] {
            TArray<char16_t> plain;
            CtlTextGetDecodedText(value, &plain);
            for (unsigned i = 0; i + 1 < plain.Count(); ++i)
                shown += (char)plain[i];
        });
        EXPECT_EQ(shown, text);
    };
    moraleShows(1, "-15%");
    EXPECT_EQ(Tip(morale), "50503(1:85)");
    EXPECT_EQ(Tip(mission), "64877") << "a mission of its world's rule, not complete";
    Elapse(Child(mission, 0).id, 1);
    Step();
    FrameId bar = Child(mission, 2).id;
    EXPECT_EQ(Ask<uint32_t>(bar, CTL_PROGRESS_MSG_GET_CURRENT), 3u);
    Inside([&] { EXPECT_EQ(CtlProgressGetMax(bar), 10u); });
    EXPECT_TRUE(Child(mission, 3).shown);
    EXPECT_EQ(CodedText(Child(mission, 3).id, CTL_TEXT_MSG_GET_CODED), "4(1:3)");
    Watch(bar, {UI_CTL_PROGRESS_FLASH_MSG_FLASH, UI_CTL_PROGRESS_FLASH_MSG_COLOR});

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    moraleShows(0, "+10%");
    ASSERT_TRUE(Child(list, CTL_EFFECT_COUNTER).id);
    EXPECT_EQ(CodedText(Child(Child(list, CTL_EFFECT_COUNTER).id, 2).id, CTL_TEXT_MSG_GET_CODED), "4(1:4)");
    EXPECT_EQ(Children(list), (Codes{CTL_EFFECT_MISSION, CTL_EFFECT_MORALE, CTL_EFFECT_COUNTER}));
    EXPECT_EQ(Tip(Child(list, CTL_EFFECT_COUNTER).id), "50499(1:4)");
    Inside([] { PrefSetFlag(PREF_FLAG_SKILL_EFFECT_DISABLE_TIP, 1); });
    EXPECT_EQ(Tip(morale), "") << "effect tooltips off";

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Children(list), (Codes{CTL_EFFECT_MISSION}));
    EXPECT_FALSE(Child(mission, 3).shown);
    EXPECT_EQ(Ask<uint32_t>(bar, CTL_PROGRESS_MSG_GET_CURRENT), 10u);
    Inside([&] { EXPECT_EQ(CtlProgressGetMax(bar), 10u); });
    // The mission of type 5 is not complete: the bar flashes as it grows and keeps the colour of work to do.
    EXPECT_EQ(Watched(), (std::vector<std::string>{"2 94 1", "2 95 4291559424"}));
    EXPECT_TRUE(Child(mission, 0).id) << "the floater plays";
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// The arrival tracks: the normal scale overshoots to 4 and settles by 0.5 s, with one notification; the compact one
// peaks at 1.6; size and offset are in units of the floater's frame.
TEST_F(GmEffectTest, FloaterTracks) {
    FrameId normal = 0, compact = 0;
    Inside([&] {
        const uint32_t white = 0xFFFFFFFF;
        HGrMaterial material = GrMaterialCreateSolid(&white, 0x20003E0, 0);
        HGrModel model = GmCtlSkImageDrawIcon({0, 0, 1, 1}, material, {0, 0}, {1, 1});
        normal = GmEffectCreateFloater(m_owner, 5, false, model, {0, 0, 1, 1});
        compact = GmEffectCreateFloater(m_owner, 6, true, model, {0, 0, 1, 1});
        HandleClose(model);
        HandleClose(material);
    });
    NoteWords(FRAME_NOTIFY_EX, NOTE_NONE);
    Elapse(normal, 0.1f);
    EXPECT_NEAR(Floater(normal).scale, 0.25f + 3.75f * std::cbrt(0.5f), 1e-5);
    EXPECT_NEAR(Floater(normal).opacity, std::cbrt(0.5f), 1e-5);
    Elapse(compact, 0.1f);
    EXPECT_NEAR(Floater(compact).scale, 1.32150f, 1e-5);
    Elapse(normal, 0.25f);
    EXPECT_NEAR(Floater(normal).scale, 3.625f, 1e-5);
    EXPECT_EQ(Notes().size(), 0u);
    Elapse(normal, 0.15f);
    GmEffectFloaterState done = Floater(normal);
    EXPECT_EQ(done.scale, 1.0f);
    EXPECT_EQ(done.opacity, 1.0f);
    EXPECT_EQ(P(done.offset), Point(0.5f, 0.5f));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"5 7"}));

    struct TrackCase {
        int interpolation;
        float value; // at 0.5 of the way from 0 to 1
    };
    for (TrackCase c : {TrackCase{1, 0.5f}, {2, 0.125f}, {3, std::cbrt(0.5f)}, {0, 0}, {7, 0}}) {
        SCOPED_TRACE(c.interpolation);
        const GmEffectKey keys[] = {{5, 9, 0}, {1, c.interpolation, 1}};
        GmEffectTrack track;
        GmEffectTrackLoad(&track, keys, 2);
        EXPECT_EQ(track.Length(), 1.0f) << "the first key starts the track";
        EXPECT_NEAR(GmEffectTrackValue(track, 0.5f), c.value, 1e-6);
        EXPECT_EQ(GmEffectTrackValue(track, 2), 1.0f);
    }
}

// The upkeep list shows what the agent maintains on others until the server takes it off; a maintained buff id
// beyond the child codes and skills the table lacks or cannot sort are logged, never fatal.
TEST_F(GmEffectTest, UpkeepAndHostileValues) {
    ASSERT_TRUE(
        m_world.Start({{World({Maintained(21, SKILL_GROUP_4), Maintained(0x1000000, SKILL_GROUP_13), Buff(SKILLS, 31),
                               Buff(0xFFFF, 32), Buff(0, 33), Buff(SKILL_UNKNOWN_TYPE, 34), Buff(SKILL_GROUP_4, 35)}),
                        {}},
                       {{PeerSend(63, PeerWords({PLAYER_AGENT, 21}))}, {}}}))
        << m_world.Error();
    FrameId upkeep = List(GM_EFFECT_STYLE_UPKEEP, {0, 100}, {208, 52});
    EXPECT_EQ(Children(upkeep), (Codes{CTL_EFFECT_UPKEEP_FIRST + 21}));
    // Its tooltip: the skill's name, the target (without a view: no name) and the hint.
    FrameId maintained = Child(upkeep, CTL_EFFECT_UPKEEP_FIRST + 21).id;
    MoveTo(maintained, {26, 26});
    FrameId tip = Child(0, FRAME_TIP_CHILD_CODE).id;
    ASSERT_TRUE(tip);
    std::vector<std::string> lines;
    for (unsigned code = 0; code < 3; ++code)
        lines.push_back(CodedText(Child(tip, code).id, CTL_TEXT_MSG_GET_CODED));
    EXPECT_EQ(lines, (std::vector<std::string>{"30009", "704", "1114"}));
    MoveTo(m_owner, {500, 400});
    FrameId effects = List(0, {0, 0}, {208, 52});
    EXPECT_EQ(Children(effects), (Codes{SkillCode(SKILL_GROUP_4), SkillCode(SKILL_UNKNOWN_TYPE)}))
        << "an unsortable skill goes last";
    // Buffs of skills past the table are refused where they enter (the connection logs the first refusal of a message
    // id alone); the unsortable skill logs at each activation: on arrival and as its buff lands.
    std::vector<std::u16string> errors = ErrorLines({u"GmEffect", u"BuffTargetAdd"});
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_TRUE(errors[0].ends_with(u"not a skill"));
    EXPECT_NE(errors[1].find(u"maintained buff id 16777216"), std::u16string::npos);
    EXPECT_NE(errors[4].find(u"Skill type 0 could not be assigned"), std::u16string::npos);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Children(upkeep), Codes{});
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// The in-game view's HUD makes the player's effect list and upkeep list, the damage monitor and the target frame at
// world entry.
class GmEffectHudTest : public GmTestWorld {};

TEST_F(GmEffectHudTest, TheHudMakesTheLists) {
    ASSERT_TRUE(EnterMap(1, MISSION_MAP_GAME));
    Inside([&] {
        for (unsigned code : {77u, 114u}) {
            FrameId list = FrameGetChild(m_view, code);
            EXPECT_TRUE(FrameHasClass(list, GmEffectListProc)) << code;
            EXPECT_EQ(FrameTestStyles(list, GM_EFFECT_STYLE_UPKEEP) != 0, code == 114) << code;
        }
        EXPECT_TRUE(FrameHasClass(FrameGetChild(m_view, 15), GmDmgMonitorProc));
        EXPECT_TRUE(FrameHasClass(FrameGetChild(m_view, 122), GmAgentSelectionProc));
    });
}

} // namespace gm_effect_test
