// The art of the windows and the HUD in plain colours: the skinned dialogs' borders and buttons, drop lists, sliders
// and scroll bars; the inventory's bags, slots and panes; the attributes' buttons, bars and faction icons; the HUD's
// skill bar, weapon bar (its slots and their keys' labels), status bars, task tracker and compass; the digits of the
// numbers that float over characters; the world map's place tags; the book's close button. Dark slate frames, muted
// gold controls and pale marks, so that every text and edge stands out at 1024 x 768 and larger.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ContentKit.h"

namespace {

// Images of the cell size side by side, row by row, each in one colour of the list in turn.
struct CellArt {
    uint32_t fileId;
    ImgDims size, cell;
    std::vector<uint32_t> colors;
};

const uint32_t FRAME = KitArgb(0.18f, 0.2f, 0.26f), FRAME_DARK = KitArgb(0.1f, 0.11f, 0.15f);
const uint32_t EDGE = KitArgb(0.45f, 0.42f, 0.34f), GOLD = KitArgb(0.62f, 0.5f, 0.26f);
const uint32_t GOLD_LIT = KitArgb(0.78f, 0.64f, 0.34f), GOLD_DOWN = KitArgb(0.44f, 0.34f, 0.16f);
const uint32_t GREY = KitArgb(0.35f, 0.35f, 0.35f), PALE = KitArgb(0.9f, 0.88f, 0.8f);
const uint32_t SLOT = KitArgb(0.12f, 0.13f, 0.16f), SLOT_LIT = KitArgb(0.22f, 0.24f, 0.3f);
const uint32_t PANEL = KitArgb(0.15f, 0.16f, 0.2f);

const CellArt CELL_ART[] = {
    // The dialogs' title bars and borders, the close button's four states.
    {134711, {128, 128}, {128, 128}, {FRAME}},
    {134712, {128, 128}, {128, 128}, {FRAME_DARK}},
    {293020, {128, 128}, {128, 128}, {FRAME}},
    {293021, {128, 128}, {128, 128}, {FRAME}},
    {134733, {128, 16}, {16, 16}, {KitArgb(0.6f, 0.25f, 0.2f), KitArgb(0.78f, 0.35f, 0.28f), GOLD_DOWN, GREY}},
    {382135, {32, 32}, {32, 32}, {GOLD}},
    // Drop lists (enabled, open, disabled) with their arrow at the right end, and the open list.
    {134713, {128, 32}, {96, 32}, {SLOT_LIT, GOLD}},
    {134715, {128, 32}, {96, 32}, {KitArgb(0.28f, 0.3f, 0.38f), GOLD_LIT}},
    {300838, {128, 32}, {96, 32}, {KitArgb(0.2f, 0.2f, 0.2f), GREY}},
    {134714, {32, 32}, {32, 32}, {FRAME_DARK}},
    // Sliders: the tracks and the thumbs, enabled and disabled.
    {134729, {32, 16}, {32, 16}, {SLOT}},
    {205451, {32, 16}, {32, 16}, {KitArgb(0.2f, 0.2f, 0.2f)}},
    {134730, {32, 32}, {32, 32}, {GOLD_LIT}},
    {205452, {32, 32}, {32, 32}, {GREY}},
    // The vertical scroll bar: its arrows (normal, pressed), track and thumb.
    {134723, {64, 16}, {16, 16}, {EDGE, EDGE, GOLD, GOLD}},
    {134725, {16, 16}, {16, 16}, {SLOT}},
    {134727, {16, 16}, {16, 16}, {EDGE}},
    // The inventory: a bag's title strip, the trash, the panes of the player and of a hero, the item slots, the
    // visibility menus' icons and backgrounds, the gold coin.
    {134732, {128, 32}, {32, 32}, {KitArgb(0.24f, 0.3f, 0.38f)}},
    {122676, {32, 32}, {16, 16}, {GREY, KitArgb(0.25f, 0.25f, 0.25f)}},
    {134757, {256, 256}, {256, 256}, {KitArgb(0.14f, 0.16f, 0.2f, 0.95f)}},
    {229440, {256, 256}, {256, 256}, {KitArgb(0.18f, 0.14f, 0.18f, 0.95f)}},
    {157728, {512, 256}, {64, 64}, {SLOT, SLOT_LIT}},
    {157730, {128, 64}, {24, 24}, {PALE, KitArgb(1, 1, 1)}},
    {157732, {64, 32}, {24, 24}, {SLOT, SLOT_LIT}},
    {152636, {32, 32}, {32, 32}, {KitArgb(1, 1, 0.6f, 0.5f)}},
    {265577, {64, 32}, {24, 24}, {SLOT, SLOT_LIT}},
    {265579, {128, 64}, {24, 24}, {GOLD_LIT}},
    {199313, {16, 16}, {16, 16}, {GREY}},
    {144535, {256, 64}, {64, 64}, {KitArgb(0.3f, 0.5f, 0.7f), GOLD, KitArgb(0.3f, 0.6f, 0.45f)}},
    {151372, {64, 32}, {32, 32}, {KitArgb(0.75f, 0.75f, 0.8f), KitArgb(0.85f, 0.68f, 0.2f)}},
    // The attributes: the decrease and increase buttons' four states, the stat bars' fill, the factions' icons.
    {109042, {128, 64}, {32, 32}, {GOLD, GOLD_LIT, GOLD_DOWN, GREY, GOLD, GOLD_LIT, GOLD_DOWN, GREY}},
    {191406, {32, 32}, {32, 32}, {KitArgb(0.7f, 0.3f, 0.25f)}},
    {191408, {32, 32}, {32, 32}, {KitArgb(0.3f, 0.4f, 0.7f)}},
    {191412, {32, 32}, {32, 32}, {KitArgb(0.35f, 0.6f, 0.35f)}},
    {369945, {32, 32}, {32, 32}, {KitArgb(0.7f, 0.65f, 0.3f)}},
    // The skill bar's borders (locked and unlocked, horizontal and vertical), its empty slot, the ready mark, the
    // stat icons of the skills' tips.
    {0x10231AC, {64, 64}, {64, 64}, {KitArgb(0.25f, 0.22f, 0.18f, 0.9f)}},
    {0x10231AD, {64, 64}, {64, 64}, {KitArgb(0.25f, 0.22f, 0.18f, 0.9f)}},
    {0x10231AE, {64, 64}, {64, 64}, {KitArgb(0.25f, 0.22f, 0.18f, 0.9f)}},
    {0x10231AF, {64, 64}, {64, 64}, {KitArgb(0.25f, 0.22f, 0.18f, 0.9f)}},
    {265559, {64, 64}, {64, 64}, {SLOT}},
    {143776, {64, 64}, {64, 64}, {KitArgb(0.5f, 0.5f, 0.5f)}},
    {301080, {128, 32}, {32, 32}, {KitArgb(0.35f, 0.7f, 0.3f), GOLD, GREY}},
    {9131,
     {128, 32},
     {16, 16},
     {KitArgb(0.85f, 0.3f, 0.25f), KitArgb(0.3f, 0.55f, 0.9f), KitArgb(0.9f, 0.8f, 0.3f), PALE, GOLD, GREY}},
    // The task tracker's quest icon and the score icons.
    {164483, {64, 64}, {64, 64}, {KitArgb(0.85f, 0.65f, 0.25f)}},
    {104946, {256, 128}, {256, 128}, {0}},
    // The compass: its ground where no map picture lies under it, the three layers of its face (half-transparent
    // white, through which the ground shows; the last multiplies what lies under it), the flag buttons and icons.
    {9153, {64, 64}, {64, 64}, {KitArgb(0.36f, 0.42f, 0.3f)}},
    {143015, {64, 64}, {64, 64}, {KitArgb(1, 1, 1, 0.5f)}},
    {143016, {64, 64}, {64, 64}, {KitArgb(1, 1, 1, 0.5f)}},
    {143017, {64, 64}, {64, 64}, {KitArgb(1, 1, 1, 0.5f)}},
    {256681, {128, 64}, {32, 32}, {GOLD, GOLD_LIT, GOLD_DOWN, GREY}},
    {256682,
     {128, 64},
     {32, 32},
     {KitArgb(1, 0.88f, 0), KitArgb(0.12f, 0.5f, 1), KitArgb(1, 0.25f, 0.25f), KitArgb(0.25f, 1, 0.25f), PALE, GREY,
      KitArgb(0.5f, 0.25f, 0), KitArgb(0, 0.25f, 0.5f)}},
    {50465, {32, 32}, {32, 32}, {KitArgb(0.9f, 0.45f, 0.1f)}},
    {111829, {32, 32}, {32, 32}, {KitArgb(0.95f, 0.8f, 0.2f)}},
};

// The skinned panels' backgrounds: a dark fill inside a pale rim two texels wide, which the panels stretch.
KitTexelFunc Panel(ImgDims size, uint32_t rim, uint32_t fill) {
    return [=](unsigned x, unsigned y) { return x < 2 || y < 2 || x + 2 >= size.x || y + 2 >= size.y ? rim : fill; };
}

// The compass ring in each quarter of its image, whichever the ring's texture window shows: a rim band between
// 23/64 and 31/64 of the quarter's side from its middle.
uint32_t CompassRing(unsigned x, unsigned y) {
    const float dx = (float)(x % 128) + 0.5f - 64, dy = (float)(y % 128) + 0.5f - 64;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r < 46 || r > 62) return 0;
    const bool edge = r < 48 || r > 60;
    return edge ? KitArgb(0.2f, 0.16f, 0.1f) : KitArgb(0.62f, 0.5f, 0.3f);
}

// The stat bars' skins, one file each (health red, energy blue): the fill colour on the columns left of the cell's
// edge, a dark ground on the rest.
struct StatSkin {
    uint32_t fileId;
    uint32_t fill;
};
const StatSkin STAT_SKINS[] = {
    {205426, KitArgb(0.85f, 0.45f, 0.15f)}, {205427, KitArgb(0.35f, 0.7f, 0.3f)}, {205428, KitArgb(0.85f, 0.8f, 0.3f)},
    {205429, KitArgb(0.25f, 0.45f, 0.9f)},  {205430, KitArgb(0.3f, 0.75f, 0.8f)}, {205431, KitArgb(0.8f, 0.2f, 0.2f)},
    {205432, KitArgb(0.85f, 0.55f, 0.2f)},  {205433, KitArgb(0.6f, 0.3f, 0.75f)}, {205434, KitArgb(0.2f, 0.35f, 0.85f)},
    {205436, KitArgb(0.6f, 0.6f, 0.6f)},
};

// The player's marker: an arrow pointing up (the compass turns it to the facing), white with a dark rim.
uint32_t Arrow(unsigned x, unsigned y) {
    const float fx = (float)x + 0.5f - 32, fy = (float)y + 0.5f;
    if (fy < 8 || fy > 56) return 0;
    const float half = (fy - 8) * 0.45f; // widening downward from the tip
    const float notch = fy > 44 ? (fy - 44) * 1.5f : 0;
    if (std::fabs(fx) > half || std::fabs(fx) < notch) return 0;
    const bool rim = std::fabs(fx) > half - 3 || fy > 53 || std::fabs(fx) < notch + 3;
    return rim ? KitArgb(0.1f, 0.1f, 0.1f) : KitArgb(1, 0.95f, 0.85f);
}

// The skill icons' frames: a border in each 56-texel cell of the sheet, clear inside.
uint32_t SlotFrames(unsigned x, unsigned y) {
    const bool border = x % 56 < 3 || y % 56 < 3 || x % 56 >= 53 || y % 56 >= 53;
    return border && x < 224 && y < 224 ? KitArgb(0.62f, 0.55f, 0.4f) : 0;
}

// The floating numbers' glyphs: 0 to 9, minus and plus in the cells of a 4 x 4 grid of 32-texel cells, each drawn
// of seven segments (the plus adds an upright bar) in the middle 16 texels, the advance of a glyph, with a dark rim.
// One sheet per colour: healing, kind 2, damage, damage done to the other side, the other kinds.
constexpr unsigned DIGIT_CELL = 32, DIGIT_GLYPHS = 12;
constexpr uint8_t DIGIT_SEGMENTS[DIGIT_GLYPHS] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D,
                                                  0x7D, 0x07, 0x7F, 0x6F, 0x40, 0xC0};
struct DigitSheet {
    uint32_t fileId;
    uint32_t color;
};
const DigitSheet DIGIT_SHEETS[] = {{265565, KitArgb(0.4f, 1, 0.4f)},
                                   {265566, KitArgb(0.5f, 0.8f, 1)},
                                   {265567, KitArgb(1, 0.35f, 0.3f)},
                                   {265568, KitArgb(1, 0.9f, 0.3f)},
                                   {265569, KitArgb(0.95f, 0.95f, 0.95f)}};

// Whether a texel of a cell lies on a segment of the glyph: a top, b upper right, c lower right, d bottom, e lower
// left, f upper left, g middle, and bit 7 the plus sign's upright bar.
bool DigitInk(unsigned glyph, int x, int y) {
    constexpr int X0 = 9, X1 = 23, Y0 = 4, YM = 16, Y1 = 28, T = 3;
    const uint8_t on = DIGIT_SEGMENTS[glyph];
    const bool across = x >= X0 && x < X1, left = x >= X0 && x < X0 + T, right = x >= X1 - T && x < X1;
    const bool upper = y >= Y0 && y <= YM, lower = y >= YM - 1 && y < Y1;
    return ((on & 0x01) && across && y >= Y0 && y < Y0 + T) || ((on & 0x02) && right && upper) ||
           ((on & 0x04) && right && lower) || ((on & 0x08) && across && y >= Y1 - T && y < Y1) ||
           ((on & 0x10) && left && lower) || ((on & 0x20) && left && upper) ||
           ((on & 0x40) && across && y >= YM - 1 && y < YM + 2) ||
           ((on & 0x80) && x >= 15 && x < 18 && y >= YM - 6 && y < YM + 7);
}

KitTexelFunc DigitTexels(uint32_t color) {
    return [=](unsigned x, unsigned y) -> uint32_t {
        const unsigned glyph = y / DIGIT_CELL * 4 + x / DIGIT_CELL;
        if (glyph >= DIGIT_GLYPHS) return 0;
        const int cx = (int)(x % DIGIT_CELL), cy = (int)(y % DIGIT_CELL);
        if (DigitInk(glyph, cx, cy)) return color;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (DigitInk(glyph, cx + dx, cy + dy)) return KitArgb(0.05f, 0.05f, 0.05f);
        return 0;
    };
}

// The weapon bar's background: at the left the slot (a dark square in a pale rim), at the right the light the
// active set's slot lays over it (a gold rim, clear inside, so that the set's icons and key show through).
constexpr uint32_t WEAPON_BACKGROUND = 0x1023875;
uint32_t WeaponSlot(unsigned x, unsigned y) {
    const unsigned cx = x % 64;
    const unsigned rim = std::min(std::min(cx, 63 - cx), std::min(y, 63 - y));
    if (x < 64) return rim < 2 ? EDGE : KitArgb(0.2f, 0.22f, 0.28f, 0.9f);
    return rim < 4 ? GOLD_LIT : 0;
}

// The key glyphs over the weapon sets, in 24-texel cells five to a row: the keys 1 to 9 and 0 (cells 0 to 9), F1
// to F12 (cells 10 to 21), each a pale label on a dark plate; cell 24 the blank of a key without a glyph. The
// characters are drawn of seven segments, as the floating numbers are.
constexpr uint32_t WEAPON_KEYS = 0x10231B7;
constexpr unsigned KEY_CELL = 24, KEY_COLUMNS = 5, KEY_CELLS = 22;
constexpr uint8_t SEGMENTS_F = 0x71;

// Whether (x, y) lies on a segment of a character drawn in the box from (x0, y0) of that width and height.
bool SegmentInk(uint8_t on, int x, int y, int x0, int y0, int width, int height) {
    constexpr int T = 3;
    const int x1 = x0 + width, ym = y0 + height / 2, y1 = y0 + height;
    const bool across = x >= x0 && x < x1, left = x >= x0 && x < x0 + T, right = x >= x1 - T && x < x1;
    const bool upper = y >= y0 && y <= ym, lower = y >= ym - 1 && y < y1;
    return ((on & 0x01) && across && y >= y0 && y < y0 + T) || ((on & 0x02) && right && upper) ||
           ((on & 0x04) && right && lower) || ((on & 0x08) && across && y >= y1 - T && y < y1) ||
           ((on & 0x10) && left && lower) || ((on & 0x20) && left && upper) ||
           ((on & 0x40) && across && y >= ym - 1 && y < ym + 1);
}

uint32_t WeaponKey(unsigned x, unsigned y) {
    const unsigned cell = y / KEY_CELL * KEY_COLUMNS + x / KEY_CELL;
    const int cx = (int)(x % KEY_CELL), cy = (int)(y % KEY_CELL);
    if (cell >= KEY_CELLS || cx < 1 || cy < 1 || cx >= 23 || cy >= 23) return 0;
    bool ink;
    if (cell < 10) {
        ink = SegmentInk(DIGIT_SEGMENTS[(cell + 1) % 10], cx, cy, 6, 3, 12, 18);
    } else {
        const unsigned number = cell - 9; // F1 to F12
        const int width = number >= 10 ? 6 : 8;
        ink = SegmentInk(SEGMENTS_F, cx, cy, 2, 3, width, 18);
        if (number >= 10) ink = ink || SegmentInk(DIGIT_SEGMENTS[1], cx, cy, 9, 3, width, 18);
        ink = ink || SegmentInk(DIGIT_SEGMENTS[number % 10], cx, cy, number >= 10 ? 16 : 12, 3, width, 18);
    }
    return ink ? PALE : KitArgb(0.1f, 0.11f, 0.15f, 0.85f);
}

// The book's close button, three images of 64 x 36 one above the other (normal, under the pointer, pushed): a tab
// that stands out at the paper's right edge, an X on a red ground in a pale rim.
constexpr uint32_t BOOK_CLOSE = 329767;
uint32_t BookClose(unsigned x, unsigned y) {
    const unsigned image = y / 36;
    const int u = (int)x - 2, v = (int)(y % 36) - 3;
    if (image > 2 || u < 0 || u >= 30 || v < 0 || v >= 30) return 0;
    if (u < 2 || v < 2 || u >= 28 || v >= 28) return PALE;
    const int du = u - 15, dv = v - 15;
    if (std::abs(du) < 8 && std::abs(dv) < 8 && (std::abs(du - dv) < 2 || std::abs(du + dv) < 2)) return PALE;
    const float shade[3] = {0.62f, 0.78f, 0.45f};
    return KitArgb(shade[image], 0.22f, 0.18f);
}

// A place's tag on the world map: a gold disc in a dark rim with a pale house on it, centred on the point the tag
// marks (cx, cy) in its cell; the mouse-over image brighter.
uint32_t PlaceTag(float x, float y, float side, float cx, float cy, bool lit) {
    const float dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy);
    const float radius = side * 0.25f, unit = side / 64;
    if (r > radius) return 0;
    if (r > radius - 3 * unit) return lit ? KitArgb(1, 1, 0.9f) : KitArgb(0.16f, 0.12f, 0.08f);
    const bool wall = std::fabs(dx) < 5 * unit && dy > -1 * unit && dy < 6 * unit;
    const bool roof = dy <= -1 * unit && dy > -7 * unit && std::fabs(dx) < (dy + 7 * unit) + 1 * unit;
    if (wall || roof) return KitArgb(0.98f, 0.96f, 0.9f);
    return lit ? KitArgb(1, 0.84f, 0.4f) : KitArgb(0.86f, 0.6f, 0.18f);
}

} // namespace

void KitWriteInterfaceArt(KitContent* kit) {
    for (const CellArt& art : CELL_ART) {
        const unsigned columns = art.size.x / art.cell.x;
        KitAddAt(kit, art.fileId, KitTexture(u"dds", GR_FORMAT_ARGB8888, art.size, [&](unsigned x, unsigned y) {
                     return art.colors[((y / art.cell.y) * columns + x / art.cell.x) % art.colors.size()];
                 }));
        kit->startup.push_back(art.fileId);
    }
    const std::pair<uint32_t, std::vector<uint8_t>> drawn[] = {
        {256680, KitTexture(u"dds", GR_FORMAT_ARGB8888, {256, 256}, CompassRing)},
        {134696, KitTexture(u"dds", GR_FORMAT_ARGB8888, {32, 32}, Panel({32, 32}, EDGE, FRAME_DARK))},
        {134697, KitTexture(u"dds", GR_FORMAT_ARGB8888, {32, 32}, Panel({32, 32}, EDGE, FRAME_DARK))},
        {134698, KitTexture(u"dds", GR_FORMAT_ARGB8888, {32, 32}, Panel({32, 32}, EDGE, PANEL))},
        {134721, KitTexture(u"dds", GR_FORMAT_ARGB8888, {32, 32}, Panel({32, 32}, EDGE, PANEL))},
        {134722, KitTexture(u"dds", GR_FORMAT_ARGB8888, {32, 32}, Panel({32, 32}, EDGE, FRAME_DARK))},
        // The frame drawn around a picture (the travel dialog's thumbnail): the rim alone.
        {144524, KitTexture(u"dds", GR_FORMAT_ARGB8888, {32, 32}, Panel({32, 32}, EDGE, 0))},
        {23867, KitTexture(u"dds", GR_FORMAT_ARGB8888, {64, 64}, Arrow)},
        {WEAPON_BACKGROUND, KitTexture(u"dds", GR_FORMAT_ARGB8888, {128, 64}, WeaponSlot)},
        {WEAPON_KEYS, KitTexture(u"dds", GR_FORMAT_ARGB8888, {128, 128}, WeaponKey)},
        {BOOK_CLOSE, KitTexture(u"dds", GR_FORMAT_ARGB8888, {64, 128}, BookClose)},
        {265556, KitTexture(u"dds", GR_FORMAT_ARGB8888, {256, 256}, SlotFrames)},
        // The stat bars' frame: a rim around the fill, which shows through its clear middle.
        {205438, KitTexture(u"dds", GR_FORMAT_ARGB8888, {16, 16}, Panel({16, 16}, EDGE, 0))},
        // The world map's town tags: normal and mouse over side by side; and sixteen small ones for the map zoomed
        // out.
        {175147, KitTexture(u"dds", GR_FORMAT_ARGB8888, {128, 64},
                            [](unsigned x, unsigned y) {
                                return PlaceTag((float)(x % 64) + 0.5f, (float)y + 0.5f, 64, 30, 40, x >= 64);
                            })},
        {79517, KitTexture(u"dds", GR_FORMAT_ARGB8888, {128, 128},
                           [](unsigned x, unsigned y) {
                               return PlaceTag((float)(x % 32) + 0.5f, (float)(y % 32) + 0.5f, 32, 16, 16, false);
                           })},
    };
    for (const StatSkin& skin : STAT_SKINS) {
        KitAddAt(kit, skin.fileId, KitTexture(u"dds", GR_FORMAT_ARGB8888, {16, 16}, [&](unsigned x, unsigned) {
                     return x < 6 ? skin.fill : KitArgb(0.08f, 0.08f, 0.1f, 0.85f);
                 }));
        kit->startup.push_back(skin.fileId);
    }
    for (const DigitSheet& sheet : DIGIT_SHEETS) {
        KitAddAt(kit, sheet.fileId, KitTexture(u"dds", GR_FORMAT_ARGB8888, {128, 128}, DigitTexels(sheet.color)));
        kit->startup.push_back(sheet.fileId);
    }
    for (const auto& [fileId, bytes] : drawn) {
        KitAddAt(kit, fileId, bytes);
        kit->startup.push_back(fileId);
    }
}
