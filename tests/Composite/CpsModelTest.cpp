#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Char/CharData.h"
#include "Composite/CpsTestWorld.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/MapFileWriter.h"
#include "Guild/Cli/GuildCli.h"
#include "Support/LogCapture.h"

using namespace ICps;

namespace {

constexpr uint32_t ITEM_GEOMETRY = 0x32000, WEAPON_FILE = 0x32010, BOW_FILE = 0x32020, MONSTER_FILE = 0x32030;
constexpr uint32_t ITEM_CLASS = 0x40, WEAPON_CLASS = 0x80;
constexpr unsigned PROFESSION = 1;

uint32_t Appearance(unsigned profession) {
    return CharDataAppearanceEncode(CHAR_APPEARANCE_PROFESSION, profession);
}

std::vector<std::u16string> With(const std::vector<std::u16string>& lines, const char16_t* part) {
    std::vector<std::u16string> found;
    for (const std::u16string& line : lines)
        if (line.find(part) != std::u16string::npos) found.push_back(line);
    return found;
}

class CpsModelTest : public CpsTestWorld {
protected:
    // The player content of PROFESSION and record 9, a chest item (type 15, component 3) of that profession.
    void LoadPlayer() {
        CompositePlayerContent content = m_fixture.PlayerContent(PROFESSION);
        content.records.push_back({15, PROFESSION, {ITEM_GEOMETRY}});
        m_fixture.WritePart(ITEM_GEOMETRY, ITEM_CLASS);
        m_fixture.Load(content);
    }
};

// Item components join the player's geometry list and linked items hang at their action points: a two-handed
// type takes links 0 and 1, the second asked for by name.
TEST_F(CpsModelTest, PlayerWearsComponentsAndLinkedItems) {
    LoadPlayer();
    m_fixture.WritePart(WEAPON_FILE, WEAPON_CLASS, true);
    MakeItem(20, 9, ITEM_FLAG_COMPOSITE);
    MakeItem(21, WEAPON_FILE, 0, 32);
    MakeItem(22, BOW_FILE, 0, 16); // its file is not downloaded yet
    CLogCapture log;
    HComposite player = Player(Appearance(PROFESSION));
    CompositeSetSlotItem(player, 2, 20, 0);
    CompositeSetSlotItem(player, 0, 21, 0);
    CompositeSetSlotItem(player, 1, 22, 0);
    CompositeProcessPending();
    EXPECT_EQ(With(log.Lines(), u"Composite"), std::vector<std::u16string>{});
    EXPECT_EQ(CompositeGetSlotClassFlags(player, 2), ITEM_CLASS);
    EXPECT_EQ(CompositeGetSlotClassFlags(player, 0), WEAPON_CLASS);
    HModel first = CompositeGetSlotModel(player, 0, false), second = CompositeGetSlotModel(player, 0, true);
    ASSERT_TRUE(first && second);
    EXPECT_NE(HandleGetObject(first, MODEL_KEY), HandleGetObject(second, MODEL_KEY));
    EXPECT_EQ(ModelGetGeometryFlags(second), WEAPON_CLASS);
    EXPECT_EQ(CompositeGetSlotModel(player, 1, false), nullptr); // not retried until set again
    HandleClose(first);
    HandleClose(second);
    // Taken off: the component and the links go.
    CompositeSetSlotItem(player, 2, 0, 0);
    CompositeSetSlotItem(player, 0, 0, 0);
    CompositeProcessPending();
    EXPECT_EQ(CompositeGetSlotClassFlags(player, 2), 0u);
    EXPECT_EQ(CompositeGetSlotModel(player, 0, true), nullptr);
    HandleClose(player);
}

// The same item with the same dye changes nothing; a new dye alone re-dyes the link in place.
TEST_F(CpsModelTest, SameItemTwiceAndDyeAlone) {
    LoadPlayer();
    m_fixture.WritePart(WEAPON_FILE, WEAPON_CLASS, true);
    MakeItem(21, WEAPON_FILE, 0, 2);
    HComposite player = Player(Appearance(PROFESSION));
    CompositeSetSlotItem(player, 0, 21, 0);
    CompositeProcessPending();
    CIComposite* object = Get(player);
    CompositeSetSlotItem(player, 0, 21, 0);
    EXPECT_EQ(object->m_linkInvalid, 0u);
    CompositeSetSlotItem(player, 0, 21, 5);
    EXPECT_EQ(object->m_linkInvalid, 0x2u);
    EXPECT_EQ(object->m_linkSlot[1], 0u);
    EXPECT_EQ(object->m_slotItemData[0].dye, 5u);
    EXPECT_TRUE(object->m_slotItemData[0].flags & SLOT_FLAG_CUSTOM_DYE);
    CompositeProcessPending();
    EXPECT_EQ(object->m_linkInvalid, 0u);
    HModel model = CompositeGetSlotModel(player, 0, false);
    EXPECT_TRUE(model);
    HandleCloseSafe(model);
    HandleClose(player);
}

// A slot-7 costume of file 2801 hides face, component 1 and hair; off again they show, but the slot-8 hat still
// hides the face.
TEST_F(CpsModelTest, CostumeAndHatHideHeadParts) {
    LoadPlayer();
    MakeItem(30, 2801, ITEM_FLAG_COMPOSITE);
    MakeItem(31, 2784, ITEM_FLAG_COMPOSITE);
    HComposite player = Player(Appearance(PROFESSION));
    CICompositePlayer* object = Object(player);
    CompositeSetSlotItem(player, 7, 30, 0);
    EXPECT_EQ(object->m_baseVisible & 7, 0);
    EXPECT_EQ(object->m_itemVisible & 7, 0);
    CompositeSetSlotItem(player, 8, 31, 0);
    EXPECT_EQ(object->m_baseVisible & 7, 0);
    CompositeSetSlotItem(player, 7, 0, 0);
    EXPECT_EQ(object->m_baseVisible & 7, 6);
    EXPECT_EQ(object->m_itemVisible & 7, 6);
    CompositeSetSlotItem(player, 8, 0, 0);
    EXPECT_EQ(object->m_baseVisible & 7, 7);
    CompositeProcessPending();
    HandleClose(player);
}

// Reloading releases the item components; set again they come back, and a composite reloaded twice or
// destroyed after a reload releases nothing twice.
TEST_F(CpsModelTest, ReloadedItemsAreSetAgain) {
    constexpr uint32_t LAYER = 0x34010;
    CompositePlayerContent content = m_fixture.PlayerContent(PROFESSION);
    content.records.push_back({15, PROFESSION, {ITEM_GEOMETRY, LAYER}});
    m_fixture.WritePart(ITEM_GEOMETRY, ITEM_CLASS);
    m_fixture.WriteTexture(LAYER, 0xFF603020);
    m_fixture.Load(content);
    HComposite player = Player(Appearance(PROFESSION));
    CICompositePlayer* object = Object(player);
    CompositeSetItem(player, 9, ITEM_COLOR_DEFAULT, 0);
    CompositeProcessPending();
    EXPECT_EQ(object->m_componentItem[3].m_id, 9u);
    CompositeReloadItems(player);
    CompositeReloadItems(player);
    EXPECT_EQ(object->m_componentItem[3].m_id, 0u);
    CompositeProcessPending();
    CompositeSetItem(player, 9, ITEM_COLOR_DEFAULT, 0);
    CompositeProcessPending();
    EXPECT_EQ(object->m_componentItem[3].m_id, 9u);
    EXPECT_TRUE(object->m_componentItem[3].m_texture[0]);
    CompositeReloadItems(player);
    HandleClose(player);
}

// A part whose texture is still a placeholder keeps its composite queued; once the file arrives the next pass
// takes the full texture and lets it go.
TEST_F(CpsModelTest, WaitingTexturesStayQueued) {
    constexpr uint32_t LATE = 0x34000;
    CompositePlayerContent content = m_fixture.PlayerContent(PROFESSION);
    content.records[4].files[1] = LATE; // a body part's colour layer
    m_fixture.WriteTexture(LATE + 1, 0xFF203040, {32, 32}, 2);
    m_fixture.Load(content);
    HComposite player = Player(Appearance(PROFESSION));
    CICompositePlayer* object = Object(player);
    EXPECT_EQ(object->m_waiting, 1u << 3);
    for (unsigned pass = 0; pass < 2; ++pass)
        CompositeProcessPending();
    EXPECT_EQ(object->m_waiting, 1u << 3);
    EXPECT_TRUE(object->m_componentBase[3].m_flags & 1u << COMPONENT_WAITING_SHIFT);
    m_fixture.WriteTexture(LATE, 0xFF203040);
    CompositeProcessPending();
    EXPECT_EQ(object->m_waiting, 0u);
    EXPECT_FALSE(object->m_componentBase[3].m_flags & COMPONENT_WAITING);
    HandleClose(player);
}

// Height alone rescales without queueing work; another race needs a new composite.
TEST_F(CpsModelTest, AppearanceChanges) {
    m_fixture.Load(m_fixture.PlayerContent(PROFESSION));
    const uint32_t appearance = Appearance(PROFESSION);
    HComposite player = Player(appearance);
    CompositeProcessPending();
    CICompositePlayer* object = Object(player);
    const uint32_t taller = appearance | CharDataAppearanceEncode(5, 7);
    float scale = 0;
    object->m_texturesChanged = 0;
    EXPECT_TRUE(CompositeSetAppearance(player, taller, &scale));
    EXPECT_FLOAT_EQ(scale, CompositeGetHeightScale(taller, 0, PROFESSION));
    HModel model = CompositeGetModel(player);
    EXPECT_FLOAT_EQ(ModelGetScale(model), scale);
    HandleClose(model);
    EXPECT_EQ(object->m_texturesChanged, 0u);
    EXPECT_FALSE(CompositeSetAppearance(player, taller | CharDataAppearanceEncode(4, 1), &scale));
    EXPECT_EQ(object->m_appearance, taller);
    HandleClose(player);
}

// An item of another profession, or marked for development, is refused and changes nothing.
TEST_F(CpsModelTest, ForeignAndDevelopmentItemsAreRefused) {
    CompositePlayerContent content = m_fixture.PlayerContent(PROFESSION);
    content.records.push_back({15, PROFESSION + 1, {ITEM_GEOMETRY}});
    content.records.push_back({15, PROFESSION, {ITEM_GEOMETRY}, CPS_FLAG_DEV});
    m_fixture.WritePart(ITEM_GEOMETRY, ITEM_CLASS);
    m_fixture.Load(content);
    HComposite player = Player(Appearance(PROFESSION));
    CompositeProcessPending();
    CLogCapture log;
    CompositeSetItem(player, 9, 0, 0);
    CompositeSetItem(player, 10, 0, 0);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{
                               u"2:Composite item 9 is not compatible with character profession 1",
                               u"2:Composite::ValidateComposite(): Composite item 10 marked with DEV flag used in "
                               u"LIVE build"}));
    EXPECT_EQ(Object(player)->m_componentItem[3].m_id, 0u);
    HandleClose(player);
}

// Without any content a player is the skeleton's placeholder, logged; substitution finds another race first.
TEST_F(CpsModelTest, MissingAssetsSubstituteOrFallBack) {
    {
        CLogCapture log;
        HComposite player = Player(Appearance(PROFESSION));
        EXPECT_EQ(With(log.Lines(), u"Failed to find any composite assets").size(), 1u);
        HModel model = CompositeGetModel(player);
        EXPECT_TRUE(model);
        HandleClose(model);
        HandleClose(player);
    }
    m_fixture.Load(m_fixture.PlayerContent(PROFESSION));
    CLogCapture log;
    HComposite player = Player(Appearance(PROFESSION) | CharDataAppearanceEncode(4, 1)); // race 1 has nothing
    EXPECT_EQ(With(log.Lines(), u"Composite: "),
              (std::vector<std::u16string>{u"1:Composite: Missing skeleton [race 1, sex 0, profession 1]",
                                           u"1:Composite: Substituting [race 0, sex 0, profession 1]"}));
    EXPECT_EQ(Object(player)->m_race, 0u);
    HandleClose(player);
}

// A base model reflects the current map's environment cube; without a map, the archive's neutral one.
TEST_F(CpsModelTest, BaseModelsReflectTheMapsCube) {
    constexpr uint32_t MAP_FILE = 0x35000;
    m_fixture.Load(m_fixture.PlayerContent(PROFESSION));
    auto cube = [](HComposite player) {
        HModel model = CompositeGetModel(player);
        HGrTexture texture = nullptr;
        ModelGetTexture(model, 4, &texture, nullptr);
        HandleClose(model);
        IGrTexture* object = texture ? IGrTextureResolve(texture) : nullptr;
        HandleCloseSafe(texture);
        return object;
    };
    HComposite plain = Player(Appearance(PROFESSION));
    // A sample whose image does not decode is a white cube; flag 1 makes it the map's reflections.
    m_fixture.models.WriteStream(
        MAP_FILE, 1, MapFileWriter::Client().Chunk(MAP_CHUNK_CUBEMAP, MapCubeMapBytes({{0, 0, 0, 1, {1, 2}}})).Save());
    ASSERT_TRUE(MapCreate(ModelFixtureWriter::Name(MAP_FILE).c_str(), nullptr, 0));
    HGrTexture mapCube = MapGetCubeMapByIndex(1);
    ASSERT_TRUE(mapCube);
    HComposite reflecting = Player(Appearance(PROFESSION));
    EXPECT_EQ(cube(reflecting), IGrTextureResolve(mapCube));
    IGrTexture* neutral = cube(plain);
    EXPECT_TRUE(neutral); // the graphics core's stand-in while the file is missing
    EXPECT_NE(neutral, IGrTextureResolve(mapCube));
    HandleClose(mapCube);
    HandleClose(reflecting);
    HandleClose(plain);
    MapDestroy();
}

TEST(CpsBlit, StepsBoundsAndEmblem) {
    const CompositeBlit rects[] = {{0, 0, 64, 64}, {64, 0, 128, 32}};
    const CompositeBlit bounds = {0, 0, 128, 64};
    CompositeBlitStep step = BlitStep(rects[1], bounds, 1);
    EXPECT_EQ(step.position.x, 32u);
    EXPECT_EQ(step.position.y, 0u);
    EXPECT_EQ(std::vector<uint32_t>({step.source.x0, step.source.y0, step.source.x1, step.source.y1}),
              (std::vector<uint32_t>{32, 0, 64, 16}));
    step = BlitStep(rects[0], {32, 16, 128, 64}, 0); // the source starts at the bounds' corner
    EXPECT_EQ(std::vector<uint32_t>({step.source.x0, step.source.y0, step.source.x1, step.source.y1}),
              (std::vector<uint32_t>{0u - 32, 0u - 16, 32, 48}));
    // The fixture tables' rectangles of component 0: (0, 0, 64, 64) and (64, 0, 128, 64).
    CompositeBlit found;
    GetBlitBounds(1, 0, BLIT_SKIN, 0, &found);
    EXPECT_EQ(std::vector<uint32_t>({found.x0, found.y0, found.x1, found.y1}), (std::vector<uint32_t>{0, 0, 128, 64}));
    GetBlitBounds(1, 0, BLIT_SKIN, 1, &found); // none: the empty rectangle from the texture's size
    EXPECT_EQ(std::vector<uint32_t>({found.x0, found.y0, found.x1, found.y1}), (std::vector<uint32_t>{512, 256, 0, 0}));
    EXPECT_EQ(CapeEmblemX(0), 104u);
    EXPECT_EQ(CapeEmblemX(1), 52u);
}

CIGrTexture2dData* Data(HGrTexture texture) {
    return static_cast<CIGrTexture2dData*>(IGrTextureResolve(texture)->m_data);
}

// Modes 0 and 1 of one id are two nodes; mode 2 without the full file scales the companion up as a placeholder,
// which the next request once the file is there replaces.
TEST_F(CpsModelTest, CacheNodesAndPlaceholders) {
    constexpr uint32_t FILE = 0x33000;
    m_fixture.WriteTexture(FILE + 1, 0xFF102030, {32, 32}, 2);
    bool placeholder = false;
    HGrTexture scaled = CacheGetTexture(FILE, 2, &placeholder);
    EXPECT_TRUE(placeholder);
    EXPECT_EQ(Data(scaled)->m_size.x, 64u);
    EXPECT_EQ(Data(scaled)->m_size.y, 64u);
    EXPECT_EQ(Data(scaled)->m_levels, 3u);
    HGrTexture again = CacheGetTexture(FILE, 2, &placeholder);
    EXPECT_TRUE(placeholder);
    EXPECT_EQ(Data(again), Data(scaled));
    HGrTexture reduced = CacheGetTexture(FILE, 1, &placeholder);
    EXPECT_FALSE(placeholder);
    EXPECT_NE(Data(reduced), Data(scaled));

    m_fixture.WriteTexture(FILE, 0xFF405060);
    HGrTexture full = CacheGetTexture(FILE, 0, &placeholder);
    EXPECT_FALSE(placeholder);
    EXPECT_NE(Data(full), Data(scaled));
    HGrTexture cached = CacheGetTexture(FILE, 2, &placeholder);
    EXPECT_FALSE(placeholder);
    EXPECT_EQ(Data(cached), Data(full));
    for (HGrTexture texture : {scaled, again, reduced, full, cached})
        HandleClose(texture);
    CacheClear();
}

// The character client's answers for creature tests.
class Creatures final : public ICompositeCharClient {
public:
    static inline uint32_t appearance = 0, classFlags = 0, skinFile = 0;
    static inline unsigned idCount = 0;
    uint32_t AgentGetAppearance(uint32_t) override { return appearance; }
    uint32_t AgentGetClassFlags(uint32_t) override { return classFlags; }
    bool ClassGetFiles(uint32_t, uint32_t* model, uint32_t* skin) override {
        *model = MONSTER_FILE;
        *skin = skinFile;
        return true;
    }
    bool AgentEnumCompositeData(uint32_t, unsigned* iterator, uint32_t* id) override {
        if (*iterator >= idCount) return false;
        *id = ITEM_GEOMETRY + (*iterator)++;
        return true;
    }
} s_creatures;

// The size byte scales creatures (0 as 100, logged); a hue shift without a skin texture is logged each time.
TEST_F(CpsModelTest, CreatureSizeAndHueShift) {
    m_fixture.WritePart(MONSTER_FILE, 0, true);
    CompositeSetCharClient(&s_creatures);
    const struct {
        uint32_t size;
        float scale;
        size_t logged;
    } cases[] = {{100, 1.0f, 0}, {0, 1.0f, 1}, {50, 0.5f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Creatures::appearance = c.size << 24;
        CLogCapture log;
        HModel model;
        float scale = 0;
        HComposite creature = CompositeCreateMonsterAgent(5, 12, {0, 0, 0}, &model, &scale);
        EXPECT_EQ(scale, c.scale);
        EXPECT_EQ(ModelGetScale(model), c.scale);
        EXPECT_EQ(With(log.Lines(), u"size 0").size(), c.logged);
        HandleClose(model);
        HandleClose(creature);
    }
    Creatures::appearance = 100u << 24 | 5 << 16 | (uint8_t)-20 << 8 | 10;
    CLogCapture log;
    for (unsigned i = 0; i < 2; ++i) {
        HComposite creature = CompositeCreateMonsterAgent(5, 12, {0, 0, 0}, nullptr, nullptr);
        HandleClose(creature);
    }
    EXPECT_EQ(With(log.Lines(), u"hue shift").size(), 2u); // nothing cached
    CompositeSetCharClient(&g_compositeCharClientDouble);
}

// Eight composite ids: seven are set and the eighth is logged.
TEST_F(CpsModelTest, AgentGeometryTakesSevenIds) {
    m_fixture.WriteSkeleton();
    m_fixture.WritePart(ITEM_GEOMETRY);
    CompositeSetCharClient(&s_creatures);
    Creatures::appearance = 100u << 24;
    Creatures::classFlags = 0x4;
    Creatures::idCount = 8;
    HComposite creature =
        CompositeCreateMonster(CompositeFixture::SKELETON_FILE, ITEM_GEOMETRY, {0, 0, 0}, nullptr, nullptr);
    CLogCapture log;
    CompositeApplyAgentGeometry(creature, 5);
    EXPECT_EQ(log.Lines(),
              std::vector<std::u16string>{
                  u"1:CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the model "
                  u"geometry was truncated."});
    Creatures::classFlags = 0;
    CompositeApplyAgentGeometry(creature, 5); // not a composite class
    EXPECT_TRUE(log.Lines().empty());
    HandleClose(creature);
    CompositeSetCharClient(&g_compositeCharClientDouble);
}

// An item's geometry: its own model file first, else the controlled player's sex's (sex 0 without one).
TEST_F(CpsModelTest, ItemGeometry) {
    CompositeFileRecord own = {16, 1, {700}};
    own.files[10] = 900;
    m_fixture.WriteData(CompositeDataBytes(1, {}, {{0, 0, {}}, own, {16, 1, {700}}, {3, 1, {701}}, {16, 1, {}}}));
    CompositeInit();
    CLogCapture log;
    EXPECT_EQ(CompositeGetItemGeometry(1), 900u);
    EXPECT_EQ(CompositeGetItemGeometry(2), 700u);
    EXPECT_EQ(CompositeGetItemGeometry(3), 0u);
    EXPECT_EQ(CompositeGetItemGeometry(4), 0u);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{
                  u"2:CICompositePlayer::GetCompositeGeometry(): Composite id 3 is not an item.",
                  u"2:CICompositePlayer::GetCompositeGeometry(): Composite id 4 does not have a geometry file."}));
}

} // namespace

namespace {

std::vector<uint8_t> Texels(HGrTexture texture) {
    CIGrTexture2dData* data = Data(texture);
    EXPECT_TRUE(data->m_bits);
    if (!data->m_bits) return {};
    const size_t bytes = ImgCalcFormatLevelSize(data->m_format, data->m_size, 0);
    return std::vector<uint8_t>(data->m_bits[0], data->m_bits[0] + bytes);
}

// The first texel, 0xAARRGGBB.
uint32_t Texel(HGrTexture texture) {
    CIGrTexture2dData* data = Data(texture);
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, data->m_size, 1, nullptr);
    GrImageBlt(argb, nullptr, GR_FORMAT_ARGB8888, data->m_bits, nullptr, data->m_format, data->m_size, 1, 0);
    const uint32_t texel = ReadLe32(argb[0]);
    GrImageFree(argb);
    return texel;
}

void ExpectColor(uint32_t texel, uint32_t expected) {
    for (unsigned shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(texel >> shift & 0xFF, expected >> shift & 0xFF, 8) << std::hex << texel << " for " << expected;
}

// Interface pictures: a model file's picture as it is; dyed through its mask into a 64 x 64 picture, alike from
// an item's record; a composite id through its geometry file; a file without a picture gives the fallback and a
// composite without geometry a white square, each logged.
TEST_F(CpsModelTest, UiTextures) {
    constexpr uint32_t PICTURED = 0x36000, MASKED = 0x36010, BARE = 0x36020, FALLBACK = 54560;
    constexpr uint32_t DYE = 1, TINT = 1; // a colour of the fixture tables
    GrTextureSetModifyBudget(false);
    m_fixture.WriteTexture(PICTURED, 0xFF204080, {64, 64}, 1, 1);
    m_fixture.WriteTexture(MASKED, 0xFF804020, {64, 64}, 1, 1);
    m_fixture.WriteTexture(MASKED, 0xFFFFFFFF, {64, 64}, 1, 12); // dyes the whole picture
    m_fixture.WriteTexture(BARE, 0xFF000000);                    // a file without a picture
    m_fixture.WriteTexture(FALLBACK, 0xFF00FF00);
    m_fixture.WriteTexture(FALLBACK + 1, 0x00000000); // dyes nothing
    m_fixture.WriteData(CompositeDataBytes(1, {}, {{0, 0, {}}, {16, PROFESSION, {PICTURED}}, {16, PROFESSION, {}}}));
    CompositeInit();
    MakeItem(40, MASKED, ITEM_FLAG_DYE_PACKED, 3, TINT, DYE);

    HGrTexture plain = CompositeLoadUiTexture(MASKED);
    ExpectColor(Texel(plain), 0xFF804020);
    float tint[5];
    ConstItemColorGetTint(DYE, ITEM_FLAG_DYE_PACKED, TINT, tint);
    HGrTexture expected = GrTextureDuplicate(plain);
    GrTextureAdjustColor(expected, tint[0], tint[1], tint[2], tint[3], tint[4]);
    HGrTexture dyed = CompositeLoadDyedUiTexture(MASKED, 0, DYE, TINT);
    EXPECT_EQ(Data(dyed)->m_format, GR_FORMAT_DXT3);
    EXPECT_EQ(Data(dyed)->m_size.x, 64u);
    EXPECT_EQ(Data(dyed)->m_size.y, 64u);
    ExpectColor(Texel(dyed), Texel(expected));
    EXPECT_NE(Texel(dyed) & 0xFFFFFF, Texel(plain) & 0xFFFFFF);
    HGrTexture item = CompositeLoadItemUiTexture(40);
    EXPECT_EQ(Texel(item), Texel(dyed));
    HGrTexture composite = CompositeLoadFileUiTexture(1, ITEM_FLAG_COMPOSITE);
    ExpectColor(Texel(composite), 0xFF204080);

    CLogCapture log;
    HGrTexture fallback = CompositeLoadDyedUiTexture(BARE, 0, DYE, TINT);
    ExpectColor(Texel(fallback), 0xFF00FF00);
    HGrTexture white = CompositeLoadFileUiTexture(2, ITEM_FLAG_COMPOSITE);
    EXPECT_EQ(Texel(white), 0xFFFFFFFFu);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{
                  u"2:Riff: bad signature 20534444", // the bare file is a texture, not a packed model
                  u"2:LoadUiTexture(): Model (fileId = 0x36020) missing ui texture.",
                  u"2:CICompositePlayer::GetCompositeGeometry(): Composite id 2 does not have a geometry file.",
                  u"2:LoadUiTexture(): Composite 2 does not have geometry."}));
    for (HGrTexture texture : {plain, expected, dyed, item, composite, fallback, white})
        HandleClose(texture);
    GrTextureSetModifyBudget(true);
}

// A picture a file holds in a format of its own (ARGB 8888 among them, which takes no mask copy of its own) is
// dyed alike: through a full mask as the block picture, through an empty mask not at all. One the blitter cannot
// read (BGR 888) is refused with one line and left empty.
TEST_F(CpsModelTest, UiTexturesDyeAnyPictureFormat) {
    constexpr uint32_t REFERENCE = 0x36100, FIRST = 0x36110, UNREADABLE = 0x36180, COLOR = 0xFF884422;
    constexpr uint32_t DYE = 1, TINT = 1;
    GrTextureSetModifyBudget(false);
    m_fixture.WriteTexture(REFERENCE, COLOR, {64, 64}, 1, 1);
    m_fixture.WriteTexture(REFERENCE, 0xFFFFFFFF, {64, 64}, 1, 12);
    CompositeInit();
    HGrTexture reference = CompositeLoadDyedUiTexture(REFERENCE, 0, DYE, TINT);
    const uint32_t dyedColor = Texel(reference);
    EXPECT_NE(dyedColor & 0xFFFFFF, COLOR & 0xFFFFFF);

    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, {64, 64}, 1, nullptr);
    for (unsigned i = 0; i < 64 * 64; ++i)
        WriteLe32(argb[0] + 4 * i, COLOR);
    const GrFormat formats[] = {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_RGB565, GR_FORMAT_DXT1,
                                GR_FORMAT_ABGR8888};
    uint32_t file = FIRST;
    for (GrFormat format : formats) {
        for (uint32_t maskAlpha : {0xFFu, 0x00u}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", mask alpha " << maskAlpha);
            m_fixture.WriteImage(file, argb, {64, 64}, 1, format, 1);
            m_fixture.WriteTexture(file, maskAlpha << 24 | 0xFFFFFF, {64, 64}, 1, 12);
            HGrTexture dyed = CompositeLoadDyedUiTexture(file, 0, DYE, TINT);
            EXPECT_EQ(Data(dyed)->m_format, GR_FORMAT_DXT3);
            ExpectColor(Texel(dyed), maskAlpha ? dyedColor : COLOR);
            HandleClose(dyed);
            ++file;
        }
    }

    m_fixture.WriteImage(UNREADABLE, argb, {64, 64}, 1, GR_FORMAT_BGR888, 1);
    m_fixture.WriteTexture(UNREADABLE, 0xFFFFFFFF, {64, 64}, 1, 12);
    CLogCapture log;
    HGrTexture refused = CompositeLoadDyedUiTexture(UNREADABLE, 0, DYE, TINT);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:ProcessBlt(): No conversion from format 25 to format 17 "
                                                        u"with flags 0"}));
    EXPECT_FALSE(Data(refused)->m_valid);
    EXPECT_EQ(Texel(refused), 0u);
    HandleClose(refused);
    GrImageFree(argb);
    HandleClose(reference);
    GrTextureSetModifyBudget(true);
}

// The base shape coloured by a tint, as a cape without pattern, overlay or emblem shows.
std::vector<uint8_t> TintedBase(HGrTexture base, const float tint[5]) {
    HGrTexture expected = CompositeCreateCapeTexture(0);
    GrTextureCopy(expected, {0, 0}, base, 0);
    GrTextureAdjustColor(expected, tint[0], tint[1], tint[2], tint[3], tint[4]);
    std::vector<uint8_t> texels = Texels(expected);
    HandleClose(expected);
    return texels;
}

// A team colour without a cape colours the base shape only; a cape of style 0 draws no overlay, one of style 1
// does.
TEST_F(CpsModelTest, CapesAndTeamColours) {
    GrTextureSetModifyBudget(false);
    uint32_t baseFile, overlayFile;
    ConstCapeGetShapeFiles(0, &baseFile, &overlayFile);
    m_fixture.WriteTexture(baseFile, 0xFFC08040, {256, 128});
    m_fixture.WriteTexture(overlayFile, 0x40FFFFFF, {256, 128});
    bool placeholder;
    HGrTexture base = CacheGetTexture(baseFile, 0, &placeholder);
    float tint[5];
    ConstColorGetTeamTint(1, tint);
    HGrTexture cape = CompositeCreateCapeTexture(0);
    CompositeBlitCape(cape, 0, nullptr, 1);
    EXPECT_EQ(Texels(cape), TintedBase(base, tint));

    GuildCape record = {3, 0, 0, 0, 0, 0, 0};
    ConstColorGetGuildColorPacked(record.backgroundColor, tint);
    CompositeBlitCape(cape, 0, &record, 0);
    EXPECT_EQ(Texels(cape), TintedBase(base, tint));
    record.style = 1;
    CompositeBlitCape(cape, 0, &record, 0);
    EXPECT_NE(Texels(cape), TintedBase(base, tint));
    record.style = 40; // beyond the styles: logged, no overlay
    CompositeBlitCape(cape, 0, &record, 0);
    EXPECT_EQ(Texels(cape), TintedBase(base, tint));
    HandleClose(cape);
    HandleClose(base);
    CacheClear();
    GrTextureSetModifyBudget(true);
}

// A class's skin shifted by the hue bytes (10, -20, 5) as brightness 0, contrast 1, hue 0.628, saturation 0.8 and
// value 1.05; the class's next creature takes the shifted skin from the cache, not shifted again.
TEST_F(CpsModelTest, CreatureSkinsAreHueShiftedOnce) {
    constexpr uint32_t SKIN = 0x34020;
    GrTextureSetModifyBudget(false);
    m_fixture.WritePart(MONSTER_FILE, 0, true);
    m_fixture.WriteTexture(SKIN, 0xFF806040);
    CompositeSetCharClient(&s_creatures);
    Creatures::skinFile = SKIN;
    Creatures::appearance = 100u << 24 | 5 << 16 | (uint8_t)-20 << 8 | 10;
    HModel models[2];
    HComposite creatures[2];
    HGrTexture skins[2];
    for (unsigned i = 0; i < 2; ++i) {
        creatures[i] = CompositeCreateMonsterAgent(5 + i, 12, {0, 0, 0}, &models[i], nullptr);
        ModelGetTexture(models[i], 0, &skins[i], nullptr);
        ASSERT_TRUE(skins[i]);
    }
    HGrTexture expected = GrTextureDuplicate(skins[0]);
    HGrTexture stored = GrTextureLoad(ModelFixtureWriter::Name(SKIN).c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
    GrTextureCopy(expected, {0, 0}, stored, 0);
    GrTextureAdjustColor(expected, 0, 1, 0.628f, 0.8f, 1.05f);
    EXPECT_EQ(Texels(skins[0]), Texels(expected));
    EXPECT_EQ(Texels(skins[1]), Texels(expected));
    EXPECT_NE(Texels(stored), Texels(expected));
    for (HGrTexture texture : {skins[0], skins[1], expected, stored})
        HandleClose(texture);
    for (unsigned i = 0; i < 2; ++i) {
        HandleClose(models[i]);
        HandleClose(creatures[i]);
    }
    Creatures::skinFile = 0;
    Creatures::appearance = 0;
    CompositeSetCharClient(&g_compositeCharClientDouble);
    GrTextureSetModifyBudget(true);
}

} // namespace
