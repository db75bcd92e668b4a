#include <gtest/gtest.h>

#include "AgentView/AvCharWorld.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvSoundRecorder.h"
#include "Const/ConstColor.h"
#include "Const/ConstStore.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/GrTransform.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"

using namespace AvCharWorld;

namespace AvObjectTest {

unsigned ActiveGhosts() {
    unsigned count = 0;
    for (AvGhost* ghost = s_av->ghosts.active.Head(); ghost; ghost = s_av->ghosts.active.Next(ghost))
        ++count;
    return count;
}

// The models a pass appends for mannequins seen from the eye, closed again.
unsigned MannequinsDrawn(const Vec3& eye) {
    TArray<HGrModel> models;
    AvMannequinAppendModels(eye, 0.016f, &models);
    for (unsigned i = 0; i < models.Count(); ++i)
        HandleClose(models[i]);
    return models.Count();
}

TEST(AvMannequin, AllSixtyFourDressAndOnlyNearOnesDraw) {
    CharWorld world;
    const uint32_t composites[2] = {11, 12}, values[2] = {1, 2}, dyes[2] = {0, 5};
    for (unsigned i = 0; i < AV_MANNEQUINS; ++i) {
        const float position[3] = {10000.0f + (float)i, 0, 0}, facing[2] = {0, 1};
        AvMannequinSetPosition(i, position, facing);
        AvMannequinDress(i, 0x40 + i, 2, composites, values, dyes);
    }
    unsigned dressed = 0;
    for (unsigned i = 0; i < s_av->objects.mannequins.Count(); ++i)
        dressed += s_av->objects.mannequins[i]->composite && s_av->objects.mannequins[i]->model;
    EXPECT_EQ(dressed, AV_MANNEQUINS);
    const Mannequin* last = s_av->objects.mannequins[AV_MANNEQUINS - 1];
    ASSERT_TRUE(last->model);
    EXPECT_EQ(ModelGetScale(last->model), 2.5f);

    // Distance 5000 from the eye and farther is not drawn.
    EXPECT_EQ(MannequinsDrawn({5010, 0, 0}), 10u); // 10000 to 10009
    EXPECT_EQ(MannequinsDrawn({10000 - 4999.5f, 0, 0}), 1u);

    // Clearing: index 70 and an empty slot do nothing; a cleared mannequin is not drawn and can dress again.
    AvMannequinClear(70);
    AvMannequinClear(0);
    EXPECT_EQ(MannequinsDrawn({10000, 0, 0}), AV_MANNEQUINS - 1);
    AvMannequinDress(0, 0x40, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(MannequinsDrawn({10000, 0, 0}), AV_MANNEQUINS);
}

TEST(AvFlag, ASlotHoldsOneFlagWhileTheViewsRun) {
    AvTestWorld world;
    AvSetFlag(2, {{100, 200}, 0});
    ASSERT_EQ(s_av->objects.flags.Count(), 3u);
    AvGhost* first = s_av->objects.flags[2];
    ASSERT_TRUE(first);
    EXPECT_EQ(first->position.y, 200);
    AvSetFlag(2, {{300, 200}, 0});
    EXPECT_EQ(ActiveGhosts(), 1u); // the first was replaced
    EXPECT_EQ(s_av->objects.flags[2]->position.x, 300);
    AvSetFlag(7, {{0, 0}, 0});
    EXPECT_EQ(ActiveGhosts(), 2u);
    AvClearFlag(7);
    AvClearFlag(5); // empty
    EXPECT_EQ(ActiveGhosts(), 1u);
    {
        CLogCapture log;
        AvSetFlag(8, {{0, 0}, 0});
        AvClearFlag(200);
        EXPECT_EQ(log.Lines().size(), 2u);
    }
    // Suspended views drop the slot's flag and plant none.
    AvSuspend();
    AvSetFlag(2, {{0, 0}, 0});
    AvResume();
    EXPECT_EQ(ActiveGhosts(), 0u);
    EXPECT_FALSE(s_av->objects.flags[2]);
}

} // namespace AvObjectTest

namespace AvObjectTest {

constexpr uint32_t kGadgetFile = 0x2B600, kItemFile = 0x2B610;
constexpr uint32_t kIdle = 0x36F05E31, kActivate = 0x35E6AE29, kLaunch = 0x6EBF21C4;
constexpr AgentId kGadget = 30;

// An untextured square (the world's) with the sequences given, each 1 s long; a sequence with a key time has its
// key 1 there.
void WriteSquare(ModelFixtureWriter& writer, uint32_t fileId, std::vector<std::pair<uint32_t, float>> sequences) {
    FixtureModel model;
    model.geometry.layered = {FixtureLayeredMtl{}};
    model.geometry.layered[0].shaders.clear();
    model.geometry.geosets = {FixtureFlatSquare()};
    model.skeleton.cylinders = {{0, 20, 50, 0}, {1, 30, 100, 0}, {2, 40, 150, 0}};
    std::sort(sequences.begin(), sequences.end());
    model.skeleton.sequences.clear();
    for (const auto& [id, key] : sequences) {
        FixtureSequence sequence;
        sequence.id = id;
        if (key >= 0) {
            sequence.firstKey = (uint8_t)model.skeleton.seqKeys.size();
            sequence.endKey = (uint8_t)(sequence.firstKey + 1);
            model.skeleton.seqKeys.push_back({(int32_t)lroundf(key * 100000), 1});
        }
        model.skeleton.sequences.push_back(sequence);
    }
    writer.WriteExpanded(fileId, model);
}

// A gadget square whose material takes a one-colour texture through the file's blit slot.
void WriteBlitGadget(ModelFixtureWriter& writer, uint32_t fileId, uint32_t textureId, uint8_t fileSlot) {
    writer.WriteTexture(textureId, 0xFF806040);
    FixtureModel model;
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(textureId, name);
    model.texPaths = {name};
    model.geometry.blitSlotFlag = 1;
    FixtureLayeredMtl material;
    material.shaders.resize(1);
    material.shaders[0].blit = fileSlot;
    model.geometry.layered = {material};
    model.geometry.geosets = {FixtureFlatSquare()};
    writer.WriteExpanded(fileId, model);
}

// Views of gadgets and items in the test world; the camera agent is 40.
class ObjectTest : public testing::Test {
protected:
    ObjectTest() {
        WriteSquare(world.writer, kGadgetFile, {{kIdle, -1}, {kActivate, 0.4f}, {kLaunch, 0.25f}});
        WriteSquare(world.writer, kGadgetFile + 1, {{kIdle, -1}});
        WriteSquare(world.writer, kItemFile, {{0x303E5306, -1}});
        world.gadgets[1] = {kGadgetFile, 0x2, 100};
        world.gadgets[2] = {kGadgetFile + 1, 0, 150};
        world.kit.Create(AgTestKit::Standing(40, 1, 0, 0));
        AvSetPlayerAgent(40);
    }
    CAgentView* Gadget(AgentId agent, uint32_t gadget) {
        EXPECT_TRUE(world.kit.Create(AgTestKit::Standing(agent, 2, 100, 100)));
        AvCreateGadgetView(agent, gadget);
        return ManagerFindGadget(agent);
    }
    CAgentView* Item(AgentId agent, ItemId item, uint8_t type, float x = 200) {
        bool existed;
        EXPECT_TRUE(ItemCliItemSet({item, kItemFile, type, 0, 0, 0, 0, 0, 1}, &existed));
        EXPECT_TRUE(world.kit.Create(AgTestKit::Standing(agent, 2, x, 100)));
        AvCreateItemView(agent, item);
        return ManagerFindItem(agent);
    }
    static bool Draws(CAgentView* view) {
        TArray<HGrModel> models;
        const bool drawn = view->AppendModels(false, 0.016f, &models);
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
        return drawn;
    }
    // The lines logged so far that hold the text.
    struct Log {
        unsigned Count(const char16_t* text) {
            for (const std::u16string& line : capture.Lines())
                seen.push_back(line);
            unsigned count = 0;
            for (const std::u16string& line : seen)
                count += line.find(text) != std::u16string::npos;
            return count;
        }
        CLogCapture capture;
        std::vector<std::u16string> seen;
    };
    // Triggers of the agent and type waiting in the queue.
    static unsigned Pending(AgentId agent, uint32_t type) {
        unsigned count = 0;
        for (unsigned i = 0; i < s_av->triggers.queue.Count(); ++i) {
            const CTrigger* trigger = s_av->triggers.queue.At(i);
            count += trigger->m_agent == agent && trigger->m_type == type;
        }
        return count;
    }
    // The archive file of a packed sound record.
    static uint32_t Unpacked(uint32_t record) {
        const char16_t name[3] = {(char16_t)(record & 0xFFFF), (char16_t)(record >> 16), 0};
        return FileIdFromPath(name);
    }

    AvTestWorld world;
};

TEST_F(ObjectTest, AGadgetWithoutItsLaunchGroupLaunchesAtOnceAndOneProjectileFlies) {
    CAgentView* gadget = Gadget(kGadget, 2);
    ASSERT_TRUE(gadget);
    EXPECT_EQ(gadget->m_scale, 1.5f);
    EXPECT_EQ(Gadget(31, 1)->m_scale, 1); // a scale byte of 100
    Log log;
    AvGadgetLaunchView(kGadget);
    EXPECT_EQ(log.Count(u"Gadget lacks launch animation"), 1u);
    EXPECT_EQ(log.Count(u"Gadget launch animation lacks execute trigger"), 1u);
    // Both shots ride the launch trigger; the first flies.
    AvGadgetQueueProjectileView(kGadget, {{500, 100}, 0}, 1, 5, 9);
    AvGadgetQueueProjectileView(kGadget, {{600, 100}, 0}, 1, 5, 9);
    AvGadgetQueueProjectileView(kGadget, {{600, 100}, 0}, NAN, 5, 9); // refused
    AvGadgetQueueProjectileView(kGadget, {{600, 100}, 0}, 1, CONST_EFFECTS, 9);
    EXPECT_EQ(log.Count(u"AvGadgetQueueProjectileView"), 2u);
    AvUpdate(0.01f);
    // The repository's effect table has no models: the launch is seen by its log line and the landing it waits for.
    EXPECT_EQ(log.Count(u"effect 5 has no model"), 1u);
    EXPECT_EQ(Pending(kGadget, 15), 0u);
    EXPECT_EQ(Pending(kGadget, 14), 1u); // the flight's landing
}

TEST_F(ObjectTest, ActivationRevealsTheItemsAGadgetProduces) {
    CAgentView* gadget = Gadget(kGadget, 1);
    AvItemAnnounceFor(50, kGadget);
    CAgentView* item = Item(50, 7, 1);
    ASSERT_TRUE(item);
    EXPECT_FALSE(Draws(item)); // announced: hidden until revealed
    AvGadgetActivateView(kGadget, 0);
    EXPECT_TRUE(gadget->m_flags & 0x8000);
    AvUpdate(0.3f);
    EXPECT_FALSE(Draws(item));
    AvUpdate(0.2f); // past the activation's key
    EXPECT_TRUE(Draws(item));
    AvGadgetPlayStateView(kGadget, 0);
    EXPECT_FALSE(gadget->m_flags & 0x8000);

    // Shots queued after the launch ride its trigger until the launch moment.
    Log log;
    AvGadgetLaunchView(kGadget);
    AvGadgetQueueProjectileView(kGadget, {{500, 100}, 0}, 1, 5, 9);
    AvUpdate(0.2f);
    EXPECT_EQ(log.Count(u"effect 5 has no model"), 0u);
    AvUpdate(0.1f);
    EXPECT_EQ(log.Count(u"effect 5 has no model"), 1u);
    AvUpdate(1.0f);
    EXPECT_EQ(Pending(kGadget, 14), 0u);

    // A flush fires the launch and then its landing at once; a pending activation is cancelled.
    AvGadgetActivateView(kGadget, 0);
    AvGadgetLaunchView(kGadget);
    AvGadgetQueueProjectileView(kGadget, {{500, 100}, 0}, 1, 5, 9);
    gadget->Flush();
    EXPECT_EQ(log.Count(u"effect 5 has no model"), 2u);
    for (uint32_t type : {0u, 14u, 15u})
        EXPECT_EQ(Pending(kGadget, type), 0u) << type;
}

TEST_F(ObjectTest, SelectableGadgetsMatchTheirFilter) {
    CAgentView* selectable = Gadget(kGadget, 1);
    CAgentView* plain = Gadget(31, 2);
    float penalty;
    EXPECT_TRUE(selectable->MatchFilter(AV_TYPE_GADGET, &penalty));
    EXPECT_FALSE(selectable->MatchFilter(AV_TYPE_ITEM, &penalty));
    EXPECT_FALSE(plain->MatchFilter(AV_TYPE_GADGET, &penalty));
    AvGadgetSetSelectableView(kGadget, true);
    EXPECT_FALSE(selectable->MatchFilter(AV_TYPE_GADGET, &penalty));
    AvGadgetSetSelectableView(kGadget, false);
    EXPECT_TRUE(selectable->MatchFilter(AV_TYPE_GADGET, &penalty));
    EXPECT_EQ(AvGadgetGetKind(kGadget), 0x2u);
    RingStyle ring;
    selectable->GetRingStyle(true, &ring);
    EXPECT_EQ(ring.color, 0xFF00FF00u);
    EXPECT_EQ(ring.art, 1);
}

// A team colour tints the gadget's own copy of its blit texture with the colour's tint, starting again from the
// file's texture each time; other gadgets of the model keep theirs. A team's colour reaches it the same way, and a
// guild team's cape is drawn into it.
TEST_F(ObjectTest, TeamColoursTintTheGadgetsOwnTexture) {
    constexpr uint32_t kTexture = 0x2B630, kBlitFile = 0x2B631;
    WriteBlitGadget(world.writer, kBlitFile, kTexture, 3); // file slot 3: blit slot 2
    world.gadgets[3] = {kBlitFile, 0, 100};
    CAgentView* gadget = Gadget(kGadget, 3);
    CAgentView* other = Gadget(31, 3);
    GrTextureSetModifyBudget(false);
    auto texels = [](CAgentView* view) {
        HGrTexture texture = nullptr;
        ModelGetTexture(view->m_model, 2, &texture, nullptr);
        std::vector<uint8_t> bytes;
        if (!texture) return bytes;
        const CIGrTexture2dData* data = static_cast<CIGrTexture2dData*>(IGrTextureResolve(texture)->m_data);
        if (data->m_bits)
            bytes.assign(data->m_bits[0], data->m_bits[0] + ImgCalcFormatLevelSize(data->m_format, data->m_size, 0));
        HandleClose(texture);
        return bytes;
    };
    world.DrawFrame();
    const std::vector<uint8_t> plain = texels(gadget);
    ASSERT_FALSE(plain.empty());
    struct Step {
        uint32_t color;
        const char* expected; // "plain", "first", "second"
    };
    std::vector<uint8_t> first, second;
    for (const Step& step : {Step{3, "first"}, Step{0, "plain"}, Step{7, "second"}, Step{3, "first"}}) {
        AvGadgetSetTeamColorView(kGadget, step.color);
        const std::vector<uint8_t> now = texels(gadget);
        std::vector<uint8_t>& kept = step.expected[0] == 'f' ? first : second;
        if (step.expected[0] == 'p') {
            EXPECT_EQ(now, plain) << step.color;
            continue;
        }
        EXPECT_NE(now, plain) << step.color;
        if (kept.empty())
            kept = now;
        else
            EXPECT_EQ(now, kept) << step.color;
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(texels(other), plain);
    // On a game map a team without a guild cape tints the texture with the team's colour.
    MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
    uint32_t team[16] = {428, 5, 77, 0, 7, 0}; // party 5, token 77, colour 7
    std::copy_n(u"Blue", 4, (char16_t*)&team[6]);
    MissionCliTeamMsg(team);
    AvGadgetSetTeamCapeView(31, 77);
    EXPECT_EQ(texels(other), second);
    // A guild team's cape is drawn into it: the cape's white shape, tinted with the team's colour.
    uint32_t baseFile, overlayFile;
    ConstCapeGetShapeFiles(0, &baseFile, &overlayFile);
    world.writer.WriteTexture(baseFile, 0xFFFFFFFF);
    uint32_t guild[30] = {428, 6, 78, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_CAPE, 7, 0};
    std::copy_n(u"Red", 3, (char16_t*)&guild[6]);
    MissionCliTeamMsg(guild);
    guild[0] = 429; // party 6, a cape of shape 0 with no pattern, emblem or overlay
    std::fill(guild + 2, guild + 30, 0);
    std::copy_n(u"Guild", 5, (char16_t*)&guild[11]);
    std::copy_n(u"GT", 2, (char16_t*)&guild[27]);
    MissionCliTeamMsg(guild);
    ASSERT_TRUE(MissionCliGetPartyTeamCape(6));
    AvGadgetSetTeamCapeView(31, 78);
    const std::vector<uint8_t> caped = texels(other);
    EXPECT_NE(caped, second);
    EXPECT_NE(caped, plain);
}

TEST_F(ObjectTest, ReservedItemsAreGreyWithoutANearMarkerForOthers) {
    world.kit.Create(AgTestKit::Standing(41, 1, 300, 300));
    CAgentView* item = Item(50, 7, 1);
    ASSERT_TRUE(ItemCliItemSetDetail(7, 77, 1, TextEncodeId(500), 0, nullptr));
    struct Case {
        AgentId owner;
        uint32_t color;
        bool noNearMarker, ownFilter;
    };
    for (const Case& c : {Case{0, 0, false, true}, Case{40, 0, false, true}, Case{41, 0xFF808080, true, false}}) {
        AvItemSetOwnerView(50, c.owner);
        MarkerRecord marker;
        item->GetMarkerInfo(&marker, nullptr);
        EXPECT_TRUE(marker.text) << c.owner;
        EXPECT_EQ(marker.color, c.color) << c.owner;
        EXPECT_EQ(marker.nearColor, c.color) << c.owner;
        EXPECT_EQ((item->m_flags & AV_FLAG_NO_NEAR_MARKER) != 0, c.noNearMarker) << c.owner;
        float penalty;
        EXPECT_EQ(item->MatchFilter(AV_TYPE_ITEM | 0x1000000, &penalty) != 0, c.ownFilter) << c.owner;
        EXPECT_TRUE(item->MatchFilter(AV_TYPE_ITEM, &penalty));
    }
    EXPECT_EQ(AvItemGetItem(50), 7u);
}

// The item client's agents with the views the program lends it: a dropped item's agent gets a view of its item,
// reserved for the character it was assigned to; the end of the reservation and the agent's removal reach the view.
TEST_F(ObjectTest, ItemAgentsTakeTheirViewsFromTheItemClient) {
    world.kit.Create(AgTestKit::Standing(41, 1, 300, 300));
    ItemCliSetViews(AvGetItemCliViews());
    ItemCliRegisterAgentFactory(); // after the kit's own factories
    bool existed;
    ASSERT_TRUE(ItemCliItemSet({7, kItemFile, 1, 0, 0, 0, 0, 0, 1}, &existed));
    ItemCliItemFind(7)->internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemCliAssignStart(7, 5000, 41);
    IAgent::CreateFields fields = AgTestKit::Standing(50, ITEM_AGENTDEF, 200, 100);
    fields.defData = 7;
    ASSERT_TRUE(world.kit.Create(fields));
    world.kit.Deliver();
    CAgentView* view = ManagerFindItem(50);
    ASSERT_TRUE(view);
    EXPECT_EQ(AvItemGetItem(50), 7u);
    EXPECT_TRUE(view->m_flags & AV_FLAG_NO_NEAR_MARKER); // another's
    ItemCliUnassign(7);
    EXPECT_FALSE(view->m_flags & AV_FLAG_NO_NEAR_MARKER);
    world.kit.Remove(50);
    world.kit.Deliver();
    EXPECT_EQ(AvGetType(50), 0u);
    GameStateHandOvers::Install();
}

// The name plates that gadgets and items ask for carry their texts: a gadget's name as the server gave it, an
// item's name and detail, then the character it is reserved for.
TEST_F(ObjectTest, NamePlatesCarryTheNamesAndDetails) {
    auto text = [](const char16_t* coded) { return coded ? std::u16string(coded) : std::u16string(u"(none)"); };
    uint32_t color = 0xFFFFFF00;
    auto plate = [&](AgentId agent) {
        world.messages.records.clear();
        ManagerFindAgent(agent)->SetViewFlags(AV_FLAG_HIGHLIGHT | AV_FLAG_FILTER_A, true);
        auto added = world.messages.Of(UI_MSG_AGENT_MARKER_ADD);
        std::vector<std::u16string> texts;
        if (added.size() != 1) return texts;
        const AvMarkerMsg marker = AvTestWorld::Marker(added[0]);
        EXPECT_EQ(marker.agent, agent);
        texts = {text(marker.name), text(marker.description)};
        EXPECT_EQ(marker.nameColor, color) << agent;
        return texts;
    };
    world.names[kGadget] = u"Lever";
    world.names[31] = u"\x01Lever"; // not a text a parameter may carry
    Gadget(kGadget, 1);
    Gadget(31, 1);
    Gadget(32, 1); // no name
    const std::vector<std::u16string> lever = {text(TextEncode(8, 7u, u"Lever", 0u)), u"(none)"};
    EXPECT_EQ(plate(kGadget), lever);
    EXPECT_TRUE(plate(31).empty());
    EXPECT_TRUE(plate(32).empty());

    // An item without its detail has no name to show yet.
    color = 0;
    Item(50, 7, 1);
    EXPECT_TRUE(plate(50).empty());
    ASSERT_TRUE(ItemCliItemSetDetail(7, 77, 1, TextEncodeId(500), 0, nullptr));
    ManagerFindAgent(50)->SetViewFlags(AV_FLAG_HIGHLIGHT | AV_FLAG_FILTER_A, false);
    const std::u16string name = text(ItemCliGetName({7, 0xFF, 0}));
    const std::u16string detail = text(ItemCliGetDescription(7, 0, 0xFF));
    EXPECT_EQ(plate(50), (std::vector<std::u16string>{name, detail}));
    // Reserved for character 41: the detail, then "for" the owner's name; without a name, the detail alone.
    world.kit.Create(AgTestKit::Standing(41, 1, 300, 300));
    AvCreateCharView(41, 12);
    world.names[41] = u"Anna";
    AvItemSetOwnerView(50, 41);
    color = 0xFF808080;
    ManagerFindAgent(50)->SetViewFlags(AV_FLAG_HIGHLIGHT | AV_FLAG_FILTER_A, false);
    std::vector<std::u16string> reserved = plate(50);
    ASSERT_EQ(reserved.size(), 2u);
    EXPECT_EQ(reserved[0], text(ItemCliGetName({7, 0xFE, 0})));
    EXPECT_EQ(reserved[1].rfind(detail == u"(none)" ? u"" : detail, 0), 0u) << "the detail first";
    EXPECT_NE(reserved[1].find(u"Anna"), std::u16string::npos);
    world.names.erase(41);
    ManagerFindAgent(50)->SetViewFlags(AV_FLAG_HIGHLIGHT | AV_FLAG_FILTER_A, false);
    EXPECT_EQ(plate(50), (std::vector<std::u16string>{text(ItemCliGetName({7, 0xFE, 0})), detail}));
}

TEST_F(ObjectTest, OnlyItemTypes6And21DrawDuringACinematic) {
    CAgentView* items[3] = {Item(50, 7, 6), Item(51, 8, 21), Item(52, 9, 1)};
    world.SetCamera({200, -300, -300}, {200, 100, 0});
    AvCinematicBegin();
    EXPECT_TRUE(Draws(items[0]));
    EXPECT_TRUE(Draws(items[1]));
    EXPECT_FALSE(Draws(items[2]));
    AvCinematicEnd();
    EXPECT_TRUE(Draws(items[2]));
}

TEST_F(ObjectTest, ItemsSoundWhenDroppedAndWhenTheCameraAgentPicksThemUp) {
    AvSoundRecorder sound;
    world.kit.Create(AgTestKit::Standing(41, 1, 300, 300));
    AvCreateCharView(40, 12);
    AvCreateCharView(41, 12);
    world.messages.Listen(UI_MSG_ITEM_PICKED_UP, 1);
    CAgentView* mine = Item(50, 7, 20);
    Item(51, 8, 20);
    EXPECT_EQ(sound.Files(), (std::vector<uint32_t>{Unpacked(0x010167D5), Unpacked(0x010167D5)}));
    sound.played.clear();

    // A removal while a pickup waits is refused; another player's pickup removes the item silently.
    AvItemPickup(51, 41);
    AvItemPickup(50, 40);
    AvItemRemoveView(51);
    EXPECT_TRUE(ManagerFindItem(51));
    float penalty;
    EXPECT_FALSE(mine->MatchFilter(AV_TYPE_ITEM, &penalty)); // not while being picked up
    AvItemPickupDone(41);
    EXPECT_FALSE(ManagerFindItem(51));
    EXPECT_TRUE(ManagerFindItem(50));
    EXPECT_TRUE(sound.played.empty());
    EXPECT_TRUE(world.messages.Of(UI_MSG_ITEM_PICKED_UP).empty());
    // The camera agent's: the pickup sound and the message with the item.
    AvItemPickupDone(40);
    EXPECT_FALSE(ManagerFindItem(50));
    EXPECT_EQ(sound.Files(), std::vector<uint32_t>{Unpacked(0x010167DA)});
    ASSERT_EQ(world.messages.Of(UI_MSG_ITEM_PICKED_UP).size(), 1u);
    EXPECT_EQ(world.messages.Of(UI_MSG_ITEM_PICKED_UP)[0].words[0], 7u);
    // Without a character view the picker only removes the item.
    Item(52, 9, 20);
    AvItemPickup(52, 99);
    EXPECT_FALSE(ManagerFindItem(52));
}

TEST_F(ObjectTest, AnItemReplacesACharacterViewWithALogLine) {
    world.kit.Create(AgTestKit::Standing(60, 1, 100, 100));
    AvCreateCharView(60, 12);
    bool existed;
    ASSERT_TRUE(ItemCliItemSet({9, kItemFile, 1, 0, 0, 0, 0, 0, 1}, &existed));
    CLogCapture log;
    AvCreateItemView(60, 9);
    // The square's material note is logged once a process, by whichever test loads it first: errors only.
    std::vector<std::u16string> errors = log.Lines();
    std::erase_if(errors, [](const std::u16string& line) { return !line.starts_with(u"2:"); });
    EXPECT_EQ(errors, (std::vector<std::u16string>{u"2:Agentview type 219 replaced by item"}));
    EXPECT_EQ(AvGetType(60), (uint32_t)AV_TYPE_ITEM);
}

} // namespace AvObjectTest

namespace AvObjectTest {

// A gadget and three items in a row, two dressed mannequins behind them, drawn by the OpenGL ES 3 back end on Mesa,
// read back and written as AvObjectViews.bmp into the build folder for a person to look at. 0, or the failed step's
// line.
int DrawObjects() {
    constexpr unsigned kSize = 128;
    CharWorld world(GR_INTERFACE_D3D9);
    HandleClose(world.device);
    world.device = GrTestCreateGlDevice(kSize, kSize);
    if (!world.device) return __LINE__;
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.2f, 5000, 1, GR_PERSPECTIVE_HORIZONTAL);
    WriteSquare(world.writer, kGadgetFile, {{kIdle, -1}});
    WriteSquare(world.writer, kItemFile, {{0x303E5306, -1}});
    world.gadgets[1] = {kGadgetFile, 0x2, 100};
    world.kit.Create(AgTestKit::Standing(kGadget, 2, 0, 0));
    AvCreateGadgetView(kGadget, 1);
    for (unsigned i = 0; i < 3; ++i) {
        bool existed;
        if (!ItemCliItemSet({7 + i, kItemFile, 1, 0, 0, 0, 0, 0x2000, 1}, &existed)) return __LINE__; // no marker
        world.kit.Create(AgTestKit::Standing(50 + i, 2, 150.0f * (float)(i + 1), 0));
        AvCreateItemView(50 + i, 7 + i);
    }
    const uint32_t composites[1] = {11}, values[1] = {0}, dyes[1] = {0};
    for (unsigned i = 0; i < 2; ++i) {
        const float position[3] = {300.0f * (float)i, 400, 0}, facing[2] = {1, 0};
        AvMannequinSetPosition(i, position, facing);
        AvMannequinDress(i, 0x40, 1, composites, values, dyes);
    }
    world.SetCamera({225, 100, -1000}, {225, 101, 0});

    const uint32_t background = 0xFF4080C0;
    for (int frame = 0; frame < 2; ++frame) {
        TArray<HGrModel> models;
        unsigned first = 0, count = 0;
        AvGetModels(0.016f, &models, &first, &count);
        GrModelsSetFrustum(models.Count(), models.Ptr()); // the world view's step for what is not a character
        GrDeviceClear(world.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
        GrDeviceRenderModels(world.device, models.Ptr(), models.Count(), 0);
        GrDeviceFlush(world.device);
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
        if (count != 6) return __LINE__; // four views, two mannequins
    }
    std::vector<uint32_t> pixels(kSize * kSize);
    const unsigned size[2] = {kSize, kSize};
    if (!GrDeviceReadBackBuffer(world.device, GR_FORMAT_ARGB8888, size, pixels.data())) return __LINE__;
    GrTestWriteBmp("AvObjectViews", pixels, kSize, kSize);
    // The unlit squares are black; the mannequins' are 2.5 times the size of the others.
    auto dark = [&](unsigned y0, unsigned y1) {
        unsigned count = 0;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = 0; x < kSize; ++x)
                count += (pixels[y * kSize + x] & 0xFFFFFF) == 0;
        return count;
    };
    const unsigned near = dark(kSize / 2, kSize), far = dark(0, kSize / 2);
    if (near < 200 || far <= near) return __LINE__;
    return 0;
}

// In a process of its own: a GL device made after another one in the process draws nothing.
TEST(AvObjectViewDeathTest, DrawnOnTheGlesBackEnd) {
    EXPECT_EXIT(exit(DrawObjects()), testing::ExitedWithCode(0), "");
}

} // namespace AvObjectTest

namespace AvObjectTest {

// Slots and ids as a hostile server sends them (the character client refuses mannequin indexes from 64 on its
// side): each is refused or does nothing, and nothing ends.
TEST_F(ObjectTest, HostileIndexesAndIdsEndNothing) {
    Gadget(kGadget, 1);
    Item(50, 7, 1);
    CLogCapture log;
    AvMannequinClear(70);
    for (unsigned slot : {8u, 9u, 255u, 0xFFFFFFFFu}) {
        AvSetFlag(slot, {{0, 0}, 0});
        AvClearFlag(slot);
    }
    for (float flight : {NAN, INFINITY, -1.0f})
        AvGadgetQueueProjectileView(kGadget, {{0, 0}, 0}, flight, 5, 0);
    AvGadgetQueueProjectileView(kGadget, {{NAN, 0}, 0}, 1, 5, 0);
    AvGadgetQueueProjectileView(kGadget, {{0, 0}, 0}, 1, 0xFFFFFFFF, 0);
    AvGadgetQueueProjectileView(99, {{0, 0}, 0}, 1, 5, 0); // no view
    AvGadgetLaunchView(99);
    AvGadgetQueueCallbackView(99, nullptr, 1);
    AvGadgetSetTeamCapeView(kGadget, 12345); // a team without a party
    EXPECT_EQ(AvItemSetOwnerView(kGadget, 41), 0u);
    EXPECT_EQ(AvItemGetItem(99), 0u);
    AvItemRebuildView(99);
    AvItemRemoveView(kGadget);
    AvItemPickupDone(99);
    AvItemAnnounceFor(51, 99); // an owner without a view
    world.kit.Create(AgTestKit::Standing(60, 2, 0, 0));
    world.kit.Create(AgTestKit::Standing(61, 2, 0, 0));
    AvCreateGadgetView(60, 0xFFFF); // no record: a view without a model, silently
    AvCreateItemView(61, 0xFFFFF);  // an item the table does not hold
    AvUpdate(0.5f);
    world.DrawFrame();
    const std::vector<std::u16string> lines = log.Lines();
    EXPECT_GE(lines.size(), 15u);
    EXPECT_TRUE(ManagerFindGadget(kGadget) && ManagerFindItem(50));
}

} // namespace AvObjectTest
