// Cursors: six standard cursors and the frames' own, the one shown following the mouse-over frame, a show counter,
// and the picture shown as the device's hardware cursor or, on an adapter without one, as a model drawn over the
// user interface.
#include <cstring>
#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

using namespace IFrame;

// A cursor picture with its hot spot, in pixels of the 32 x 32 picture from the top-left.
struct IFrame::CursorArt {
    int hotX, hotY;
    HGrMaterial material; // made when first drawn as the software model
    HGrTexture texture;
    bool dirty;         // the hardware cursor must be sent again
    bool standardArrow; // the standard arrow or a copy of it
};

namespace {

constexpr unsigned CURSOR_SIDE = 32;
// Modifiable, so that an art's picture can take another copied into it; the copy makes the art's picture its own.
constexpr uint32_t CURSOR_TEXTURE_FLAGS = GR_TEXTURE_CURSOR | GR_TEXTURE_ENABLE_MODIFICATION;
// A plain copy: the new picture covers the old one, clear pixels included.
constexpr unsigned CURSOR_COPY_FLAGS = 0;
constexpr uint32_t ADAPTER_HARDWARE_CURSOR = 0x40;
constexpr uint32_t CURSOR_MATERIAL_FLAGS = 0x20003E0;
constexpr unsigned CURSOR_SORT_ORDER = 11;
// Blended by the art's alpha: the translucent sort order asks for it, and the load operation (0) would draw the
// art's clear pixels.
constexpr uint32_t CURSOR_TEXTURE_OP = 7;
constexpr unsigned CURSOR_RENDER_FLAGS = 1;
constexpr uint16_t DXT_BLACK = 0x0000;
constexpr uint16_t DXT_WHITE = 0xFFFF;
// Indices of a DXT1 block whose first colour is not above the second: 0 and 1 the colours, 3 transparent.
constexpr uint32_t DXT_INDEX_BLACK = 0;
constexpr uint32_t DXT_INDEX_WHITE = 1;
constexpr uint32_t DXT_INDEX_CLEAR = 3;

// The built-in arrow from the top row down; B black, W white, anything else transparent.
const char* const kArrow[] = {
    "B",         "BB",        "BWB",        "BWWB",        "BWWWB",        "BWWWWB",      "BWWWWWB",
    "BWWWWWWB",  "BWWWWWWWB", "BWWWWWWWWB", "BWWWWWWWWWB", "BWWWWWWBBBBB", "BWWWBWWB",    "BWWBBWWB",
    "BWB..BWWB", "BB...BWWB", "B.....BWWB", "......BWWB",  ".......BWWB",  ".......BWWB", "........BB",
};

// A cursor file's texture, shared by every art that shows it; the name is the second pointer-sized word, where
// FindString reads it.
struct CursorTexture {
    HGrTexture texture;
    char16_t* name;
    THashLink<CursorTexture> link;
};
THashTableDeclare<CursorTexture, &CursorTexture::link> s_textures;

CursorArt s_sysArt[FRAME_CURSORS];
CursorArt* s_activeArt;
Frame* s_owner; // whose art decides the picture: the mouse-over frame
unsigned s_defaultCursor;
int s_showCounter; // shown while 0 or more
HGrModel s_swModel;
unsigned s_cursorCount;
bool s_started;
Vec2 s_position; // UI units

HGrTexture BuiltInArrow() {
    uint8_t blocks[(CURSOR_SIDE / 4) * (CURSOR_SIDE / 4) * 8];
    for (unsigned by = 0; by < CURSOR_SIDE / 4; ++by) {
        for (unsigned bx = 0; bx < CURSOR_SIDE / 4; ++bx) {
            uint8_t* block = blocks + (by * (CURSOR_SIDE / 4) + bx) * 8;
            WriteLe16(block, DXT_BLACK);
            WriteLe16(block + 2, DXT_WHITE);
            uint32_t indices = 0;
            for (unsigned i = 0; i < 16; ++i) {
                unsigned x = bx * 4 + i % 4;
                unsigned y = by * 4 + i / 4;
                char c = y < arrsize(kArrow) && x < strlen(kArrow[y]) ? kArrow[y][x] : '.';
                uint32_t index = c == 'B' ? DXT_INDEX_BLACK : c == 'W' ? DXT_INDEX_WHITE : DXT_INDEX_CLEAR;
                indices |= index << (2 * i);
            }
            WriteLe32(block + 4, indices);
        }
    }
    uint8_t* levels[1] = {blocks};
    return GrTextureCreate(levels, GR_FORMAT_DXT1, {CURSOR_SIDE, CURSOR_SIDE}, 1, CURSOR_TEXTURE_FLAGS);
}

// Null when the file cannot be had: cursors are content, so the caller keeps the cursor it has. A missing file
// is logged once; it is looked for again at each use, since a download may bring it.
HGrTexture LoadTexture(const char16_t* filename) {
    CursorTexture* entry = s_textures.FindString(filename);
    if (entry && entry->texture) return entry->texture;
    HFile file = FileOpen(filename, FILE_OPEN_READ, nullptr);
    bool exists = file != nullptr;
    HandleCloseSafe(file);
    if (!exists) {
        if (entry) return nullptr;
        char16_t* shown = FileDisplayName(filename);
        LogMsg(LOG_TYPE_ERROR, u"Frame: cursor file '%s' not found", shown);
        MemFree(shown);
    }
    if (!entry) {
        entry = new (MemAlloc(sizeof(CursorTexture), 0, __FILE__, __LINE__)) CursorTexture;
        entry->texture = nullptr;
        entry->name = StrDup(filename);
        if (!s_textures.SlotCount()) s_textures.SetSlotCount(16);
        s_textures.Add(entry, StrHashI(entry->name));
    }
    if (exists) entry->texture = GrTextureLoad(filename, CURSOR_TEXTURE_FLAGS);
    return entry->texture;
}

HGrMaterial MaterialOf(CursorArt* art) {
    if (!art->material) {
        const uint32_t op = CURSOR_TEXTURE_OP;
        const uint32_t opFlags = 0;
        art->material = GrMaterialCreate(1, &art->texture, &op, &opFlags, nullptr, nullptr, CURSOR_MATERIAL_FLAGS,
                                         CURSOR_SORT_ORDER);
    }
    return art->material;
}

float ModelSide() {
    return CURSOR_SIDE * FrameGetPixelSize();
}

// The centre of the hot-spot pixel lands on the cursor position.
void Retexture(CursorArt* art) {
    GrModelSetSubmodelMaterial(s_swModel, 0, MaterialOf(art));
    float s = ModelSide();
    float x = -((float)art->hotX / CURSOR_SIDE + 1.0f / 64) * s;
    float y = -(1 - (float)art->hotY / CURSOR_SIDE - 1.0f / 64) * s;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {x, y, 0});
    GrModelSetTransform(s_swModel, 0);
}

// The source's picture goes into the art's own at (0, 0); an art without one starts from a duplicate of the
// source. The picture changed, so the device is sent it again.
void CopyPicture(CursorArt* art, HGrTexture source) {
    if (art->texture) {
        GrTextureCopy(art->texture, {0, 0}, source, CURSOR_COPY_FLAGS);
    } else {
        art->texture = GrTextureDuplicate(source);
        if (art == s_activeArt && s_swModel) Retexture(art);
    }
    art->dirty = true;
}

void Place() {
    Vec2 screen = FrameGetScreenSize();
    FrameSetOrthoTransform({0, 0, screen.x, screen.y});
    // Depth 1, as frame content lies.
    GrTransformTranslate(GR_TRANSFORM_VIEW, {s_position.x, s_position.y, 1});
    GrModelSetFrustum(s_swModel);
}

void MakeModel() {
    float s = ModelSide();
    s_swModel = ModelQuad({0, 0, s, s}, {0, 0}, {1, 1}, MaterialOf(&s_sysArt[0]));
    ASSERT(s_activeArt);
    Retexture(s_activeArt);
    Place();
}

// The gamepad pointer's image shows the art, unless it is the arrow.
void Display(CursorArt* art) {
    if (art != s_activeArt) {
        s_activeArt = art;
        if (s_swModel)
            Retexture(art);
        else
            art->dirty = true;
    }
    GamepadCursorImage(art->standardArrow ? nullptr : art->texture);
}

void FreeArt(CursorArt* art) {
    if (art->material) HandleClose(art->material);
    if (art->texture) HandleClose(art->texture);
    *art = {};
}

// Without a picture; the hot spot and the arrow flag as given.
CursorArt* NewArt(const CursorArt& from) {
    CursorArt* art = new (MemAlloc(sizeof(CursorArt), 0, __FILE__, __LINE__)) CursorArt;
    *art = {from.hotX, from.hotY, nullptr, nullptr, false, from.standardArrow};
    return art;
}

void End() {
    if (s_swModel) HandleClose(s_swModel);
    s_swModel = nullptr;
    for (CursorArt& art : s_sysArt)
        FreeArt(&art);
    while (CursorTexture* entry = s_textures.Head()) {
        s_textures.Remove(entry);
        HandleCloseSafe(entry->texture);
        MemFree(entry->name);
        entry->~CursorTexture();
        MemFree(entry);
    }
    s_activeArt = nullptr;
    s_owner = nullptr;
    s_started = false;
}

Frame* LookupFrame(FrameId frameId) {
    ASSERT(frameId);
    return Lookup(frameId);
}

// The frame's own art takes a new picture; shown at once when the frame is the owner and had none before.
void SetFramePicture(Frame* frame, HGrTexture texture) {
    bool had = frame->cursor.art != nullptr;
    // A copy of the arrow, which the new picture then covers.
    if (!had) {
        frame->cursor.art = NewArt(s_sysArt[0]);
        CopyPicture(frame->cursor.art, s_sysArt[0].texture);
    }
    CopyPicture(frame->cursor.art, texture);
    if (frame == s_owner && !had) Display(frame->cursor.art);
}

} // namespace

void IFrame::CursorConstruct(Frame* frame) {
    frame->cursor.art = nullptr;
    ++s_cursorCount;
}

void IFrame::CursorDestroy(Frame* frame) {
    if (frame == s_owner) {
        s_owner = nullptr;
        Display(&s_sysArt[s_defaultCursor]);
    }
    if (CursorArt* art = frame->cursor.art) {
        ASSERT(art != s_activeArt);
        FreeArt(art);
        art->~CursorArt();
        MemFree(art);
        frame->cursor.art = nullptr;
    }
    ASSERT(s_cursorCount);
    if (!--s_cursorCount && s_started) End();
}

// The standard cursors start as the built-in arrow; without a hardware cursor the picture is a model.
void IFrame::CursorStart() {
    ASSERT(!s_started);
    s_started = true;
    HGrTexture arrow = BuiltInArrow();
    for (CursorArt& art : s_sysArt) {
        CopyPicture(&art, arrow);
        art.hotX = art.hotY = 0;
        art.standardArrow = true;
    }
    HandleClose(arrow);
    s_activeArt = &s_sysArt[s_defaultCursor];
    uint32_t adapterFlags = 0;
    GrDeviceGetAdapterInfo(GrDeviceGetInterface(nullptr), 0, 0, nullptr, &adapterFlags, nullptr);
    if (!(adapterFlags & ADAPTER_HARDWARE_CURSOR)) MakeModel();
    s_owner = nullptr;
}

void IFrame::CursorOwnerChanged(Frame* frame) {
    if (!s_started) return;
    s_owner = frame;
    if (!frame)
        Display(&s_sysArt[s_defaultCursor]);
    else
        Display(frame->cursor.art ? frame->cursor.art : &s_sysArt[0]);
}

void IFrame::CursorMoved(Vec2 point) {
    s_position = point;
    if (s_swModel) Place();
}

void IFrame::CursorUpload() {
    if (!s_started || s_swModel || s_showCounter < 0) return;
    ASSERT(s_activeArt->texture);
    if (!s_activeArt->dirty) return;
    GrDeviceSetCursor(nullptr, s_activeArt->texture, s_activeArt->hotX, s_activeArt->hotY);
    s_activeArt->dirty = false;
}

void IFrame::CursorDraw() {
    if (s_swModel && s_showCounter >= 0) GrDeviceRenderModels(nullptr, &s_swModel, 1, CURSOR_RENDER_FLAGS);
}

// A new screen or device: the model is made again.
void IFrame::CursorScreenChanged() {
    if (!s_swModel) return;
    HandleClose(s_swModel);
    s_swModel = nullptr;
    MakeModel();
}

bool FrameIsCursorShown() {
    return s_showCounter >= 0;
}

int FrameShowCursor(int show) {
    bool before = s_showCounter >= 0;
    s_showCounter += show ? 1 : -1;
    if ((show != 0) != before) {
        if (s_started && !s_swModel) {
            if (show)
                s_activeArt->dirty = true;
            else
                GrDeviceSetCursor(nullptr, nullptr, 0, 0);
        }
        Broadcast(FRAME_MSG_CURSOR_SHOWN, (void*)(uintptr_t)(show != 0), nullptr);
    }
    return before;
}

void FrameSetCursor(FrameId frameId, unsigned cursor) {
    Frame* frame = LookupFrame(frameId);
    ASSERT(cursor < arrsize(s_sysArt));
    bool had = frame->cursor.art != nullptr;
    if (!had) frame->cursor.art = NewArt({});
    CursorArt* art = frame->cursor.art;
    art->hotX = s_sysArt[cursor].hotX;
    art->hotY = s_sysArt[cursor].hotY;
    CopyPicture(art, s_sysArt[cursor].texture);
    art->standardArrow = cursor == 0;
    if (frame == s_owner && !had) Display(art);
}

void FrameSetCursorTexture(FrameId frameId, HGrTexture texture) {
    Frame* frame = LookupFrame(frameId);
    ASSERT(texture);
    SetFramePicture(frame, texture);
}

void FrameSetCursorFile(FrameId frameId, const char16_t* filename) {
    Frame* frame = LookupFrame(frameId);
    ASSERT(filename);
    if (HGrTexture texture = LoadTexture(filename)) SetFramePicture(frame, texture);
}

void FrameSetCursorArt(FrameId frameId, const char16_t* filename, int hotX, int hotY) {
    Frame* frame = LookupFrame(frameId);
    ASSERT(filename);
    HGrTexture texture = LoadTexture(filename);
    if (!texture) return;
    if (!frame->cursor.art) frame->cursor.art = NewArt({});
    CursorArt* art = frame->cursor.art;
    CopyPicture(art, texture);
    art->hotX = hotX;
    art->hotY = hotY;
    s_owner = frame;
    s_activeArt = nullptr;
    Display(art);
}

void FrameClearCursor(FrameId frameId) {
    Frame* frame = LookupFrame(frameId);
    CursorArt* art = frame->cursor.art;
    if (!art) return;
    if (frame == s_owner) Display(&s_sysArt[0]);
    FreeArt(art);
    art->~CursorArt();
    MemFree(art);
    frame->cursor.art = nullptr;
}

void FrameSetStandardCursorFile(unsigned cursor, const char16_t* filename, int hotX, int hotY) {
    ASSERT(cursor < FRAME_CURSORS);
    ASSERT(filename);
    HGrTexture texture = LoadTexture(filename);
    if (!texture) return;
    CursorArt* art = &s_sysArt[cursor];
    CopyPicture(art, texture);
    art->hotX = hotX;
    art->hotY = hotY;
    if (art == s_activeArt && s_swModel) Retexture(art);
}

void FrameSetDefaultCursor(unsigned cursor) {
    ASSERT(cursor < FRAME_CURSORS);
    s_defaultCursor = cursor;
    if (!s_owner && s_started) Display(&s_sysArt[cursor]);
}
