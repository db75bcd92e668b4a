// Creation's appearance step: the group of four pickers (face, hair style, hair colour, skin colour), each a grid
// of small figures showing the character with one choice, and the body-scale slider of the body step. They write
// the choices through the creation context (CrContext.h), their create parameter. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

class CrContext;

unsigned CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result);
// The body-scale slider's skin (a vertical slider whose thumb spans half the screen) and its marker.
unsigned CrBodyScaleSliderProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrBodyScaleMarkerProc(const FrameMsgHdr* hdr, void* data, void* result);

// A picker of an appearance kind; framing: the cells' figure framing. The active one (CR_PICK_MSG_ACTIVATE with
// 1) shows its cells and takes the arrow keys.
FrameId CrAppearancePickCreate(FrameId group, unsigned code, CrContext* context, unsigned kind, uint32_t framing,
                               const char16_t* name);
enum : unsigned { CR_PICK_MSG_ACTIVATE = FRAME_MSG_EX };
// The cell index of a picker's first figure cell, and the picker's children before them.
enum : unsigned {
    CR_PICK_CHILD_BACKGROUND = 0,
    CR_PICK_CHILD_SELECTION = 2,
    CR_PICK_CHILD_FIRST_CELL = 3,
};

// A skin of inner margins (left, bottom, right, top) around a nine-part border of square art in a content layer,
// which the mouse passes through.
unsigned CrBorderSkin(const FrameMsgHdr* hdr, void* data, void* result, const float (&padding)[4], uint32_t art,
                      unsigned artSide, unsigned layer);
// The label skin of the pickers and the colour rows: the label band art under the text.
unsigned CrPickLabelProc(const FrameMsgHdr* hdr, void* data, void* result);
