// The shared art of the shell's screens: the panel border, the banner, the corner glyph, the check-button art,
// the textured strip and a textured quad. Frame content helpers: the Draw functions add to the layer being
// rebuilt. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrGeoset.h"

// The panel class of the account, login, store and quest screens: a nine-part border over its client area.
unsigned UiPanelBorderProc(const FrameMsgHdr* hdr, void* data, void* result);
// The title ribbon of the account screens: a tinted band 380 units high hanging from the top of the client area.
// Class flag bit 0 picks the second art; flags 4 and 8 pick one of two tints.
enum : unsigned {
    UI_TITLE_RIBBON_SECOND_ART = 0x1,
    UI_TITLE_RIBBON_TINT_1 = 0x4,
    UI_TITLE_RIBBON_TINT_2 = 0x8,
};
unsigned UiTitleRibbonProc(const FrameMsgHdr* hdr, void* data, void* result);
// The banner over (0, 0) to (width, 64) of the frame.
void UiArtDrawBanner(FrameId frameId, float width, unsigned layer);
// A 16 x 16 glyph at the right end of the client area's bottom edge.
unsigned UiCornerGlyphProc(const FrameMsgHdr* hdr, void* data, void* result);
// A check button's art by its state: disabled, hovered, checked or pushed, normal.
unsigned UiCheckButtonArtProc(const FrameMsgHdr* hdr, void* data, void* result);
// A strip 128 units high along the bottom of a frame of the size: stretched in the middle, its ends kept.
void UiArtDrawStrip(FrameId frameId, Vec2 size, unsigned layer);
// Three quads along a frame's bottom, one model: the art's left part makes both ends (mirrored at the right) and the
// column at their inner edge stretches between; a frame narrower than both ends gives each half and cuts the art.
struct UiArtStripShape {
    uint32_t art;
    float height, end, endU; // units, the ends' width and their inner texture u
    float vBottom, vTop;
    uint32_t textureFlags, opFlags;
    bool snap; // positions snapped to pixels
};
void UiArtDrawStripShape(FrameId frameId, float width, const UiArtStripShape& shape, unsigned layer);
// A quad of the size with count texture-coordinate sets, each from its origin over its extent.
HGrGeoset UiArtCreateQuadGeoset(Vec2 size, unsigned count, const Vec2* extents, const Vec2* origins);
