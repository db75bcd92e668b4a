// The game's skins of the everyday controls: small frame procs that sit on an engine control (naming it as their
// base) or on a plain frame and answer the control's art questions with the game's art, metrics and text colours.
// The game's windows create them by name; none keeps game state. UI thread only.
#pragma once
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Text/Text.h"

// Class flags of UiCtlBorderProc: the border art on layer 9 (else a background on layer 0, by the other bits),
// and half opacity.
enum : unsigned {
    UI_CTL_BORDER_FRAME = 0x1,
    UI_CTL_BORDER_BACK_2 = 0x2,
    UI_CTL_BORDER_BACK_4 = 0x4,
    UI_CTL_BORDER_BACK_8 = 0x8,
    UI_CTL_BORDER_BACK_10 = 0x10,
    UI_CTL_BORDER_HALF = 0x20,
};
// Styles of UiCtlSeparatorProc.
enum : unsigned {
    UI_CTL_SEPARATOR_THIN_2 = 0x1000,
    UI_CTL_SEPARATOR_WIDE = 0x2000,
    UI_CTL_SEPARATOR_VERT = 0x4000,
};
constexpr unsigned UI_CTL_LABEL_STYLE_HALF_LINE = 0x20000; // half a line of padding above and below
constexpr unsigned UI_CTL_ANIM_SELECTION_STYLE_SLOW = 0x1000;

// The records the skins answer with.
extern const CtlDropListMetrics g_uiCtlDropListMetrics;
extern const CtlListMetrics g_uiCtlListMetrics;
extern const CtlPageSkin g_uiCtlPageSkin;

unsigned UiCtlBorderProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlSeparatorProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlLabelProc(const FrameMsgHdr* hdr, void* data, void* result);
// A screen's title over CtlTextProc: white, text style 8, padded 12 across and 8 above and below.
unsigned UiCtlTitleTextProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlBulletProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlSliderProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlScrollProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlDropListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlDropListPopupProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlTextSelectableProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlPageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlPageBodyProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlPageTabProc(const FrameMsgHdr* hdr, void* data, void* result);
// The scrolling view whose bars are UiCtlScrollProc.
unsigned UiCtlViewProc(const FrameMsgHdr* hdr, void* data, void* result);
// A button whose hit area is a triangle: message 95 to itself answers {corner 0-3, offset}, preset {0, 0.5}.
unsigned UiCtlCornerBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
struct UiCtlCorner {
    unsigned corner;
    float offset;
};
constexpr unsigned UI_CTL_CORNER_BTN_MSG_CORNER = FRAME_MSG_EX + 11;
// Whether a point of a w x h button lies in the corner's triangle.
bool UiCtlCornerHit(float x, float y, float w, float h, UiCtlCorner corner);
// An image list control with a fit mode (the first byte of its create record): 0 the control's own drawing, 1
// stretched, 2 grown to cover, 3 shrunk to fit.
unsigned UiCtlImageFitProc(const FrameMsgHdr* hdr, void* data, void* result);
// The animated selection ring.
unsigned UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* data, void* result);
// The ring's geometry: 10 vertices {x, y, u, v} over the unit square and 24 indices, for a set (0 the first).
struct UiCtlRingVertex {
    float x, y, u, v;
};
void UiCtlAnimSelectionRing(float inset, unsigned set, UiCtlRingVertex vertices[10], const uint16_t** indices);
float UiCtlAnimSelectionInset(unsigned style);

// The labelled edit box: a skinned edit box (child 0) with a mark-up label (child 1) at its left. Messages 84 to
// 95 go to the edit box; 96 answers the label's preferred size, 97 sets the label's colour word.
struct UiCtlLabeledEditCreate {
    unsigned editStyle;
    const CodedString* label;
};
enum : unsigned {
    UI_CTL_LABELED_EDIT_MSG_LABEL_SIZE = FRAME_MSG_EX + 12,
    UI_CTL_LABELED_EDIT_MSG_SET_LABEL_COLOR = FRAME_MSG_EX + 13,
};
unsigned UiCtlLabeledEditProc(const FrameMsgHdr* hdr, void* data, void* result);
Vec2 UiCtlLabeledEditGetLabelSize(FrameId frameId);
// A container at 0.7 opacity that fades to full while the pointer is over it or its children.
unsigned UiCtlFadeHoverProc(const FrameMsgHdr* hdr, void* data, void* result);
// A tip window holding a small skinned button (child 0) that takes the create parameter as its label.
unsigned UiCtlTipBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// The message box with the skinned buttons and view.
unsigned UiCtlDlgMsgProc(const FrameMsgHdr* hdr, void* data, void* result);
