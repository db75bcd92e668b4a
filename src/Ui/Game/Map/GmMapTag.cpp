/*
 * Shows a mission's place on the map as a tag frame holding an optional name label and an optional
 * icon, the icon being a stack of image child frames. ImageSet turns the mission's kind, level,
 * flags and hard mode into an ordered list of tokens; UpdateImages compares it with the tokens
 * already shown, and Apply sends the images that differ to their frames. Mouse, party, guild and
 * quest messages lead back into that same update. Image lists and tinted fills are shared between
 * icons, so the icon class must be initialised before an icon is created.
 */
#include "Ui/Game/Map/GmMapTag.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstColor.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapView.h"

namespace {

constexpr unsigned LOCATION_IMAGE_LISTS = 58;
// One past the last list, so a fill token that carries it can't be mistaken for a row of
// LIST_ROWS.
constexpr unsigned LIST_NONE = LOCATION_IMAGE_LISTS;
// Image i of an icon is the child with code CHILD_IMAGE_FIRST + i, which is how frames are found
// again without storing their ids.
constexpr unsigned CHILD_IMAGE_FIRST = 0x1000000, CHILD_IMAGE_TERM = 0x2000000;
constexpr unsigned TEXT_STYLE = 0x300, ICON_STYLE = 0x300, IMAGE_STYLE = 0x300;
constexpr unsigned LABEL_STYLE_TAG = 8, LABEL_STYLE_AREA = 7;
constexpr unsigned LABEL_MARGINS_FLAGS = 0x103;
constexpr uint32_t LABEL_QUEST_COLOR = 0xFF00FF00;
constexpr uint32_t MISSION_FLAG_HARD_ONLY = 0x10000000, MISSION_FLAG_REPLACED = 0x8000000, MISSION_FLAG_PORT = 0x10000;
constexpr unsigned TYPE_AREA = 2;
constexpr uint32_t QUEST_MISSION_SPECIAL = 17, QUEST_MISSION_OF_SPECIAL = 837;
constexpr uint32_t FILE_CURSOR_TRAVEL = 36880;
constexpr unsigned ICON_GAMEPAD_FLAGS = 0x30;
constexpr unsigned TIMER_PULSE_UP = 0, TIMER_PULSE_DOWN = 1;
constexpr float PULSE_LOW = 0.2f, PULSE_HIGH = 0.5f, PULSE_UP_SECONDS = 0.2f, PULSE_DOWN_SECONDS = 1.1f;
// One whole cycle, 0.2 s up plus 1.1 s down, so a random first delay can put an icon at any phase
// of the pulse.
constexpr float PULSE_START_MAX = 1.3f;
constexpr uint32_t PLACEHOLDER_COLOR = 0xFFB000B0, PLACEHOLDER_HIGHLIGHT = 0xFFFF00FF;
constexpr float PLACEHOLDER_SIDE = 64, EMBLEM_SIDE = 24;
// Row 14 of LIST_ROWS, a 128 by 64 art of two images: 0 is plain and 1 highlighted, which lets the
// highlight serve as the index.
constexpr unsigned LIST_FACTION_FILL = 14;
constexpr uint32_t FILL_MATERIAL_FLAGS = 0x20003E0, FILL_TEXTURE_FLAGS = 0x12, EMBLEM_TEXTURE_FLAGS = 0x812;
constexpr uint32_t EMBLEM_LOAD_FLAGS = 80;
constexpr uint32_t TEXTURE_OP = 7;
#ifdef VANDREL_TEST_HOOKS
constexpr unsigned ICON_MSG_TEST_GET = FRAME_MSG_EX + 2;
#endif

enum : uint32_t {
    TOKEN_FILL_BACKGROUND = 0,
    TOKEN_FILL_EMBLEM = 1,
    TOKEN_PLACEHOLDER = 2,
    TOKEN_LIST = 3,
};

// Describes one image of an icon. The index is an image number for TOKEN_LIST and the highlight, 0
// or 1, for the other types. Equality decides whether an image is sent again, so whatever changes
// the picture has to be in here; the owner of a location is not, which is why a change of owner
// goes through RebuildImages.
struct Token {
    uint32_t type, list, index, overlay;
    bool operator==(const Token&) const = default;
};

// Sizes of the whole art and of one image in it. Margins are the border left out when the icon is
// measured, and the anchor is the image point that lands on the centre of the icon.
struct Metrics {
    uint16_t artW, artH, imageW, imageH;
    uint8_t margins[4]; // left, top, right, bottom
    uint8_t anchorX, anchorY;
};
constexpr Metrics METRICS[23] = {
    {256, 128, 128, 128, {40, 27, 40, 27}, 64, 64}, {128, 64, 64, 64, {8, 2, 8, 2}, 30, 40},
    {128, 128, 32, 32, {2, 0, 2, 0}, 16, 2},        {64, 32, 32, 32, {3, 2, 3, 2}, 15, 20},
    {256, 128, 128, 128, {15, 23, 23, 15}, 64, 64}, {128, 64, 64, 64, {10, 10, 10, 10}, 32, 32},
    {128, 64, 64, 64, {16, 13, 16, 13}, 32, 32},    {256, 128, 128, 128, {30, 30, 30, 30}, 64, 64},
    {256, 128, 128, 128, {28, 22, 28, 22}, 64, 64}, {128, 64, 64, 64, {7, 2, 7, 2}, 32, 32},
    {256, 128, 128, 128, {21, 21, 21, 21}, 64, 64}, {256, 128, 128, 128, {23, 16, 23, 16}, 64, 64},
    {256, 128, 128, 128, {18, 18, 18, 18}, 64, 64}, {256, 128, 128, 128, {17, 17, 17, 17}, 64, 64},
    {128, 64, 64, 64, {8, 8, 8, 8}, 32, 32},        {256, 128, 128, 128, {36, 36, 36, 36}, 64, 64},
    {256, 128, 128, 128, {20, 20, 20, 20}, 64, 64}, {128, 64, 64, 64, {0, 0, 0, 0}, 32, 32},
    {64, 32, 32, 32, {0, 0, 0, 0}, 16, 16},         {128, 64, 64, 64, {16, 9, 16, 9}, 32, 32},
    {128, 64, 64, 64, {12, 12, 12, 12}, 32, 32},    {256, 128, 128, 128, {18, 18, 18, 18}, 64, 64},
    {256, 128, 256, 64, {0, 0, 0, 0}, 128, 56},
};

// With single set the file holds one image and the art size is taken from the image size instead
// of artW and artH. The metrics field is an index into METRICS.
struct ListRow {
    uint32_t file;
    bool single;
    GrFormat format;
    uint8_t texOp;
    uint8_t metrics;
};
constexpr GrFormat DXT3 = GR_FORMAT_DXT3, DXT5 = GR_FORMAT_DXT5, DXTL = GR_FORMAT_DXTL, ARGB = GR_FORMAT_ARGB8888;
// ImageSet names these rows by bare number, so the order is fixed: inserting or moving a row
// shifts the pictures of the rows after it. Some files appear twice with different metrics, such
// as rows 25 and 27, to give a 128 and a 64 unit version of the same art.
constexpr ListRow LIST_ROWS[LOCATION_IMAGE_LISTS] = {
    {55410, false, DXT3, 7, 1},   {79517, false, DXT3, 7, 2},   {79518, false, DXTL, 4, 2},
    {164508, false, DXT3, 7, 4},  {164510, false, DXT5, 7, 5},  {164512, false, DXT3, 7, 0},
    {337393, false, DXT3, 7, 1},  {175139, false, DXT3, 7, 0},  {175141, true, DXTL, 4, 0},
    {175143, true, DXT3, 7, 0},   {175145, true, DXT3, 7, 0},   {175147, false, DXT3, 7, 1},
    {175149, false, DXT3, 7, 3},  {175151, false, DXT3, 7, 1},  {175153, false, DXT5, 7, 6},
    {175155, false, DXT5, 7, 8},  {175157, false, DXT5, 7, 7},  {175159, true, DXT5, 4, 7},
    {175161, true, DXT5, 7, 7},   {175163, true, DXT5, 7, 7},   {175165, true, DXT5, 7, 7},
    {175167, false, DXT5, 7, 8},  {175169, false, DXT5, 7, 9},  {175171, false, DXT5, 7, 7},
    {265592, true, DXTL, 4, 12},  {265594, true, DXT5, 7, 13},  {265596, false, DXT5, 4, 13},
    {265594, true, DXT5, 7, 14},  {265596, false, DXT5, 4, 14}, {229446, false, DXT5, 7, 11},
    {229448, false, DXT5, 7, 12}, {229452, true, DXT5, 7, 12},  {229454, true, DXT5, 7, 12},
    {229456, true, DXT5, 7, 12},  {229458, false, DXT5, 7, 12}, {205483, false, DXT5, 7, 15},
    {205485, false, DXT5, 7, 16}, {275558, false, DXT5, 7, 10}, {229462, false, DXT5, 7, 11},
    {229464, false, DXT5, 7, 12}, {229468, true, DXT5, 7, 12},  {229470, true, DXT5, 7, 12},
    {229472, true, DXT5, 7, 12},  {205487, false, DXT5, 7, 15}, {205489, false, DXT5, 7, 16},
    {329775, false, ARGB, 7, 17}, {329775, false, ARGB, 7, 18}, {329777, false, ARGB, 7, 19},
    {329776, false, ARGB, 7, 20}, {284001, false, DXT5, 7, 22}, {284003, false, DXT5, 7, 21},
    {284005, true, DXTL, 4, 21},  {284007, true, DXT5, 7, 21},  {284009, true, DXT5, 7, 21},
    {284011, true, DXT5, 7, 21},  {284013, false, DXT5, 7, 21}, {329779, false, ARGB, 7, 19},
    {329778, false, ARGB, 7, 20},
};
constexpr uint32_t LIST_TEX_OP_FLAGS = 18;

// The metrics pointer refers to the constant METRICS table, so it needs no release.
struct ImageList {
    HFrameImageList list;
    unsigned count;
    const Metrics* metrics;
};
// Indexed by the row number of LIST_ROWS. Filled at class init and emptied at class term.
TArray<ImageList> s_lists;
// Tinted faction fills, made once per (team colour, highlight).
struct Fill {
    // The pair is the search key; highlight is also the image index within LIST_FACTION_FILL.
    unsigned color, highlight;
    HGrMaterial material;
    Vec2 texSize, texPos;
};
// Grows on demand in FactionFill and owns one material reference per entry until ReleaseLists.
TArray<Fill> s_fills;
#ifdef VANDREL_TEST_HOOKS
unsigned s_fillsMade;
#endif

// Expects an empty array, so a second class init without a release between them trips the
// assertion. Rows are added in table order to keep the array index equal to the row number.
void BuildLists() {
    ASSERT_TEXT(!s_lists.Count(), "!sm_locationImageLists.Count()");
    for (const ListRow& row : LIST_ROWS) {
        const Metrics& m = METRICS[row.metrics];
        ImgDims image = {m.imageW, m.imageH};
        ImgDims art = row.single ? image : ImgDims{m.artW, m.artH};
        // Images are counted as a grid: 256x128 art with 128x128 images gives 2 x 1 = 2, 128x128
        // art with 32x32 images gives 4 x 4 = 16, and a single row gives 1.
        unsigned count = (art.x / image.x) * (art.y / image.y);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(row.file, path);
        HFrameImageList list =
            FrameImageListCreateFromArt(row.format, row.texOp, LIST_TEX_OP_FLAGS, image, art, path, count);
        s_lists.Add({list, count, &m});
    }
}

// Closes the shared handles before freeing the arrays that hold them. Both arrays must end up
// empty, since BuildLists asserts it and FactionFill would otherwise return closed materials.
void ReleaseLists() {
    for (const ImageList& list : std::span(s_lists.Ptr(), s_lists.Count())) {
        ASSERT_TEXT(list.list, "m_imageList");
        HandleClose(list.list);
    }
    s_lists.Free();
    for (const Fill& fill : std::span(s_fills.Ptr(), s_fills.Count()))
        HandleClose(fill.material);
    s_fills.Free();
}

// Image properties of a token: what the image control shows and where it sits.
struct Image {
    HGrMaterial material; // a reference of the caller's; null shows nothing
    Vec2 texSize, texPos;
    float anchor[2], size[2];
    float margins[4];
    bool rotated; // the emblem's texture coordinates turn a quarter
};

// Leaves material, texSize and texPos alone; the caller fills those from the list or from the
// fill.
void ListLayout(Image* image, const Metrics& m) {
    image->anchor[0] = m.anchorX;
    image->anchor[1] = m.anchorY;
    image->size[0] = m.imageW;
    image->size[1] = m.imageH;
    for (unsigned i = 0; i < 4; ++i)
        image->margins[i] = m.margins[i];
}

// Looks the pair up first and creates the tinted material only on a miss. The result refers into
// s_fills, so use it before the next call, which may add an entry and move the array.
const Fill& FactionFill(unsigned color, unsigned highlight) {
    for (const Fill& fill : std::span(s_fills.Ptr(), s_fills.Count()))
        if (fill.color == color && fill.highlight == highlight) return fill;
    Fill fill = {color, highlight, nullptr, {}, {}};
    // The image is requested as a new texture because the tint below changes the texture itself,
    // and the shared list art has to keep its own colours for ordinary tokens.
    HGrTexture texture =
        FrameImageListNewImage(s_lists[LIST_FACTION_FILL].list, highlight, &fill.texSize, &fill.texPos);
    float tint[5];
    ConstColorGetTeamTint(color, tint);
    GrTextureAdjustColor(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
    fill.material =
        GrMaterialCreate(1, &texture, &TEXTURE_OP, &FILL_TEXTURE_FLAGS, nullptr, nullptr, FILL_MATERIAL_FLAGS, 0);
    // Gives up the local texture reference; only the material is kept in the cache.
    HandleClose(texture);
#ifdef VANDREL_TEST_HOOKS
    ++s_fillsMade;
#endif
    s_fills.Add(fill);
    return s_fills.Top();
}

// Builds a new material on each call, with no cache, and passes its reference to the caller. An
// emblem without a file gives null, which shows nothing.
HGrMaterial Emblem(const GuildCliMapEntry& holder, unsigned highlight) {
    uint32_t file = ConstCapeGetEmblemFile(holder.cape.emblem);
    if (!file) return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    HGrTexture texture = GrTextureLoad(path, EMBLEM_LOAD_FLAGS);
    GrTextureRemoveLevel(texture, false);
    GrTextureUnpackAlpha(texture, 1);
    // The highlight changes only the first factor, 0.9 against 0.7; the other adjustments are the
    // same in both states.
    GrTextureAdjustColor(texture, highlight ? 0.9f : 0.7f, 1, 0, 0, 1);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &TEXTURE_OP, &EMBLEM_TEXTURE_FLAGS, nullptr, nullptr, FILL_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    return material;
}

// Resolves a token into a material and its geometry. The material reference belongs to the caller,
// and Apply closes it. An unknown type yields a zeroed image with no material.
Image TokenImage(const Token& token, MissionId mission) {
    Image image = {};
    switch (token.type) {
    case TOKEN_LIST: {
        ASSERT_TEXT(token.list < LOCATION_IMAGE_LISTS, "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
        const ImageList& list = s_lists[token.list];
        // Lists differ in length, so an index of 1 on a single-image list stops here. ImageSet
        // passes an explicit 0 for those lists.
        ASSERT_TEXT(token.index < list.count, "imageToken.imageIndex < imageList.GetImageCount()");
        image.material = FrameImageListGetImage(list.list, token.index, &image.texSize, &image.texPos);
        ListLayout(&image, *list.metrics);
        break;
    }
    case TOKEN_FILL_BACKGROUND: {
        // The owner is read at this moment rather than taken from the token, so the same token can
        // give another colour after the location changes hands.
        const Fill& fill = FactionFill(GmMapOwnerToTeamColor(GmMapGetLocationOwner(mission)), token.index);
        // The cache keeps its own reference. Without the duplicate, the close in Apply would
        // release the material that s_fills still holds.
        image.material = (HGrMaterial)HandleDuplicate(fill.material);
        image.texSize = fill.texSize;
        image.texPos = fill.texPos;
        ListLayout(&image, *s_lists[LIST_FACTION_FILL].metrics);
        break;
    }
    case TOKEN_FILL_EMBLEM:
        // The geometry is set before the holder is looked up, so an emblem with no holder still
        // has a 24 unit box, with margins of zero, but draws nothing.
        image.size[0] = image.size[1] = EMBLEM_SIDE;
        image.anchor[0] = image.anchor[1] = EMBLEM_SIDE / 2;
        image.texSize = {1, 1};
        image.rotated = true;
        if (const GuildCliMapEntry* holder = GuildCliFindMapEntry(mission))
            image.material = Emblem(*holder, token.index);
        break;
    case TOKEN_PLACEHOLDER: {
        const uint32_t color = token.index ? PLACEHOLDER_HIGHLIGHT : PLACEHOLDER_COLOR;
        // A flat square of 64 units, anchored in its middle at 32, for missions the builder has no
        // picture for.
        image.material = GrMaterialCreateSolid(&color, FILL_MATERIAL_FLAGS, 0);
        image.texSize = {1, 1};
        image.size[0] = image.size[1] = PLACEHOLDER_SIDE;
        image.anchor[0] = image.anchor[1] = PLACEHOLDER_SIDE / 2;
        break;
    }
    }
    return image;
}

// Icon: the image set.

struct CMapLocationIcon {
    FrameId frameId = 0;
    // Out of range until CreateIcon sets it, so use before creation is caught by range checks.
    MissionId mission = MISSIONS;
    // Runs in step with images and with the child frames: entry i of both arrays belongs to child
    // CHILD_IMAGE_FIRST + i. Change them together.
    TArray<Token> currentImages;
    // Kept for measuring and layout only. The material in these copies is null, because Apply has
    // already closed it.
    TArray<Image> images; // the properties each current token was applied with
    // 0 is the full icon and 1 the compact one; MAP_TAG_MSG_SET_MODE changes it.
    unsigned mode = 0;
#ifdef VANDREL_TEST_HOOKS
    // Number of Apply calls made by the latest UpdateImages, which shows how many images were
    // really sent.
    unsigned applied = 0;
#endif
};

// Builds the tokens for one mission in one state. Token order becomes layer order, so background,
// fill, badges and overlay must be added in that sequence. Hard mode and level are read once in
// the constructor, so a builder describes a single moment and is made anew for each update.
class ImageSet {
public:
    ImageSet(MissionId mission, unsigned mode, bool highlight) : m_mission(mission), m_h(highlight) {
        const MissionClientData& data = *ConstMissionGetClientData(mission);
        m_data = &data;
        m_kind = GmMissionGetMapTag(mission);
        m_hard = PartyCliIsHardMode();
        m_port = (data.flags & MISSION_FLAG_PORT) != 0;
        m_compact = mode == 1;
        // Depends on m_hard, set above, because the level is asked for in the current difficulty.
        m_level = CharCliGetMissionLevel(mission, m_hard);
        m_tokens.SetGrowthStep(16);
    }
    // Appends to m_tokens without clearing it, so call it once per builder. The returned reference
    // lives only as long as the builder.
    const TArray<Token>& Build() {
        // Tested before the world, so these missions never reach the world's own builder.
        if (m_data->flags & MISSION_FLAG_REPLACED) {
            if (m_mission == 374 || m_mission == 383) {
                // Index 0 is explicit because rows 25 and 27 hold one image; the highlight is
                // carried by the second token, whose list has two.
                List(m_compact ? 27 : 25, 0);
                List(m_compact ? 28 : 26);
            } else if (m_mission >= 756 && m_mission <= 758) {
                List(m_compact ? 46 : 45);
            } else {
                Placeholder();
            }
            return m_tokens;
        }
        // The world picks the builder: its locations carry their own image families.
        switch (m_data->world) {
        case 2: Faction(); break;
        case 4: Type4(); break;
        case 5: Type5(); break;
        case 0:
        case 1:
        case 3: Generic(); break;
        default: Placeholder(); break;
        }
        return m_tokens;
    }

private:
    // The highlight picks the image, 0 plain or 1 under the mouse, so the list must hold at least
    // two images.
    void List(unsigned list) { m_tokens.Add({TOKEN_LIST, list, m_h ? 1u : 0u, 0}); }
    void List(unsigned list, unsigned index) { m_tokens.Add({TOKEN_LIST, list, index, 0}); }
    // Like List, but marked so that Apply starts it faint and Pulse fades it in and out.
    void Overlay(unsigned list, unsigned index) { m_tokens.Add({TOKEN_LIST, list, index, 1}); }
    void Placeholder() { m_tokens.Add({TOKEN_PLACEHOLDER, 0, m_h ? 1u : 0u, 0}); }
    // Adds nothing for a location without an owner. Otherwise the tinted ground comes first and
    // the holder's emblem lies over it.
    void FactionFill() {
        if (GmMapGetLocationOwner(m_mission) == MAP_OWNER_NONE) return;
        m_tokens.Add({TOKEN_FILL_BACKGROUND, LIST_NONE, m_h ? 1u : 0u, 0});
        m_tokens.Add({TOKEN_FILL_EMBLEM, LIST_NONE, m_h ? 1u : 0u, 0});
    }
    // Decides whether the pulsing overlay is added. World 0 reads the level as bits and wants bit
    // 1 set, so level 1 is still unfinished there, while in worlds 2, 4 and 5 a level of 1 is
    // enough to end it. Worlds 1 and 3 have no overlay.
    bool Unfinished() const {
        switch (m_data->world) {
        case 0: return m_kind == 5 && !(m_level & 2);
        case 2: return (m_kind == 5 || m_kind == 6) && m_level == 0;
        case 4:
        case 5: return m_kind == 5 && m_level == 0;
        default: return false;
        }
    }
    // Ports and compact icons look the same in these worlds as elsewhere, so the world builders
    // pass them to Generic before looking at the kind.
    bool HandsOver() const { return m_port || m_compact; }

    void Generic() {
        // Comes before the compact test because ports have a compact list of their own and would
        // otherwise fall into Compact.
        if (m_port) return List(m_compact ? 4 : 3);
        if (m_compact) return Compact();
        switch (m_kind) {
        case 1:
        case 12:
        case 15: return List(11);
        case 2:
            // Shown in hard mode only. The index tells whether the mission's bit is set, 0 for set
            // and 1 for clear, so this picture doesn't react to the mouse.
            if (m_hard) List(49, BitArrayTestBit(CharCliGetMissionBits(1), m_mission) ? 0 : 1);
            return;
        case 4: return List(0);
        case 5:
            // The level is a pair of bits here, so level 3 adds both badges and level 2 only the
            // second. In normal mode level 3 gives lists 10, 9 and 7; in hard mode level 1 gives
            // 53 and 50, then overlay 51 in world 0.
            if (m_level & 1) List(m_hard ? 53 : 10, 0);
            if (m_level & 2) List(m_hard ? 52 : 9, 0);
            if (m_hard)
                List(m_level == 3 ? 55 : 50);
            else
                List(7);
            if (Unfinished()) Overlay(m_hard ? 51 : 8, 0);
            return;
        case 10: return List(12);
        case 11: return List(5);
        case 13: return List(13);
        // Bit 1 of the level selects the image: levels 0 and 1 give image 0, levels 2 and 3 give
        // image 1.
        case 17: return List(m_hard ? 56 : 47, (m_level >> 1) & 1);
        case 18: return List(m_hard ? 57 : 48, (m_level >> 1) & 1);
        case 19: return List(6);
        default: return Placeholder();
        }
    }
    // Picks one small picture from a range of list 1, which holds 16. Kinds not named here add no
    // token, which leaves the compact icon empty.
    void Compact() {
        unsigned low, high;
        switch (m_kind) {
        case 1:
        case 12:
        case 15: low = 10, high = 14; break;
        case 4: low = high = 15; break;
        case 13:
        case 19: low = 5, high = 9; break;
        case 5:
        case 6:
        case 7:
        case 9: low = 0, high = 4; break;
        default: return;
        }
        // Spreads missions over the range while keeping the choice fixed for a given mission: with
        // the range 10 to 14, mission 123 gives 10 + 123 % 5 = 13. A range of one picture always
        // gives that picture.
        unsigned image = low + m_mission % (high - low + 1);
        List(1, image);
        // List 2 has the same metrics as list 1, so the overlay with the same index falls exactly
        // over the picture.
        if (Unfinished()) Overlay(2, image);
    }
    // Badges of levels 1 to 3, the unfinished overlay and, in hard mode, the medal last.
    void Badges(const unsigned normal[3], unsigned overlay) {
        const unsigned hard[3] = {52, 53, 54};
        // Badges add up: in hard mode level 2 gives lists 52 and 53, followed by list 50. At level
        // 0 there is no badge, only the overlay if Unfinished says so.
        for (unsigned i = 0; i < 3; ++i)
            if (m_level >= i + 1) List(m_hard ? hard[i] : normal[i], 0);
        if (Unfinished()) Overlay(m_hard ? 51 : overlay, 0);
        if (m_hard) List(m_level >= 3 ? 55 : 50);
    }
    void Faction() {
        if (HandsOver()) return Generic();
        switch (m_kind) {
        case 1:
        case 12:
        case 15: return List(21);
        case 5:
        case 6: {
            // Hard mode has no ground picture here; list 50 or 55, added at the end of Badges,
            // takes that part.
            if (!m_hard) List(16);
            FactionFill();
            const unsigned badges[3] = {18, 19, 20};
            return Badges(badges, 17);
        }
        case 7:
        case 9: List(15); return FactionFill();
        case 10: List(22); return FactionFill();
        case 13: List(23); return FactionFill();
        case 2:
        case 18: return Generic();
        default: return Placeholder();
        }
    }
    void Type4() {
        if (HandsOver()) return Generic();
        switch (m_kind) {
        case 1: return List(34);
        case 5: {
            if (!m_hard) List(30);
            const unsigned badges[3] = {31, 32, 33};
            return Badges(badges, 24);
        }
        case 9: return List(29);
        case 10: return List(35);
        case 13: return List(36);
        case 2:
        case 18: return Generic();
        default: return Placeholder();
        }
    }
    // Follows the same plan as Type4 with its own lists, and shares overlay list 24 with it.
    void Type5() {
        if (HandsOver()) return Generic();
        switch (m_kind) {
        case 5: {
            if (!m_hard) List(39);
            const unsigned badges[3] = {40, 41, 42};
            return Badges(badges, 24);
        }
        case 8: return List(37);
        case 9: return List(38);
        case 10: return List(43);
        case 13: return List(44);
        case 2: return Generic();
        default: return Placeholder();
        }
    }

    MissionId m_mission;
    const MissionClientData* m_data;
    unsigned m_kind, m_level;
    // m_h is the highlight, true while the mouse is over the icon.
    bool m_h, m_hard, m_port, m_compact;
    TArray<Token> m_tokens;
};

// Sends one token to its frame and records the geometry under the same index. An index past the
// end is appended, so new images must be applied in rising order without gaps.
void Apply(CMapLocationIcon& icon, FrameId frame, unsigned i, const Token& token) {
    Image image = TokenImage(token, icon.mission);
    CtlImgDesc desc = {image.material,
                       {image.texSize.x, image.texSize.y},
                       {image.texPos.x, image.texPos.y},
                       {image.size[0], image.size[1]}};
    FrameSendMsg(frame, CTL_IMG_MSG_SET_IMAGE, &desc, nullptr);
    // The reference from TokenImage ends here. It can be null, for instance for an emblem without
    // a holder, hence the form that checks.
    HandleCloseSafe(image.material);
    image.material = nullptr;
    // The emblem art lies on its side.
    const CtlImgLocalTransform rotate = {0, {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
    // Sent with a count of 0 for upright images too, because the frame may have shown a turned
    // emblem before and would keep its rotation.
    CtlImgLocalTransforms transforms = {image.rotated ? 1u : 0u, &rotate};
    FrameSendMsg(frame, CTL_IMG_MSG_SET_TRANSFORMS, &transforms, nullptr);
    // An overlay starts at the low end of the pulse. Other images are set to full opacity, since a
    // reused frame may have been left faint by an overlay.
    if (token.overlay)
        FrameSetOpacity(frame, PULSE_LOW);
    else
        FrameFadeOpacity(frame, 1.0f, 1.0f, 0, FRAME_FADE_FROM_SOURCE);
    if (i < icon.images.Count())
        icon.images[i] = image;
    else
        icon.images.Add(image);
#ifdef VANDREL_TEST_HOOKS
    ++icon.applied;
#endif
}

bool HasOverlay(const TArray<Token>& tokens) {
    return std::any_of(tokens.Ptr(), tokens.Term(), [](const Token& t) { return t.overlay != 0; });
}

// Takes the largest visible width and height separately, without regard to anchors. A 64x64 image
// with margins 8, 2, 8, 2 counts as 48 by 60; an icon without images measures zero.
Vec2 MeasureIcon(const CMapLocationIcon& icon) {
    Vec2 size = {0, 0};
    for (const Image& image : std::span(icon.images.Ptr(), icon.images.Count())) {
        size.x = std::max(size.x, image.size[0] - image.margins[0] - image.margins[2]);
        size.y = std::max(size.y, image.size[1] - image.margins[1] - image.margins[3]);
    }
    return size;
}

// Brings the child frames in line with a newly built set: changed images are sent again, missing
// frames created and surplus ones destroyed. Calling it with nothing changed sends no image.
void UpdateImages(CMapLocationIcon& icon) {
    ImageSet builder(icon.mission, icon.mode, FrameIsMouseOver(icon.frameId) != 0);
    const TArray<Token>& set = builder.Build();
    ASSERT_TEXT(set.Count() <= CHILD_IMAGE_TERM - CHILD_IMAGE_FIRST,
                "imageSet.Count() <= (CHILD_IMAGE_TERM - CHILD_IMAGE_FIRST)");
    // Both values are taken before the arrays change; they are compared at the end to decide on
    // timers and on a new layout.
    const bool overlaysBefore = HasOverlay(icon.currentImages);
    const Vec2 sizeBefore = MeasureIcon(icon);
#ifdef VANDREL_TEST_HOOKS
    icon.applied = 0;
#endif
    const unsigned kept = std::min(set.Count(), icon.currentImages.Count());
    for (unsigned i = 0; i < kept; ++i) {
        // Keeps hovering cheap: with tokens for lists 10, 9 and 7, the mouse changes only the
        // index of the last, so one image is sent and the badges stay untouched.
        if (set[i] == icon.currentImages[i]) continue;
        icon.currentImages[i] = set[i];
        Apply(icon, FrameGetChild(icon.frameId, CHILD_IMAGE_FIRST + i), i, set[i]);
    }
    for (unsigned i = kept; i < set.Count(); ++i) {
        ASSERT_TEXT(!FrameGetChild(icon.frameId, CHILD_IMAGE_FIRST + i), "!FrameGetChild(m_frameId, imageChildCode)");
        FrameId frame = FrameCreate(icon.frameId, IMAGE_STYLE, CHILD_IMAGE_FIRST + i, CtlImgProc, 0, nullptr);
        // The icon takes the mouse (its clicks and highlight), not the images drawn over it.
        FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
        FrameSetLayer(frame, (int)i);
        icon.currentImages.Add(set[i]);
        Apply(icon, frame, i, set[i]);
    }
    // Runs down from the last frame to the first surplus one: with 5 shown and 3 wanted it
    // destroys 4 and then 3. The arrays are cut afterwards because their count drives this loop.
    for (unsigned i = icon.currentImages.Count(); i-- > set.Count();) {
        FrameId frame = FrameGetChild(icon.frameId, CHILD_IMAGE_FIRST + i);
        ASSERT_TEXT(frame, "imageFrameId");
        FrameDestroy(frame);
    }
    if (icon.currentImages.Count() > set.Count()) {
        icon.currentImages.Trunc(set.Count());
        icon.images.Trunc(set.Count());
    }
    const bool overlaysNow = HasOverlay(icon.currentImages);
    // Timers change only when overlays appear or vanish. An icon that keeps an overlay goes on
    // with its running pulse instead of starting over at each update.
    if (overlaysBefore && !overlaysNow) {
        FrameKillTimer(icon.frameId, TIMER_PULSE_UP);
        FrameKillTimer(icon.frameId, TIMER_PULSE_DOWN);
    } else if (!overlaysBefore && overlaysNow) {
        // The random delay keeps icons created together from pulsing in unison.
        FrameSetTimer(icon.frameId, TIMER_PULSE_UP, RandFloatRange(0, PULSE_START_MAX));
    }
    Vec2 sizeNow = MeasureIcon(icon);
    // Asks for a new layout only when the measured size really moved, with a tolerance for
    // rounding.
    if (std::fabs(sizeNow.x - sizeBefore.x) > 0.01f || std::fabs(sizeNow.y - sizeBefore.y) > 0.01f)
        FrameUpdateRect(icon.frameId);
}

// Every image frame goes and the set is made again, as when the location changes hands.
void RebuildImages(CMapLocationIcon& icon) {
    for (unsigned i = 0; i < icon.currentImages.Count(); ++i) {
        FrameId frame = FrameGetChild(icon.frameId, CHILD_IMAGE_FIRST + i);
        ASSERT_TEXT(frame, "imageFrameId");
        FrameDestroy(frame);
    }
    // Emptying the arrays defeats the equality test in UpdateImages. The fill tokens would compare
    // equal after a change of owner and the old colour and emblem would stay.
    icon.currentImages.Trunc(0);
    icon.images.Trunc(0);
    // UpdateImages now sees no earlier overlay and may start a timer, so a pulse still pending
    // from the old set has to be stopped first.
    FrameKillTimer(icon.frameId, TIMER_PULSE_UP);
    FrameKillTimer(icon.frameId, TIMER_PULSE_DOWN);
    UpdateImages(icon);
}

void Pulse(const CMapLocationIcon& icon, unsigned timer) {
    const bool up = timer == TIMER_PULSE_UP;
    for (unsigned i = 0; i < icon.currentImages.Count(); ++i) {
        if (!icon.currentImages[i].overlay) continue;
        FrameId frame = FrameGetChild(icon.frameId, CHILD_IMAGE_FIRST + i);
        if (up)
            FrameFadeOpacity(frame, PULSE_LOW, PULSE_HIGH, PULSE_UP_SECONDS, FRAME_FADE_FROM_SOURCE);
        else
            FrameFadeOpacity(frame, PULSE_HIGH, PULSE_LOW, PULSE_DOWN_SECONDS, FRAME_FADE_FROM_SOURCE);
    }
    if (up)
        FrameSetTimer(icon.frameId, TIMER_PULSE_DOWN, PULSE_UP_SECONDS);
    else
        FrameSetTimer(icon.frameId, TIMER_PULSE_UP, PULSE_DOWN_SECONDS);
}

// Puts the anchor of each image on the centre of the icon, so images of different sizes line up.
void LayoutIcon(const CMapLocationIcon& icon, float w, float h) {
    for (unsigned i = 0; i < icon.images.Count(); ++i) {
        const Image& image = icon.images[i];
        // The anchor is measured from the image's top-left; frame y points up.
        float x = w / 2 - image.anchor[0], top = h / 2 + image.anchor[1];
        // The rectangle starts at the lower edge. In a 100 by 100 icon, a 64x64 image with anchor
        // 30, 40 has x = 50 - 30 = 20, top = 50 + 40 = 90 and lower edge 90 - 64 = 26.
        FrameSetRect(FrameGetChild(icon.frameId, CHILD_IMAGE_FIRST + i), {x, top - image.size[1]},
                     {image.size[0], image.size[1]});
    }
}

void CreateIcon(CMapLocationIcon& icon, FrameId frameId, MissionId mission) {
    // Fails if the class was not initialised first, as the tokens index straight into s_lists.
    ASSERT_TEXT(s_lists.Count() == LOCATION_IMAGE_LISTS, "LOCATION_IMAGE_LISTS == sm_locationImageLists.Count()");
    ASSERT_TEXT(mission < MISSIONS, "m_mission < MISSIONS");
    // The frame and mission must be set before UpdateImages, which reads both.
    icon.frameId = frameId;
    icon.mission = mission;
    icon.currentImages.SetGrowthStep(16);
    // The travel cursor appears only over places that can be travelled to. The flags are read
    // once, at creation.
    if (GmMapGetTravelFlags(mission) & MAP_TRAVEL_FLAG_TRAVEL) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FILE_CURSOR_TRAVEL, path);
        FrameSetCursorArt(frameId, path, 0, 0);
    }
    UpdateImages(icon);
    FrameGamepadSetFlags(frameId, ICON_GAMEPAD_FLAGS, 0);
    for (unsigned msg : {UI_MSG_GUILD_MAP_DATA, UI_MSG_PARTY_HARD_MODE, UI_MSG_QUEST_REMOVED,
                         UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL})
        FrameRegisterMsg(frameId, msg);
}

// Tag: icon and label.

bool IconShown(MissionId mission) {
    if (GmMapGetTravelFlags(mission) & MAP_TRAVEL_FLAG_TAG) return true;
    const MissionClientData& data = *ConstMissionGetClientData(mission);
    // Areas limited to hard mode have no tag flag of their own but still get an icon while hard
    // mode is on, so the answer can change during the life of the tag.
    return data.type == TYPE_AREA && (data.flags & MISSION_FLAG_HARD_ONLY) && PartyCliIsHardMode();
}

// Creates or destroys the icon so that it matches IconShown, and does nothing when it already
// does, so it can be called at creation and on later changes alike.
void UpdateTagIcon(FrameId tag, MissionId mission) {
    FrameId icon = FrameGetChild(tag, MAP_TAG_CHILD_ICON);
    if (!IconShown(mission)) {
        if (icon) FrameDestroy(icon);
        return;
    }
    // An existing icon is left alone because it listens to the hard mode message itself and
    // refreshes its own images.
    if (icon) return;
    icon = FrameCreate(tag, ICON_STYLE, MAP_TAG_CHILD_ICON, GmMapLocationIconProc, mission, nullptr);
    FrameSetLayer(icon, 0);
    const uint64_t flags = GmMapGetTravelFlags(mission);
    // The name goes into a tooltip only where CreateTag made no label to show it.
    if ((flags & MAP_TRAVEL_FLAG_TAG) && !(flags & MAP_TRAVEL_FLAG_AREA)) {
        const CodedString* name = TextEncodeId(ConstMissionGetClientData(mission)->name);
        FrameSetTooltip(icon, 0, UiTipTextProc, name, 0);
    }
}

// Colours the label for the active quest, and also sends 0 when it doesn't match, so that an
// earlier green is taken back. Tags without a label are skipped.
void UpdateTagLabelColor(FrameId tag, MissionId mission) {
    FrameId label = FrameGetChild(tag, MAP_TAG_CHILD_LABEL);
    if (!label) return;
    MissionId quest = GmMapViewGetQuestMission();
    // Mission 17 also lights up while the quest mission is 837, since the two ids differ but
    // belong to one place on the map.
    const bool green = quest == mission || (mission == QUEST_MISSION_SPECIAL && quest == QUEST_MISSION_OF_SPECIAL);
    uint32_t color = green ? LABEL_QUEST_COLOR : 0;
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}

void CreateTag(FrameId tag, MissionId mission) {
    ASSERT_TEXT(mission < MISSIONS, "m_mission < MISSIONS");
    // Keeps the mouse away from the tag itself, so clicks arrive at the icon and come back as
    // notifications.
    FrameSetMouseFlags(tag, 0, 0xFFFFFFFF);
    const uint64_t flags = GmMapGetTravelFlags(mission);
    if (flags & MAP_TRAVEL_FLAG_AREA) {
        const CodedString* name = TextEncodeId(ConstMissionGetClientData(mission)->name);
        FrameId label = FrameCreate(tag, TEXT_STYLE, MAP_TAG_CHILD_LABEL, CtlTextProc, (uintptr_t)name, nullptr);
        // One layer above the icon, which is created on layer 0.
        FrameSetLayer(label, 1);
        FrameSetTextStyle(label, flags & MAP_TRAVEL_FLAG_TAG ? LABEL_STYLE_TAG : LABEL_STYLE_AREA);
    }
    UpdateTagIcon(tag, mission);
    UpdateTagLabelColor(tag, mission);
    for (unsigned msg : {UI_MSG_PARTY_HARD_MODE, UI_MSG_QUEST_CHANGED, UI_MSG_QUEST_ACTIVE_CLEARED})
        FrameRegisterMsg(tag, msg);
}

Vec2 Preferred(FrameId frame) {
    return frame ? FrameGetPreferredSizeWithin(frame, {0, 0}) : Vec2{0, 0};
}

// A missing label counts as zero, so a tag with only an icon has the icon's size, and one with
// only a label has the label's.
void MeasureTag(FrameId tag, float* size) {
    FrameId icon = FrameGetChild(tag, MAP_TAG_CHILD_ICON);
    Vec2 label = Preferred(FrameGetChild(tag, MAP_TAG_CHILD_LABEL));
    if (!icon) {
        size[0] = label.x;
        size[1] = label.y;
        return;
    }
    Vec2 image = Preferred(icon);
    size[0] = std::max(image.x, label.x);
    // The label height counts twice: an icon 60 high with a label 14 high needs 60 + 28 = 88.
    size[1] = image.y + 2 * label.y;
}

void LayoutTag(FrameId tag, float w, float h) {
    // Margins are not applied for an empty tag, which has no room to place a child in.
    if (w == 0 || h == 0) return;
    MathRect margins = {0, 0, w, h};
    for (unsigned code : {MAP_TAG_CHILD_LABEL, MAP_TAG_CHILD_ICON}) {
        FrameId child = FrameGetChild(tag, code);
        if (!child) continue;
        FrameMarginsParams params = {};
        FrameSetMargins(child, LABEL_MARGINS_FLAGS, &margins, &params);
    }
}

// The tag keeps the mission id itself in its parameter slot instead of a pointer to an object, so
// it has nothing to allocate or free.
MissionId MissionOf(void** param) {
    return (MissionId)(uintptr_t)*param;
}

} // namespace

// Cases that break go on to FrameDefProc after their own work; those that return 1 end the
// handling here.
unsigned GmMapLocationTagProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        MissionId mission = (MissionId) * (const uintptr_t*)data;
        *hdr->param = (void*)(uintptr_t)mission;
        CreateTag(hdr->frameId, mission);
        break;
    }
    case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Passes the icon's clicks to the tag's parent under the same id, so the parent needs to
        // know only the tag. Other notifications from children stop here.
        if (notify.childCode == MAP_TAG_CHILD_ICON &&
            (notify.notifyId == MAP_TAG_NOTIFY_CLICK || notify.notifyId == MAP_TAG_NOTIFY_DOUBLE_CLICK))
            FrameNotify(hdr->frameId, notify.notifyId, nullptr, nullptr);
        return 1;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        LayoutTag(hdr->frameId, layout.width, layout.height);
        break;
    }
    case FRAME_MSG_MEASURE: MeasureTag(hdr->frameId, ((const FrameMsgMeasure*)data)->size); return 1;
    case MAP_TAG_MSG_GET_MISSION:
        ASSERT_TEXT(result, "mission");
        *(uint32_t*)result = MissionOf(hdr->param);
        return 1;
    case MAP_TAG_MSG_SET_MODE: {
        uintptr_t mode = (uintptr_t)data;
        ASSERT_TEXT(mode <= 1, "No valid case for switch variable 'msg'");
        // Mode 1 hides the label and mode 0 brings it back; the icon gets the same value and
        // changes its pictures. Either child may be absent.
        if (FrameId label = FrameGetChild(hdr->frameId, MAP_TAG_CHILD_LABEL)) FrameShow(label, mode == 0);
        if (FrameId icon = FrameGetChild(hdr->frameId, MAP_TAG_CHILD_ICON))
            FrameSendMsg(icon, MAP_TAG_MSG_SET_MODE, data, nullptr);
        return 1;
    }
    // Hard mode can make the icon appear or vanish, as IconShown depends on it.
    case UI_MSG_PARTY_HARD_MODE: UpdateTagIcon(hdr->frameId, MissionOf(hdr->param)); return 1;
    case UI_MSG_QUEST_CHANGED:
    case UI_MSG_QUEST_ACTIVE_CLEARED: UpdateTagLabelColor(hdr->frameId, MissionOf(hdr->param)); return 1;
    }
    return FrameDefProc(hdr, data, result);
}

// The slot holds a CMapLocationIcon owned by the frame, made on create and deleted on destroy.
// Class init and term manage the shared lists and use no icon.
unsigned GmMapLocationIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    CMapLocationIcon* icon = hdr->param ? (CMapLocationIcon*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: BuildLists(); return 1;
    case FRAME_MSG_CLASS_TERM: ReleaseLists(); return 1;
    case FRAME_MSG_CREATE:
        icon = new CMapLocationIcon;
        *hdr->param = icon;
        // The object is already in the slot at this point, so a message that reaches the frame
        // during creation finds it.
        CreateIcon(*icon, hdr->frameId, (MissionId) * (const uintptr_t*)data);
        break;
    case FRAME_MSG_DESTROY:
        delete icon;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_HIT_TEST: {
        ASSERT_TEXT(icon, "ptr");
        const MissionClientData& mission = *ConstMissionGetClientData(icon->mission);
        // A compact icon takes the mouse only for replaced missions and ports; a full one is not
        // limited by these flags.
        const bool clickable = icon->mode != 1 || (mission.flags & (MISSION_FLAG_REPLACED | MISSION_FLAG_PORT));
        // A code of 0 reports no hit, which lets the mouse through. Kind 2 is treated this way in
        // both modes.
        if (GmMissionGetMapTag(icon->mission) == TYPE_AREA || !clickable) {
            *((const FrameMsgHitTest*)data)->code = 0;
            return 1;
        }
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // Buttons other than the left one are consumed without a notification.
        if (mouse.button == FRAME_BUTTON_LEFT)
            FrameNotify(hdr->frameId, mouse.flags & 1 ? MAP_TAG_NOTIFY_DOUBLE_CLICK : MAP_TAG_NOTIFY_CLICK, nullptr,
                        nullptr);
        return 1;
    }
    case FRAME_MSG_MOUSE_OVER:
        ASSERT_TEXT(icon, "ptr");
        // The highlight isn't taken from the message: UpdateImages asks FrameIsMouseOver and so
        // handles entering and leaving alike.
        UpdateImages(*icon);
        break;
    case FRAME_MSG_LAYOUT: {
        ASSERT_TEXT(icon, "ptr");
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        LayoutIcon(*icon, layout.width, layout.height);
        break;
    }
    case FRAME_MSG_MEASURE: {
        ASSERT_TEXT(icon, "ptr");
        Vec2 size = MeasureIcon(*icon);
        float* out = ((const FrameMsgMeasure*)data)->size;
        out[0] = size.x;
        out[1] = size.y;
        return 1;
    }
    case FRAME_MSG_TIMER: {
        ASSERT_TEXT(icon, "ptr");
        unsigned timer = ((const FrameMsgTimer*)data)->code;
        if (timer == TIMER_PULSE_UP || timer == TIMER_PULSE_DOWN) Pulse(*icon, timer);
        return 1;
    }
    case MAP_TAG_MSG_GET_MISSION:
        ASSERT_TEXT(result, "mission");
        ASSERT_TEXT(icon, "ptr");
        *(uint32_t*)result = icon->mission;
        return 1;
    case MAP_TAG_MSG_SET_MODE: {
        ASSERT_TEXT(icon, "ptr");
        unsigned mode = (unsigned)(uintptr_t)data;
        // Repeating the current mode costs nothing. A change rebuilds the tokens, and the redraw
        // is requested even if the measured size stayed the same.
        if (mode != icon->mode) {
            icon->mode = mode;
            UpdateImages(*icon);
            FrameInvalidateRect(hdr->frameId);
        }
        return 1;
    }
#ifdef VANDREL_TEST_HOOKS
    case ICON_MSG_TEST_GET: *(CMapLocationIcon**)data = icon; return 1;
#endif
    case UI_MSG_GUILD_MAP_DATA:
        // A full rebuild, because the new owner doesn't show in the tokens. Missions with a zero
        // specialIndex are passed over.
        if (icon && ConstMissionGetClientData(icon->mission)->specialIndex) RebuildImages(*icon);
        return 1;
    case UI_MSG_PARTY_HARD_MODE:
        if (icon) UpdateImages(*icon);
        return 1;
    case UI_MSG_QUEST_REMOVED: {
        if (!icon) return 1;
        uint32_t quest = (uint32_t)(uintptr_t)data;
        // Refreshes only if the removed quest belongs to this mission and its completion bit is
        // set, so a quest dropped unfinished changes nothing.
        if (quest == ConstMissionGetClientData(icon->mission)->mapValue &&
            BitArrayTestBit(CharCliGetQuestCompleteBits(), quest))
            UpdateImages(*icon);
        return 1;
    }
    case UI_MSG_QUEST_COMPLETE_MISSION_MEDAL:
    case UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL:
        // The message concerns the mission being played, so other icons on the map skip the
        // update.
        if (icon && MissionCliGetMissionId() == icon->mission) UpdateImages(*icon);
        return 1;
    }
    return FrameDefProc(hdr, data, result);
}

#ifdef VANDREL_TEST_HOOKS
// Copies the current tokens out. If the frame yields no icon, the token array comes back empty and
// applied is left as it was.
void GmMapIconGetForTest(FrameId frame, TArray<GmMapImageToken>* tokens, unsigned* applied) {
    tokens->Trunc(0);
    CMapLocationIcon* icon = nullptr;
    FrameSendMsg(frame, ICON_MSG_TEST_GET, &icon, nullptr);
    if (!icon) return;
    for (const Token& t : std::span(icon->currentImages.Ptr(), icon->currentImages.Count()))
        tokens->Add({t.type, t.list, t.index, t.overlay});
    *applied = icon->applied;
}

unsigned GmMapTagFillCountForTest() {
    // Counts fills made since the program started; releasing the lists doesn't reset it, so a
    // cache hit shows as an unchanged number.
    return s_fillsMade;
}
#endif
