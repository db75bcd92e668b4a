// The player character: a composite of the profession the sample account plays, both sexes alike. The catalogue
// (the composite data file) lists for appearance race 0 a skeleton, a face, a hair style, the four body parts and
// an emblem part; each part is a mesh on the skeleton's root whose colours come from the model's skin texture,
// into which the part draws its own picture, tinted with the skin colour where its mask is white. The constant
// tables give the profession its skin and hair colours and the rectangles of the skin texture.
#include <algorithm>
#include <cmath>

#include "Char/CharData.h"
#include "Composite/CompositeContent.h"
#include "Composite/Data/CpsData.h"
#include "ContentKit.h"
#include "Engine/Model/ModelFixtureChunks.h"

namespace {

constexpr unsigned PROFESSION = 1;
constexpr unsigned SEXES = 2;
constexpr float HEIGHT = 72; // the skeleton's link scale of 1
constexpr unsigned BLIT_SKIN = 0;
constexpr uint8_t BLIT_SLOT_SKIN = 1; // the geometry's blit-slot byte of the skin texture
constexpr float SKIN_WIDTH = 512, SKIN_HEIGHT = 256;

// A base part: its composite type, component and the rectangle of the skin texture it draws into.
struct Part {
    unsigned type, component;
    uint32_t x0, y0; // a 128 x 128 rectangle
};
// Face, hair, the torso, arms, boots and legs, and the emblem on the chest.
constexpr Part PARTS[] = {{11, 0, 0, 0},  {13, 2, 128, 128}, {3, 3, 128, 0},  {5, 4, 256, 0},
                          {6, 5, 384, 0}, {4, 6, 0, 128},    {9, 7, 256, 128}};
constexpr unsigned TYPE_FACE_SEX_1 = 10, TYPE_HAIR_SEX_1 = 12, TYPE_SKELETON = 1, TYPE_SKELETON_HIGH_DETAIL = 2;
constexpr unsigned CHEST_ITEM_TYPE = 15; // the composite type of a torso item
// Item types of the item table: a sword in the main hand, a shield in the off hand, a piece worn on the body.
constexpr unsigned ITEM_TYPE_SWORD = 27, ITEM_TYPE_SHIELD = 24, ITEM_TYPE_CHEST = 4;
constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;

// The mesh of a part, in model space about the character's feet (z grows downward), its texture coordinates laid
// into the part's rectangle of the skin texture.
KitMesh PartMesh(const Part& part) {
    KitMesh mesh;
    auto limbs = [&](float x, float radius, float top, float bottom) {
        for (float side : {-x, x})
            KitMeshLathe(&mesh,
                         {{0, bottom}, {radius, bottom}, {radius * 0.9f, (top + bottom) / 2}, {radius, top}, {0, top}},
                         8, side, 0, 1);
    };
    switch (part.component) {
    case 0:
        KitMeshLathe(&mesh, {{0, -57}, {4, -58}, {6.5f, -63}, {6.8f, -66}, {5, -70}, {0, -71.5f}}, 12, 0, 0, 1);
        break;
    case 2: KitMeshLathe(&mesh, {{6.9f, -64}, {7.4f, -67}, {5.8f, -71}, {0, -72.5f}}, 12, 0, 0.3f, 1); break;
    case 3: KitMeshLathe(&mesh, {{8.5f, -36}, {9.5f, -44}, {11, -54}, {6, -57}, {3, -58}}, 12, 0, 0, 1); break;
    case 4: limbs(13, 2.4f, -55, -31); break;
    case 5: {
        for (float side : {-4.2f, 4.2f}) {
            const float low[3] = {side - 2.8f, -3, -5}, high[3] = {side + 2.8f, 6, 0};
            KitMeshBox(&mesh, low, high);
        }
        break;
    }
    case 6: limbs(4.2f, 3.4f, -37, -4); break;
    default: {
        const float low[3] = {-3, 9.6f, -52}, high[3] = {3, 10.4f, -46};
        KitMeshBox(&mesh, low, high);
    }
    }
    for (size_t i = 0; i < mesh.texCoords.size(); i += 2) {
        float u = std::fmod(std::fabs(mesh.texCoords[i]), 1.0f), v = std::fmin(mesh.texCoords[i + 1], 1.0f);
        mesh.texCoords[i] = ((float)part.x0 + 2 + 124 * u) / SKIN_WIDTH;
        mesh.texCoords[i + 1] = ((float)part.y0 + 2 + 124 * v) / SKIN_HEIGHT;
    }
    return mesh;
}

// The part's picture over its rectangle and its mask (white where the skin colour tints it). u runs around the
// part, v from its bottom up.
struct Picture {
    uint32_t color, mask;
};
Picture PartPicture(unsigned component, float u, float v) {
    const uint32_t skin = KitArgb(0.86f, 0.70f, 0.57f), white = KitArgb(1, 1, 1), black = KitArgb(0, 0, 0);
    const float grain = 0.9f + 0.2f * KitNoise(u * 40, v * 40, 61 + component);
    switch (component) {
    case 0: {
        // Eyes and a mouth on the front (u near 0.25).
        bool eye = std::fabs(v - 0.62f) < 0.05f && std::fabs(std::fabs(u - 0.25f) - 0.045f) < 0.018f;
        bool mouth = std::fabs(v - 0.35f) < 0.02f && std::fabs(u - 0.25f) < 0.04f;
        if (eye) return {KitArgb(0.15f, 0.12f, 0.10f), black};
        if (mouth) return {KitArgb(0.55f, 0.30f, 0.28f), black};
        return {skin, white};
    }
    case 2: return {KitArgb(0.35f * grain, 0.22f * grain, 0.12f * grain), black};
    case 3: return {KitArgb(0.20f * grain, 0.36f * grain, 0.30f * grain), black}; // a green tunic
    case 4:
        return v < 0.25f ? Picture{skin, white} : Picture{KitArgb(0.2f * grain, 0.34f * grain, 0.28f * grain), black};
    case 5: return {KitArgb(0.30f * grain, 0.20f * grain, 0.12f * grain), black}; // boots
    case 6: return {KitArgb(0.38f * grain, 0.33f * grain, 0.26f * grain), black}; // breeches
    default: return {KitArgb(0.85f, 0.68f, 0.20f), black};                        // a brass emblem
    }
}

// A texture and its reduced-resolution companion, under consecutive ids as the catalogue expects.
uint32_t AddTexturePair(KitContent* kit, const std::function<uint32_t(float u, float v)>& texel) {
    uint32_t full = KitAdd(kit, KitTexture(u"dds", GR_FORMAT_DXT1, {128, 128}, [&](unsigned x, unsigned y) {
                               return texel((float)x / 127, 1 - (float)y / 127);
                           }));
    uint32_t companion = KitAdd(kit, KitTexture(u"dds", GR_FORMAT_DXT1, {64, 64}, [&](unsigned x, unsigned y) {
                                    return texel((float)x / 63, 1 - (float)y / 63);
                                }));
    if (companion != full + 1) KitFail("a texture's companion is not next to it");
    return full;
}

// Packed colours {brightness, contrast, hue, saturation, value}; 128 64 0 64 128 keeps a picture as it is.
constexpr uint8_t SKIN_COLORS[][5] = {{128, 64, 0, 64, 128}, {122, 64, 0, 70, 104}, {134, 62, 250, 60, 140}};
constexpr uint8_t HAIR_COLORS[][5] = {{128, 64, 0, 64, 128}, {110, 70, 0, 40, 70}, {140, 64, 12, 90, 150}};
constexpr unsigned SKIN_TABLE = 161, HAIR_TABLE = 243; // colours of each sex

// A colour table of both sexes with the profession's colours at its start, and the colour set 0 that names them.
std::string ColorTables(const char* name, const char* info, unsigned perSex, const uint8_t (*colors)[5],
                        unsigned count) {
    std::string table = "table ConstColorPacked " + std::string(name) + " 5\n";
    for (unsigned sex = 0; sex < SEXES; ++sex) {
        for (unsigned i = 0; i < count; ++i) {
            table += "{";
            for (unsigned b = 0; b < 5; ++b)
                table += (b ? " " : "") + std::to_string(colors[i][b]);
            table += "} ";
        }
        table += std::to_string(perSex - count) + "*none\n";
    }
    table += "table ConstColorInfo " + std::string(info) + " 22\n{";
    for (unsigned profession = 0; profession < CPS_PROFESSIONS; ++profession)
        table += profession == PROFESSION ? " 0 " + std::to_string(count) : " 0 0";
    return table + " }\n3*none\n";
}

// Models of the items the character holds: a sword and a round shield, each with a skeleton of its own.
void WriteItems(KitContent* kit, uint32_t jerkinId) {
    const uint32_t steel = KitAdd(kit, KitTexture(u"dds", GR_FORMAT_DXT1, {64, 64}, [](unsigned x, unsigned y) {
                                      const float sheen = 0.7f + 0.3f * std::sin((float)x * 0.2f) *
                                                                     KitNoise((float)x / 8, (float)y / 8, 72);
                                      return KitArgb(0.72f * sheen, 0.74f * sheen, 0.78f * sheen);
                                  }));
    const uint32_t wood = KitAdd(kit, KitTexture(u"dds", GR_FORMAT_DXT1, {64, 64}, [](unsigned x, unsigned y) {
                                     const float ring =
                                         0.8f + 0.2f * std::sin(std::hypot((float)x - 32, (float)y - 32) * 0.6f);
                                     return KitArgb(0.48f * ring, 0.32f * ring, 0.18f * ring);
                                 }));
    KitMesh blade, hilt, board, boss;
    const float bladeLow[3] = {-1.2f, -0.3f, -36}, bladeHigh[3] = {1.2f, 0.3f, -4};
    const float guardLow[3] = {-4, -0.8f, -4}, guardHigh[3] = {4, 0.8f, -3};
    const float gripLow[3] = {-0.7f, -0.7f, -3}, gripHigh[3] = {0.7f, 0.7f, 3};
    KitMeshBox(&blade, bladeLow, bladeHigh);
    KitMeshBox(&hilt, guardLow, guardHigh);
    KitMeshBox(&hilt, gripLow, gripHigh);
    KitMeshLathe(&board, {{0, -1}, {12, -0.5f}, {12, 0.5f}, {0, 1}}, 16, 0, 0, 1);
    KitMeshLathe(&boss, {{0, -2.5f}, {3, -1.2f}, {3.2f, 0}}, 10, 0, 0, 1);
    KitModelOptions item;
    item.radius = 4, item.height = 40;
    item.icon = KitItemIcon(KIT_ICON_BLADE);
    item.iconMask = KitItemIconMask();
    const uint32_t sword = KitAdd(kit, KitModel({{blade, steel}, {hilt, wood}}, item), {steel, wood});
    item.radius = 12, item.height = 24;
    item.icon = KitItemIcon(KIT_ICON_BOARD);
    const uint32_t shield = KitAdd(kit, KitModel({{board, wood}, {boss, steel}}, item), {steel, wood});
    std::string table = "# Items of the sample profession: its sword, its shield and its jerkin (a composite).\n"
                        "table ItemPvpItem s_itemPvpItem 9\n";
    const struct {
        uint32_t file;
        const char16_t* name;
        unsigned type;
        uint32_t flags;
    } items[] = {{sword, u"Coast Guard's Sword", ITEM_TYPE_SWORD, 0},
                 {shield, u"Driftwood Shield", ITEM_TYPE_SHIELD, 0},
                 {jerkinId, u"Leather Jerkin", ITEM_TYPE_CHEST, ITEM_FLAG_COMPOSITE}};
    for (const auto& item : items)
        table += "{" + std::to_string(item.file) + " " + std::to_string(KitText(kit, item.name)) + " " +
                 std::to_string(item.type) + " 0 " + std::to_string(PROFESSION) + " 0 " + std::to_string(item.flags) +
                 " 0 null}\n";
    kit->tables += table + "337*none\n\n";
}

} // namespace

namespace {

// The items' icons, 64 texels square of which the bags show the left 52 columns: a blade lying across from its hilt
// at the lower left, a round board with its boss, a book; clear around them.
constexpr unsigned ICON_SIDE = 64;
constexpr float ICON_MIDDLE_X = 26, ICON_MIDDLE_Y = 32;
uint32_t BladeIcon(unsigned x, unsigned y) {
    const float px = (float)x + 0.5f - 10, py = (float)y + 0.5f - 54;
    const float along = px * 0.6f - py * 0.8f, across = std::fabs(px * 0.8f + py * 0.6f);
    if (along >= 14 && along < 52 && across < 2.5f)
        return across > 1.8f ? KitArgb(0.45f, 0.47f, 0.52f) : KitArgb(0.82f, 0.84f, 0.88f);
    if (along >= 11 && along < 14 && across < 8) return KitArgb(0.72f, 0.56f, 0.24f);
    if (along >= 0 && along < 11 && across < 2) return KitArgb(0.42f, 0.27f, 0.14f);
    return 0;
}
uint32_t BoardIcon(unsigned x, unsigned y) {
    const float r = std::hypot((float)x + 0.5f - ICON_MIDDLE_X, (float)y + 0.5f - ICON_MIDDLE_Y);
    if (r < 6) return KitArgb(0.7f, 0.72f, 0.76f);
    if (r < 17) return KitArgb(0.55f, 0.37f, 0.2f);
    if (r < 20) return KitArgb(0.3f, 0.2f, 0.1f);
    return 0;
}
// A closed book: its cover, the pages' edge at the right.
uint32_t BookIcon(unsigned x, unsigned y) {
    const float px = (float)x + 0.5f - ICON_MIDDLE_X, py = (float)y + 0.5f - ICON_MIDDLE_Y;
    if (std::fabs(px) > 14 || std::fabs(py) > 18) return 0;
    if (px > 10) return KitArgb(0.92f, 0.88f, 0.76f);
    return std::fabs(px) > 12 || std::fabs(py) > 16 ? KitArgb(0.3f, 0.16f, 0.08f) : KitArgb(0.55f, 0.25f, 0.12f);
}

} // namespace

std::vector<uint8_t> KitItemIcon(KitIcon icon) {
    return KitTexture(u"dds", GR_FORMAT_ARGB8888, {ICON_SIDE, ICON_SIDE},
                      icon == KIT_ICON_BLADE   ? BladeIcon
                      : icon == KIT_ICON_BOARD ? BoardIcon
                                               : BookIcon);
}

std::vector<uint8_t> KitItemIconMask() {
    return KitTexture(u"dds", GR_FORMAT_ARGB8888, {ICON_SIDE, ICON_SIDE}, [](unsigned, unsigned) { return 0u; });
}

void KitWriteCharacter(KitContent* kit) {
    std::vector<CompositeFileList> lists;
    std::vector<CompositeFileRecord> records = {{0, 0, {}}};
    auto addRecord = [&](const CompositeFileRecord& record, unsigned type) {
        lists.push_back({0, PROFESSION, type, {(uint16_t)records.size()}});
        records.push_back(record);
    };

    FixtureModel skeleton;
    skeleton.hasGeometry = false;
    skeleton.skeleton = CompositeSkeleton(HEIGHT);
    FixturePackedParts keys;
    for (const FixtureBone& bone : skeleton.skeleton.bones)
        keys.boneKeys.push_back(FixtureBoneKeys(bone, {}));
    const uint32_t skeletonFile = KitAdd(kit, FixturePacked(skeleton, keys));
    CompositeFileRecord skeletonRecord = {TYPE_SKELETON, PROFESSION, {}};
    skeletonRecord.files[0] = skeletonRecord.files[5] = skeletonFile;
    addRecord(skeletonRecord, TYPE_SKELETON);
    // The selection scene asks for the high-detail skeleton: the same one serves.
    lists.push_back({0, PROFESSION, TYPE_SKELETON_HIGH_DETAIL, {(uint16_t)(records.size() - 1)}});

    KitModelOptions onSkeleton;
    onSkeleton.ownSkeleton = false;
    onSkeleton.skeletonSignature = COMPOSITE_SKELETON_SIGNATURE;
    onSkeleton.visSignature = COMPOSITE_SKELETON_VIS_SIGNATURE;
    for (const Part& part : PARTS) {
        const uint32_t picture =
            AddTexturePair(kit, [&](float u, float v) { return PartPicture(part.component, u, v).color; });
        const uint32_t mask =
            AddTexturePair(kit, [&](float u, float v) { return PartPicture(part.component, u, v).mask; });
        KitModelPart meshPart = {PartMesh(part), picture, BLIT_SLOT_SKIN};
        const uint32_t geometry = KitAdd(kit, KitModel({meshPart}, onSkeleton), {picture});
        // Textures 2 and 3 of a component are its skin layer and that layer's mask.
        CompositeFileRecord record = {part.type, PROFESSION, {}};
        for (unsigned variant : {0u, 5u}) {
            record.files[variant] = geometry;
            record.files[variant + 3] = picture;
            record.files[variant + 4] = mask;
        }
        addRecord(record, part.type);
        if (part.type == 11) lists.push_back({0, PROFESSION, TYPE_FACE_SEX_1, {(uint16_t)(records.size() - 1)}});
        if (part.type == 13) lists.push_back({0, PROFESSION, TYPE_HAIR_SEX_1, {(uint16_t)(records.size() - 1)}});
    }
    // A leather jerkin, dyeable, worn over the torso: an item component of the torso's component.
    const Part jerkin = {CHEST_ITEM_TYPE, 3, 128, 0};
    KitMesh jerkinMesh = PartMesh(jerkin);
    for (size_t i = 0; i < jerkinMesh.positions.size(); i += 3)
        for (size_t axis = 0; axis < 2; ++axis)
            jerkinMesh.positions[i + axis] *= 1.08f;
    const uint32_t leather = AddTexturePair(kit, [](float u, float v) {
        const float grain = 0.85f + 0.3f * KitNoise(u * 30, v * 30, 71), stitch = std::fabs(u - 0.25f) < 0.01f;
        return stitch ? KitArgb(0.2f, 0.15f, 0.1f) : KitArgb(0.45f * grain, 0.30f * grain, 0.16f * grain);
    });
    const uint32_t leatherMask = AddTexturePair(kit, [](float, float) { return KitArgb(1, 1, 1); });
    const uint32_t jerkinGeometry =
        KitAdd(kit, KitModel({{jerkinMesh, leather, BLIT_SLOT_SKIN}}, onSkeleton), {leather});
    CompositeFileRecord jerkinRecord = {CHEST_ITEM_TYPE, PROFESSION, {}};
    for (unsigned variant : {0u, 5u}) {
        jerkinRecord.files[variant] = jerkinGeometry;
        jerkinRecord.files[variant + 3] = leather;
        jerkinRecord.files[variant + 4] = leatherMask;
    }
    const auto jerkinId = (uint32_t)records.size();
    records.push_back(jerkinRecord);
    WriteItems(kit, jerkinId);

    std::vector<uint32_t> files;
    for (const CompositeFileRecord& record : records)
        for (uint32_t file : record.files)
            if (file && std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    KitAddAt(kit, CPS_DATA_FILE_ID, CompositeDataBytes(3, lists, records), files);
    // The account's character: the profession's first face, hair and colours, of middle height.
    kit->world.appearance = CharDataAppearanceEncode(CHAR_APPEARANCE_PROFESSION, PROFESSION);
    kit->startup.push_back(CPS_DATA_FILE_ID);

    // The skin texture's rectangles of the profession, both sexes: one per component, none for component 1.
    std::string blits = "# Composite rectangles of the skin texture, profession 1, both sexes.\n"
                        "table ConstCompositeBlitStart s_compositeBlitStart 9\n";
    const unsigned first = (PROFESSION * SEXES) * 6 + BLIT_SKIN;
    blits += std::to_string(first) + "*none\n{0 1 1 2 3 4 5 6 7} 5*none\n{0 1 1 2 3 4 5 6 7}\n" +
             std::to_string(132 - first - 7) + "*none\ntable CompositeBlit s_compositeBlit 4\n";
    const unsigned order[] = {0, 2, 3, 4, 5, 6, 7}; // by component
    for (unsigned component : order)
        for (const Part& part : PARTS)
            if (part.component == component)
                blits += "{" + std::to_string(part.x0) + " " + std::to_string(part.y0) + " " +
                         std::to_string(part.x0 + 128) + " " + std::to_string(part.y0 + 128) + "}\n";
    kit->tables += blits + "\n# Skin and hair colours of profession 1.\n" +
                   ColorTables("s_skinColor", "s_skinColorInfo", SKIN_TABLE, SKIN_COLORS, 3) +
                   ColorTables("s_hairColor", "s_hairColorInfo", HAIR_TABLE, HAIR_COLORS, 3) + "\n";
}
