// The interface's own start-up files: the material effects table (empty: the sample's models use no effects), the
// bullet of mark-up lists, the forms that place the screens from the login to the map's HUD, the cursors, and the
// art of the dialogs, edit boxes, cards, the chat and the start menu in plain colours.
#include <cmath>
#include <string>

#include "ContentKit.h"
#include "Engine/Model/ModelAmetFixture.h"
#include "Ui/UiForms.h"

namespace {

constexpr uint32_t MODEL_EFFECTS_FILE = 206255, MARKUP_BULLET_FILE = 192402;
constexpr uint32_t CURSOR_FILE_FIRST = 1200004, CURSORS = 6;
constexpr uint32_t CURSOR_TRAVEL = 36880;
constexpr uint32_t ART_DIALOG = 134710, ART_EDIT = 134716, ART_EDIT_FOCUSED = 134717, ART_REGION = 134761;
constexpr uint32_t ART_CARD = 198422, ART_BUTTON = 134731, ART_CHECK = 134699, ART_HIGHLIGHT = 134700;
// Character selection's strip under the screen, band under the cards, info panel backdrop and the 22 pictures
// behind the portraits, one per region entry.
constexpr uint32_t ART_SELECT_STRIP = 1200019, ART_CARD_BAND = 1200060, ART_INFO_BACKDROP = 1200061;
constexpr uint32_t ART_REGION_PICTURE_FIRST = 1200070, REGION_PICTURES = 22;
// The HUD's start menu button (four states of 128 x 27, one above the other) and the border of its list.
constexpr uint32_t ART_START_MENU = 143780, ART_START_MENU_BORDER = 143778;
// The chat's state button (the collapsed image above the open one, 40 x 32 each) and the border of its tabs.
constexpr uint32_t ART_CHAT_STATE = 0x010231A5, ART_CHAT_TAB = 0x01021163;
// The compass ring; the compass's flag sound names the same file, and the map entry loads the ring first.
constexpr uint32_t ART_COMPASS_RING = 50466;
// Push buttons: the Enter key's up and down, and the others disabled, down and up.
constexpr uint32_t ART_ENTER_UP = 134702, ART_ENTER_DOWN = 195338, ART_PUSH_DISABLED = 134703, ART_PUSH_DOWN = 134704,
                   ART_PUSH_UP = 134705;

// The pregame scene's models: the ground the characters stand on, and the scene's other pieces (sky, reflection,
// marker, ...) as a speck under it, so that none of them falls back to the stand-in shape of a missing model.
constexpr uint32_t PREGAME_GROUND = 301007;
constexpr uint32_t PREGAME_PIECES[] = {301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};

// A white arrow with a dark rim, its point at the top left.
uint32_t Cursor(unsigned x, unsigned y) {
    if (x > y || x + y > 40) return 0;
    const bool rim = x == 0 || x == y || x + y >= 39;
    return rim ? KitArgb(0.1f, 0.1f, 0.1f) : KitArgb(0.95f, 0.95f, 0.9f);
}

std::vector<uint8_t> Plain(ImgDims size, uint32_t argb) {
    return KitTexture(u"dds", GR_FORMAT_ARGB8888, size, [argb](unsigned, unsigned) { return argb; });
}

// Images of the cell size side by side, row by row, each in one colour of the list in turn.
std::vector<uint8_t> Cells(ImgDims size, ImgDims cell, std::vector<uint32_t> colors) {
    const unsigned columns = size.x / cell.x;
    return KitTexture(u"dds", GR_FORMAT_ARGB8888, size, [=](unsigned x, unsigned y) {
        return colors[((y / cell.y) * columns + x / cell.x) % colors.size()];
    });
}

// A colour opaque along the image's first rows (the bottom of the strips drawn from it), fading out halfway up, so
// that the character standing behind the strips shows whole.
std::vector<uint8_t> Fading(ImgDims size, float r, float g, float b, float a) {
    return KitTexture(u"dds", GR_FORMAT_ARGB8888, size, [=](unsigned, unsigned y) {
        return KitArgb(r, g, b, a * std::fmax(0.0f, 1 - (float)y / (0.5f * (float)size.y)));
    });
}

// A soft gold dot in the middle of its 16 x 16 image.
uint32_t Bullet(unsigned x, unsigned y) {
    const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
    const float edge = std::fmin(std::fmax(4.5f - std::sqrt(dx * dx + dy * dy), 0.0f), 1.0f);
    return KitArgb(0.95f, 0.8f, 0.4f, edge);
}

// A pale ring around the middle of its 64 x 64 image.
uint32_t Ring(unsigned x, unsigned y) {
    const float dx = (float)x - 31.5f, dy = (float)y - 31.5f;
    const float edge = std::fmin(std::fmax(2.5f - std::fabs(std::sqrt(dx * dx + dy * dy) - 28.0f), 0.0f), 1.0f);
    return KitArgb(0.9f, 0.88f, 0.8f, edge);
}

} // namespace

void KitWriteInterface(KitContent* kit) {
    KitAddAt(kit, MODEL_EFFECTS_FILE, AmetFile({}));
    KitAddAt(kit, MARKUP_BULLET_FILE, KitTexture(u"dds", GR_FORMAT_ARGB8888, {16, 16}, Bullet));
    kit->startup.push_back(MODEL_EFFECTS_FILE);
    kit->startup.push_back(MARKUP_BULLET_FILE);

    const uint32_t flagstones = KitAdd(kit, KitTexture(u"dds", GR_FORMAT_DXT1, {64, 64}, [](unsigned x, unsigned y) {
                                           const float n = KitFractal((float)x / 8, (float)y / 8, 46, 3);
                                           return KitArgb(0.32f + 0.2f * n, 0.3f + 0.18f * n, 0.27f + 0.15f * n);
                                       }));
    KitMesh ground, speck;
    const float groundLow[3] = {-400, -400, 0}, groundHigh[3] = {400, 400, 10};
    const float speckLow[3] = {-0.5f, -0.5f, 1}, speckHigh[3] = {0.5f, 0.5f, 2};
    KitMeshBox(&ground, groundLow, groundHigh);
    KitMeshTwoSided(&ground); // its top is seen from above
    KitMeshBox(&speck, speckLow, speckHigh);
    KitModelOptions flat;
    flat.radius = 400, flat.height = 10;
    KitAddAt(kit, PREGAME_GROUND, KitModel({{ground, flagstones}}, flat), {flagstones});
    kit->startup.push_back(PREGAME_GROUND);
    for (uint32_t piece : PREGAME_PIECES) {
        KitAddAt(kit, piece, KitModel({{speck, flagstones}}, {}), {flagstones});
        kit->startup.push_back(piece);
    }
    kit->startup.push_back(flagstones);

    const std::string forms = UI_FORMS;
    KitAddAt(kit, UI_FORMS_FILE, std::vector<uint8_t>(forms.begin(), forms.end()));
    kit->startup.push_back(UI_FORMS_FILE);
    for (uint32_t cursor = 0; cursor < CURSORS; ++cursor) {
        KitAddAt(kit, CURSOR_FILE_FIRST + cursor, KitTexture(u"dds", GR_FORMAT_ARGB8888, {32, 32}, Cursor));
        kit->startup.push_back(CURSOR_FILE_FIRST + cursor);
    }
    // The world map's pointer over a place one may travel to: the arrow in gold.
    KitAddAt(kit, CURSOR_TRAVEL, KitTexture(u"dds", GR_FORMAT_ARGB8888, {32, 32}, [](unsigned x, unsigned y) {
                 const uint32_t arrow = Cursor(x, y);
                 return arrow == KitArgb(0.95f, 0.95f, 0.9f) ? KitArgb(0.95f, 0.75f, 0.3f) : arrow;
             }));
    kit->startup.push_back(CURSOR_TRAVEL);
    const std::pair<uint32_t, std::vector<uint8_t>> art[] = {
        {ART_DIALOG, Plain({128, 128}, KitArgb(0.18f, 0.2f, 0.26f))},
        {ART_EDIT, Plain({32, 16}, KitArgb(0.08f, 0.09f, 0.1f))},
        {ART_EDIT_FOCUSED, Plain({32, 16}, KitArgb(0.12f, 0.14f, 0.18f))},
        {ART_REGION, Plain({64, 64}, KitArgb(0.35f, 0.3f, 0.2f))},
        {ART_CARD, Plain({64, 64}, KitArgb(0.45f, 0.38f, 0.25f))},
        {ART_BUTTON, Plain({128, 32}, KitArgb(0.42f, 0.34f, 0.2f))},
        {ART_HIGHLIGHT, Plain({32, 32}, KitArgb(1, 1, 1, 0.25f))},
        {ART_ENTER_UP, Plain({32, 32}, KitArgb(0.55f, 0.42f, 0.2f))},
        {ART_ENTER_DOWN, Plain({32, 32}, KitArgb(0.4f, 0.3f, 0.14f))},
        {ART_PUSH_DISABLED, Plain({32, 32}, KitArgb(0.3f, 0.3f, 0.3f))},
        {ART_PUSH_DOWN, Plain({32, 32}, KitArgb(0.3f, 0.26f, 0.18f))},
        {ART_PUSH_UP, Plain({32, 32}, KitArgb(0.42f, 0.36f, 0.24f))},
        // Unchecked, hovered, checked, checked and hovered, disabled.
        {ART_CHECK, Cells({128, 32}, {21, 21},
                          {KitArgb(0.8f, 0.8f, 0.8f), KitArgb(1, 1, 1), KitArgb(0.85f, 0.65f, 0.25f),
                           KitArgb(1, 0.8f, 0.35f), KitArgb(0.5f, 0.5f, 0.5f)})},
        // Up, hovered, down, down and hovered.
        {ART_START_MENU, Cells({128, 128}, {128, 27},
                               {KitArgb(0.42f, 0.34f, 0.2f), KitArgb(0.55f, 0.45f, 0.26f), KitArgb(0.3f, 0.24f, 0.14f),
                                KitArgb(0.4f, 0.32f, 0.18f)})},
        {ART_START_MENU_BORDER, Plain({128, 128}, KitArgb(0.2f, 0.16f, 0.22f))},
        {ART_CHAT_STATE, Cells({64, 64}, {64, 32}, {KitArgb(0.42f, 0.36f, 0.24f), KitArgb(0.55f, 0.45f, 0.26f)})},
        // Each tab is a box of its own: a pale rim around the fill, so that the tabs side by side stay apart.
        {ART_CHAT_TAB, KitTexture(u"dds", GR_FORMAT_ARGB8888, {32, 32},
                                  [](unsigned x, unsigned y) {
                                      return x < 2 || y < 2 || x >= 30 || y >= 30 ? KitArgb(0.55f, 0.5f, 0.4f)
                                                                                  : KitArgb(0.2f, 0.22f, 0.28f, 0.9f);
                                  })},
        {ART_COMPASS_RING, KitTexture(u"dds", GR_FORMAT_ARGB8888, {64, 64}, Ring)},
        {ART_SELECT_STRIP, Fading({1024, 256}, 0.06f, 0.07f, 0.09f, 0.9f)},
        {ART_CARD_BAND, Fading({512, 256}, 0.12f, 0.1f, 0.08f, 0.9f)},
        {ART_INFO_BACKDROP, Plain({128, 128}, KitArgb(0.05f, 0.05f, 0.06f, 0.85f))},
    };
    for (const auto& [fileId, bytes] : art) {
        KitAddAt(kit, fileId, bytes);
        kit->startup.push_back(fileId);
    }
    // The portraits stand over the card's own colour in every region.
    for (uint32_t entry = 0; entry < REGION_PICTURES; ++entry) {
        KitAddAt(kit, ART_REGION_PICTURE_FIRST + entry, Plain({64, 64}, KitArgb(0.45f, 0.38f, 0.25f)));
        kit->startup.push_back(ART_REGION_PICTURE_FIRST + entry);
    }
}
