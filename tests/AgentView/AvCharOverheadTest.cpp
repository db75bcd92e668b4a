#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AgentView/AvCharWorld.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Text/Text.h"
#include "GameState/GameStateHandOvers.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Party/Cli/PartyCli.h"

using namespace IAgentView;
using namespace AvCharWorld;

namespace AvCharOverheadTest {

constexpr unsigned kWidth = 128, kHeight = 64;
constexpr uint32_t kBarFile = 0x0101757A;

// The bar's texture: four rows of 32 texels, the overlays of the normal and the singled-out bar (clear), the filled
// part (white, tinted by the name colour) and the empty part (dark grey).
constexpr uint32_t kRows[4] = {0x00000000, 0x00000000, 0xFFFFFFFF, 0xFF404040};

void WriteBarTexture(ModelFixtureWriter& writer) {
    std::vector<uint32_t> texels(256 * 128);
    for (unsigned y = 0; y < 128; ++y)
        for (unsigned x = 0; x < 256; ++x)
            texels[y * 256 + x] = kRows[y / 32];
    const uint8_t* level = (const uint8_t*)texels.data();
    ImgFileBytes bytes;
    ASSERT_TRUE(ImgTgaWrite(&level, nullptr, GR_FORMAT_ARGB8888, {256, 128}, 1, &bytes));
    writer.WriteStream(kBarFile, 0, FixtureBytes(bytes.Ptr(), bytes.Ptr() + bytes.Count()));
}

// Three bars, at fractions 1, 0.5 and 0.02, drawn by the OpenGL ES back end on the headless window and read back.
TEST(AvCharOverhead, BarsDrawnOnTheGlesBackEnd) {
    CharWorld world(GR_INTERFACE_D3D9);
    HandleClose(world.device);
    world.device = GrTestCreateGlDevice(kWidth, kHeight);
    ASSERT_TRUE(world.device);
    WriteBarTexture(world.writer);
    const float fractions[3] = {1, 0.5f, 0.02f};
    CCharView* views[3];
    for (unsigned i = 0; i < 3; ++i) {
        views[i] = world.Create(20 + i, kMonsterClass, 0, 0, 0);
        views[i]->m_healthBarFraction = fractions[i];
    }
    // Facing the bars along y: 4 pixels a unit, the bars 5 units apart (20 pixels), the first on top.
    world.SetCamera({0, -200, -16}, {0, 0, -16});
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, GrRect{-16, -8, 16, 8}, 1000);
    TArray<HGrModel> models;
    for (unsigned i = 0; i < 3; ++i)
        views[i]->DrawHealthBar({0, 0, -5.0f + 5.0f * (float)i}, 0, &models);
    const uint32_t clear = 0xFF000080;
    GrDeviceClear(world.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clear);
    GrDeviceRenderModels(world.device, models.Ptr(), models.Count(), 0);
    GrDeviceFlush(world.device);
    for (unsigned i = 0; i < models.Count(); ++i)
        HandleClose(models[i]);
    std::vector<uint32_t> pixels(kWidth * kHeight);
    const unsigned size[2] = {kWidth, kHeight};
    ASSERT_TRUE(GrDeviceReadBackBuffer(world.device, GR_FORMAT_ARGB8888, size, pixels.data()));
    GrTestWriteBmp("AvCharHealthBars", pixels, kWidth, kHeight);

    // Each bar is 108 pixels wide (10 to 117) and 12 high: the filled part in the name colour from the left, the
    // rest the empty row under the same tint.
    const uint32_t fill = views[0]->GetNameColor(false) & 0xFFFFFF;
    uint32_t empty = 0;
    for (unsigned shift : {0u, 8u, 16u})
        empty |= ((fill >> shift & 0xFF) * 0x40 + 127) / 255 << shift;
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(fractions[i]);
        const unsigned middle = 12 + 20 * i;
        unsigned filled = 0, emptied = 0, other = 0;
        for (unsigned x = 0; x < kWidth; ++x) {
            const uint32_t p = pixels[middle * kWidth + x] & 0xFFFFFF;
            filled += p == fill;
            emptied += p == empty;
            other += p != fill && p != empty && p != (clear & 0xFFFFFF);
        }
        EXPECT_NEAR(filled, 108 * fractions[i], 1);
        EXPECT_NEAR(emptied, 108 * (1 - fractions[i]), 1);
        EXPECT_EQ(other, 0u);
        EXPECT_EQ(pixels[(middle - 7) * kWidth + 64] & 0xFFFFFF, clear & 0xFFFFFF); // 3 units high
        EXPECT_NE(pixels[(middle - 5) * kWidth + 64] & 0xFFFFFF, clear & 0xFFFFFF);
    }
    GrTestResetTransforms();
}

// Player views ask the guild and party clients of every context.
static const bool s_clientsRegistered = (GuildCliRegisterContext(), PartyCliRegisterContext(), true);

// The character client's names: a coded name for every agent (a plain one for agent 99), an override, titles.
class Names : public CharClient {
public:
    static inline const char16_t* override = nullptr;
    static inline uint32_t titleValue = 0;
    static const char16_t* Name(AgentId agent) { return agent == 99 ? u"Plain" : TextEncodeId(5000 + agent); }
    const char16_t* AgentGetName(AgentId agent) override { return Name(agent); }
    const char16_t* PlayerNameOverride() override { return override; }
    uint32_t PlayerGetTitleValue(uint32_t) override { return titleValue; }
    const char16_t* TitleGetText(uint32_t value, bool altBody) override {
        return TextEncodeId(6000 + 2 * value + altBody);
    }
};

// A guild of the table with a tag, and its alliance relation of that rank (0: none).
void StoreGuild(uint32_t id, const char16_t* tag, uint32_t rank) {
    GuildCliGuild guild = {};
    guild.key[0] = (uint8_t)id;
    guild.id = id;
    StrCopy(guild.tag, tag, 5);
    GuildCliStore(guild, 0, true);
    if (!rank) return;
    uint32_t relation[8] = {277, id, id, 0, 0, 0, rank, 0}; // id, key, rank, value
    GuildCliAllianceMsg(relation);
}

TEST(AvCharOverhead, DisplayNamesByGuildMapAndDeath) {
    Names names;
    CharWorld world;
    AvSetCharClient(&names);
    StoreGuild(3, u"OWN", 0);
    StoreGuild(4, u"ALLY", 2);
    StoreGuild(5, u"LEAD", 1);
    StoreGuild(6, u"", 0);
    GuildCliContextGet()->playerGuildId = 3;
    constexpr TextStringId PLAIN = 0;
    struct Case {
        const char* what;
        AgentId agent;
        bool player, local, override, dead;
        uint32_t guild, map;
        TextStringId text; // PLAIN: the name alone
    };
    const Case cases[] = {
        {"a monster", 30, false, false, false, false, 0, MISSION_MAP_GAME, PLAIN},
        {"a dead monster", 31, false, false, false, true, 0, MISSION_MAP_GAME, 2027},
        {"a player without a guild", 32, true, false, false, false, 0, MISSION_MAP_GAME, PLAIN},
        {"a guild's tag", 33, true, false, false, false, 3, MISSION_MAP_GAME, 2067},
        {"the own guild in an outpost", 34, true, false, false, false, 3, MISSION_MAP_OUTPOST, 2068},
        {"an ally of rank 2 in an outpost", 35, true, false, false, false, 4, MISSION_MAP_OUTPOST, 32577},
        {"an ally of rank 1 in an outpost", 36, true, false, false, false, 5, MISSION_MAP_OUTPOST, 2067},
        {"an ally of rank 2 out of outposts", 37, true, false, false, false, 4, MISSION_MAP_GAME, 2067},
        {"a guild without a tag", 38, true, false, false, false, 6, MISSION_MAP_GAME, PLAIN},
        {"the local player under another name", 39, true, true, true, false, 3, MISSION_MAP_GAME, PLAIN},
        {"the local player", 40, true, true, false, false, 3, MISSION_MAP_GAME, 2067},
        {"a dead player", 41, true, false, false, true, 0, MISSION_MAP_GAME, PLAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCharView* view = world.Create(c.agent, c.player ? kPlayerClass : kMonsterClass, c.player ? c.agent : 0);
        ASSERT_TRUE(view);
        AvCharSetGuildNow(c.agent, c.guild);
        if (c.local) view->m_charFlags |= CHAR_VIEW_LOCAL;
        if (c.dead) view->m_charFlags |= CHAR_VIEW_DEAD;
        Names::override = c.override ? u"Other" : nullptr;
        s_av->map.kind = c.map;
        const char16_t* name = Names::Name(c.agent);
        const char16_t* tag = c.guild ? GuildCliGetTag(c.guild) : nullptr;
        const char16_t* expected = c.text == PLAIN  ? name
                                   : c.text == 2027 ? TextEncode(2027, 10, name, 0)
                                                    : TextEncode(c.text, 10, name, 8, tag, 0);
        const char16_t* shown = view->GetDisplayName();
        ASSERT_TRUE(shown);
        EXPECT_EQ(std::u16string(shown), std::u16string(expected));
    }
    // A name that is no coded text shows no name at all.
    EXPECT_EQ(world.Create(99, kMonsterClass, 0)->GetDisplayName(), nullptr);
    Names::override = nullptr;
}

// The name plate: the shown name in the light name colour (192 alpha while only proximity shows it); highlighted,
// a player's title in outposts at three quarters of that colour.
TEST(AvCharOverhead, MarkerRecordsCarryTheNameAndTheTitle) {
    Names names;
    CharWorld world;
    AvSetCharClient(&names);
    auto text = [](const char16_t* coded) { return coded ? std::u16string(coded) : std::u16string(u"(none)"); };
    struct Case {
        const char* what;
        AgentId agent;
        bool player;
        uint32_t map, title;
        bool titled;
    };
    const Case cases[] = {
        {"a titled player in an outpost", 50, true, MISSION_MAP_OUTPOST, 3, true},
        {"a titled player on a game map", 51, true, MISSION_MAP_GAME, 3, false},
        {"a player without a title", 52, true, MISSION_MAP_OUTPOST, 0, false},
        {"a monster", 53, false, MISSION_MAP_OUTPOST, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCharView* view = world.Create(c.agent, c.player ? kPlayerClass : kMonsterClass, c.player ? c.agent : 0);
        s_av->map.kind = c.map;
        Names::titleValue = c.title;
        MarkerRecord marker, highlight;
        view->GetMarkerInfo(&marker, &highlight);
        const uint32_t color = view->GetNameColor(true);
        EXPECT_EQ(text(marker.text), text(view->GetDisplayName()));
        EXPECT_EQ(marker.visible, 0u);
        EXPECT_EQ(marker.color, color);
        EXPECT_EQ(marker.nearColor, (color & 0xFFFFFF) | 0xC0000000);
        EXPECT_EQ(text(highlight.text), text(c.titled ? TextEncodeId(6006) : nullptr));
        if (c.titled) {
            uint32_t dimmed = color & 0xFF000000;
            for (unsigned shift : {0u, 8u, 16u})
                dimmed |= (color >> shift & 0xFF) * 3 / 4 << shift;
            EXPECT_EQ(highlight.color, dimmed);
        }
    }
    // The plate's message carries the name.
    world.messages.records.clear();
    CCharView* view = world.Create(54, kMonsterClass, 0);
    view->SetViewFlags(AV_FLAG_NEAR | AV_FLAG_FILTER_B, true);
    const auto added = world.messages.Of(UI_MSG_AGENT_MARKER_ADD);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(text(AvTestWorld::Marker(added[0]).name), text(Names::Name(54)));
    Names::titleValue = 0;
}

} // namespace AvCharOverheadTest
