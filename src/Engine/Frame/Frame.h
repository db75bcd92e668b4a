// The frame system: the retained tree of UI frames on the UI thread. Every window and control is a frame, named
// by a FrameId and driven by a stack of frame procs. A proc passes what it does not handle to its base class
// with FrameDefProc. Code that sends a message which may run other code re-checks its frame with FrameIsValid.
// Frames are laid out in UI units: origin at the bottom-left of the screen, y growing upward, rectangles
// (left, bottom, right, top). Layout is lazy: setters queue a frame and the next layout pass places it.
#pragma once
#include <cstdint>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"

// The frame system on the interactive context's thread: binds the device (kept until the context ends), registers
// the frame system's event handlers and makes the root frame. Once per context.
void FrameInitialize(HGrDevice device);
// Destroys every frame and empties the caches; the handlers stay registered. A second call does nothing.
void FrameShutdown();
// Input as the event system has it.
int FrameIsButtonDown(unsigned button);
int FrameIsKeyDown(unsigned key);
int FrameIsKeyToggled(unsigned key);

// Built for every call of a proc.
struct FrameMsgHdr {
    FrameId frameId; // 0 for the once-per-proc messages
    unsigned msgId;
    void** param; // the class entry's slot, where a class may keep its instance
    unsigned style;
    unsigned classFlags;
    unsigned reserved; // the entry's index in the class stack
};

// Only dispatchable classes receive messages sent to the frame; the other bits belong to the class.
constexpr unsigned CLASS_FLAG_DISPATCHABLE = 0x80000000;

enum : unsigned {
    FRAME_STATE_SCROLLS = 0x1,
    FRAME_STATE_CLIPPED = 0x2,
    FRAME_STATE_CREATED = 0x4,
    FRAME_STATE_DESTROYING = 0x8,
    FRAME_STATE_DISABLED = 0x10,
    FRAME_STATE_FOCUS = 0x20,
    FRAME_STATE_MOUSE_OVER = 0x40,
    FRAME_STATE_DRAG_OVER = 0x80,
    FRAME_STATE_HIDDEN = 0x200,
    FRAME_STATE_OPAQUE_CONTENT = 0x400,
    FRAME_STATE_LAID_OUT = 0x800,
    FRAME_STATE_NO_RENDER_MSG = 0x1000,
    FRAME_STATE_LAYOUT_DIRTY = 0x2000,
    FRAME_STATE_CACHED = 0x4000,
    FRAME_STATE_MOVING = 0x8000,
    FRAME_STATE_SIZING = 0x10000,
    FRAME_STATE_TRANSPARENT = 0x20000,
    // Any of these makes the frame and its subtree invisible.
    FRAME_STATE_HIDDEN_MASK = FRAME_STATE_CLIPPED | FRAME_STATE_HIDDEN | FRAME_STATE_TRANSPARENT,
};

// Controls and windows define their own style bits above these.
enum : unsigned {
    FRAME_STYLE_HIDDEN = 0x1,
    FRAME_STYLE_DISABLED = 0x2,
    FRAME_STYLE_EPHEMERAL = 0x8,
    FRAME_STYLE_MODAL = 0x10,
    FRAME_STYLE_TOPLEVEL = 0x20, // a popup: in the activation order
    FRAME_STYLE_CLIP_CHILDREN = 0x40,
    FRAME_STYLE_FILL_PARENT = 0x80,
    FRAME_STYLE_PARENT_LAYOUT = 0x100,
    FRAME_STYLE_PARENT_FIRST = 0x200,
    FRAME_STYLE_OVERLAY = 0x400,
};

// FrameGetRelative: a child of the frame, relative to a sibling for the NEXT and PREV codes.
enum : unsigned {
    FRAME_REL_DEPTH_FIRST = 0,
    FRAME_REL_CHILD_FIRST = 1,
    FRAME_REL_DEPTH_NEXT = 2,
    FRAME_REL_CHILD_LAST = 3,
    FRAME_REL_DEPTH_PREV = 4,
    FRAME_REL_CHILD_NEXT = 5,
    FRAME_REL_CHILD_PREV = 6,
    FRAME_REL_DEPTH_LAST = 7,
};

// FrameSetSiblingOrder; without a sibling AFTER puts the frame first and BEFORE puts it last.
enum : unsigned {
    FRAME_ORDER_AFTER = 0,
    FRAME_ORDER_BEFORE = 1,
};

// Frame ids: 1 when the id names a live frame. Never asserts.
int FrameIsValid(FrameId frameId);

// parentId 0 is the root. childCode is what FrameGetChild finds the frame by; name (or null) what forms find it
// by. createParam reaches the proc with FRAME_MSG_CREATE. A handler of the creation notices may destroy the new
// frame: the id returned is then stale.
FrameId FrameCreate(FrameId parentId, unsigned style, unsigned childCode, FrameProc proc, uintptr_t createParam,
                    const char16_t* name);
// The frame and its subtree, the last-created child first. A stale id is ignored.
void FrameDestroy(FrameId frameId);
// Every child of the frame, keeping it. A stale id is ignored.
void FrameDestroyChildren(FrameId frameId);
// Closes the open ephemeral frames (menus and pop-ups that a click elsewhere would close).
void FrameClearTransients();
// Asks the frame (FRAME_MSG_QUERY_CLOSE) and its parent (FRAME_NOTIFY_QUERY_CLOSE); destroys it when both
// answer 0.
void FrameClose(FrameId frameId);

// Class stacks.
int FrameHasClass(FrameId frameId, FrameProc proc);
// Pushes a class on top; it gets FRAME_MSG_CREATE with a zero create param. Returns its index.
unsigned FrameAddClass(FrameId frameId, FrameProc proc, unsigned classFlags);
// Removes the top class without a message; classIndex must be the top index.
// Also called FrameRemoveClass.
void FramePopClass(FrameId frameId, unsigned classIndex);
// The entry's proc gets FRAME_MSG_DESTROY, the new one FRAME_MSG_CREATE with a zero create param.
// Also called FrameSetClassProc.
void FrameReplaceClass(FrameId frameId, unsigned classIndex, FrameProc proc, unsigned classFlags);
// flags = setFlags | (flags & ~clearFlags) on every entry of the proc.
void FrameSubclass(FrameId frameId, FrameProc proc, unsigned setFlags, unsigned clearFlags);

// Messages: msgId at least FRAME_MSG_EX, notifyId at least FRAME_NOTIFY_EX.
unsigned FrameSendMsg(FrameId frameId, unsigned msgId, void* data, void* result);
unsigned FrameDefProc(const FrameMsgHdr* hdr, void* data, void* result);
// The child's own classes get FRAME_MSG_NOTIFY_SELF first; unless they answer nonzero the parent gets
// FRAME_MSG_CHILD_NOTIFY.
void FrameNotify(FrameId childId, unsigned notifyId, void* data, void* result);
// Broadcasts reach the registered frames in registration order; any id, UI message codes included.
void FrameRegisterMsg(FrameId frameId, unsigned msgId);
void FrameUnregisterMsg(FrameId frameId, unsigned msgId);
// Sends a message (FRAME_MSG_EX and up, game-logic messages from 0x10000000) to every frame registered for it.
void FrameBroadcastMsg(unsigned msgId, const void* data, void* result);

// State. FrameShow and FrameEnable send FRAME_MSG_SHOW and FRAME_MSG_ENABLE only when the state changes.
void FrameShow(FrameId frameId, int show);
void FrameEnable(FrameId frameId, int enable);
void FrameSetRenderMsg(FrameId frameId, int enable);
int FrameIsShown(FrameId frameId);   // the frame's own bit
int FrameIsVisible(FrameId frameId); // the frame and every ancestor
int FrameIsEnabled(FrameId frameId); // the frame's own bit
int FrameIsEnabledInTree(FrameId frameId);
int FrameIsDestroying(FrameId frameId);
int FrameHasFocus(FrameId frameId);
int FrameIsMouseOver(FrameId frameId);
unsigned FrameTestStyles(FrameId frameId, unsigned mask);
uintptr_t FrameGetUserData(FrameId frameId);
void FrameSetUserData(FrameId frameId, uintptr_t data);

// The tree.
FrameId FrameGetParent(FrameId frameId); // 0 for the root
// A child of the parent (0: the root) with the code; of several, the one created first.
FrameId FrameGetChild(FrameId parentId, unsigned childCode);
unsigned FrameGetChildCode(FrameId frameId);
FrameId FrameGetRelative(FrameId frameId, unsigned relation, FrameId siblingId);
// 1 when otherId is the frame or one of its descendants.
int FrameContains(FrameId frameId, FrameId otherId);
// Children are drawn in layer order, a later child after the earlier ones of its layer.
void FrameSetLayer(FrameId frameId, int layer);
// Moves the frame in its parent's child order; the drawing order stays.
void FrameSetSiblingOrder(FrameId frameId, unsigned order, FrameId siblingId);
// The frame's children in child order, appended to children.
void FrameGetChildren(FrameId frameId, TArray<FrameId>* children);
// Moves children of the frame, each after the one before it and the first after siblingId (0: to the front), as
// FrameSetSiblingOrder would one at a time: a whole new order in one pass.
void FrameSetChildOrder(FrameId frameId, FrameId siblingId, const FrameId* children, unsigned count);
// Brings the frame's top-level frame to the front of the activation order.
void FrameActivate(FrameId frameId);

// One-shot timers in user-interface time: FRAME_MSG_TIMER after the frame system rendered for that many seconds.
// Several timers of one code may run at once; each fires. A fired timer is gone before its message arrives.
void FrameSetTimer(FrameId frameId, unsigned code, float seconds);
// Every timer of the frame with the code; none is fine.
void FrameKillTimer(FrameId frameId, unsigned code);
// Once per rendered frame: advances every timer by the elapsed seconds and fires those that are due. A timer set
// meanwhile fires in the same run once its frame comes round again.
void FrameRunTimers(float elapsed);

// Content: what a frame shows is graphics-core models in numbered layers, rebuilt only when invalid. A proc marks
// layers invalid; the content pass of the next rendered frame sends FRAME_MSG_BUILD_CONTENT (layer 0) and
// FRAME_MSG_BUILD_LAYERS, while which the FrameAdd operations append models to the layers being rebuilt, and to
// no others. Coordinates are client-local UI units from the client rectangle's corner moved to whole pixels.
// Layers 0 to 3 and 9 are clipped to the frame's drawing area (its parent's child clip), 4 to 8 to its own child
// clip; 6 holds text, and 7 shows only in the frame with the keyboard focus, blinking.
constexpr unsigned FRAME_CONTENT_LAYERS = 10;
void FrameInvalidate(FrameId frameId);
void FrameInvalidateLayers(FrameId frameId, unsigned flags);
// Asks the class stack to draw a named element (0: the frame's own content) into a layer.
void FrameBuildContent(FrameId frameId, unsigned element, unsigned param, const MathRect* rect, unsigned layer,
                       void* data);
// The add operations snap the rectangle to whole pixels. With an out model the frame keeps its own reference and
// the caller gets one; without, the frame keeps the only one.
void FrameAddMaterial(FrameId frameId, const MathRect* rect, HGrMaterial material, Vec2 texSize, Vec2 texPos,
                      unsigned layer, HGrModel* outModel);
// A quad cut out of an art file of power-of-two dimensions, at least as wide as high; nothing (a null model) for
// an empty rectangle. Positions and sizes are texels.
void FrameAddArt(FrameId frameId, const MathRect* rect, const char16_t* artFilename, ImgDims artDims, ImgPos srcPos,
                 ImgDims srcSize, uint32_t texOp, uint32_t texOpFlags, unsigned layer, HGrModel* outModel);
// Nine parts: the corners of the art unscaled, edges and centre stretched. Margins: left, top, right, bottom.
void FrameAddArtTiled(FrameId frameId, const MathRect* rect, const float margins[4], const char16_t* artFilename,
                      ImgDims artDims, uint32_t texOp, uint32_t texOpFlags, unsigned layer, HGrModel* outModel);
// Nine parts with margins of a third of the art.
void FrameAddArtBorder(FrameId frameId, const MathRect* rect, const char16_t* artFilename, ImgDims artDims,
                       uint32_t texOp, uint32_t texOpFlags, unsigned layer, HGrModel* outModel);
// A rectangle outline; bit n of the pattern draws texel n of every 32 along each edge.
struct FrameSnappedModel {
    FrameId frame;
    const MathRect* rect;
    uint32_t color; // ARGB
    uint32_t pattern;
    unsigned layer;
    HGrModel* model; // optional out model
};
void FrameAddSnappedModel(const FrameSnappedModel* add);
// The frame takes references of its own; the caller keeps its.
void FrameAddModels(FrameId frameId, unsigned modelCount, const HGrModel* models, unsigned layer);
// Image lists: reference-counted sets of equally sized images packed in a grid on pages (textures), addressed
// by index. A list may carry a second layer of pages that its page materials combine with the first. Misuse (a
// null list, an index not handed out or freed, a third layer) is fatal.
DECLARE_HANDLE(HFrameImageList);
constexpr unsigned FRAME_IMAGE_LIST_LAYERS = 2;
// Flags of the writes: bit 0 goes to the blit, bit 1 picks the layer.
enum : unsigned {
    FRAME_IMAGE_BLT_FLAG = 0x1,
    FRAME_IMAGE_LAYER_2 = 0x2,
};
// Empty; a page holds one image, its sides the image's rounded up to powers of two (image sides up to 512).
HFrameImageList FrameImageListCreate(GrFormat pageFormat, uint32_t texOp, uint32_t texOpFlags, ImgDims imgDims);
// Page 0 is the art file; images 0 to imageCount - 1 are usable at once.
HFrameImageList FrameImageListCreateFromArt(GrFormat pageFormat, uint32_t texOp, uint32_t texOpFlags, ImgDims imgDims,
                                            ImgDims artDims, const char16_t* artFilename, unsigned imageCount);
// Adds the second layer.
void FrameImageListAdd(HFrameImageList list, GrFormat pageFormat, uint32_t texOp, uint32_t texOpFlags);
// For page materials made afterwards.
void FrameImageListSetMaterialFlags(HFrameImageList list, uint32_t materialFlags, unsigned sortOrder);
// The last freed index, else a new one.
unsigned FrameImageListAllocIndex(HFrameImageList list);
void FrameImageListFreeIndex(HFrameImageList list, unsigned index);
Vec2 FrameImageListGetImageDims(HFrameImageList list);
// A new reference to the image's page material, made on first use; texture size and position with a half-texel
// inset.
HGrMaterial FrameImageListGetImage(HFrameImageList list, unsigned index, Vec2* texSize, Vec2* texPos);
// A new ARGB 8888 texture (the caller's) holding a copy of the image, both layers combined.
HGrTexture FrameImageListNewImage(HFrameImageList list, unsigned index, Vec2* texSize, Vec2* texPos);
// Copies an image-sized rectangle of the source at srcPos into the image.
void FrameImageListSetImage(HFrameImageList list, unsigned index, HGrTexture source, ImgPos srcPos, unsigned bltFlags,
                            unsigned flags);
// Copies a rectangle of the source to the image's position plus offset.
void FrameImageListBlt(HFrameImageList list, unsigned index, ImgPos offset, HGrTexture source, ImgRect srcRect,
                       unsigned bltFlags, unsigned flags);
// Lists of one image size only; reads the source's first layer.
void FrameImageListCopyImage(HFrameImageList dstList, unsigned dstIndex, HFrameImageList srcList, unsigned srcIndex,
                             unsigned flags);
// A quad showing one image of a list.
void FrameAddImage(FrameId frameId, const MathRect* rect, HFrameImageList list, unsigned index, unsigned layer,
                   HGrModel* outModel);

// Text styles: a font index, font flags, an ARGB colour and the tag by which mark-up text names the style.
struct FrameTextStyle {
    uint32_t font;
    uint32_t flags; // ORed into the text flags
    uint32_t color;
    const char16_t* tag; // kept, not copied; may be null
};
constexpr unsigned FRAME_TEXT_STYLE_DEFAULT = 0xFFFFFFFF; // the frame's own style
// Grows the table to style + 1 entries (the new ones white, font 0); the colour's alpha must not be 0.
void FrameTextStyleRegister(unsigned style, uint32_t font, uint32_t flags, const uint32_t* color, const char16_t* tag);
// The first style whose tag equals the tag, ignoring the case of A to Z; -1 when none.
int FrameTextStyleFind(const char16_t* tag);
// A style above the registered ones is the last one with a colour.
FrameTextStyle FrameTextStyleGet(unsigned style);
// Sends FRAME_MSG_TEXT_STYLE. A new frame takes its parent's style.
void FrameSetTextStyle(FrameId frameId, unsigned style);
// Line heights in UI units: of the frame's style, and of a style.
float FrameGetTextHeight(FrameId frameId);
float FrameTextStyleGetHeight(unsigned style);

// Layout flags.
enum : unsigned {
    FRAME_TEXT_CENTER_H = 0x1,
    FRAME_TEXT_RIGHT = 0x2, // align to x1; before CENTER_H
    FRAME_TEXT_CENTER_V = 0x4,
    FRAME_TEXT_LAST_LINE_AT_Y0 = 0x8, // before CENTER_V
    FRAME_TEXT_SINGLE_LINE = 0x10,    // no wrapping
};
// What a layout reports back: the fields whose flag is set.
enum : unsigned {
    FRAME_TEXT_PARAM_BOUNDS = 0x1,       // union of the line rectangles
    FRAME_TEXT_PARAM_CHARS = 0x2,        // characters consumed
    FRAME_TEXT_PARAM_LINE_DATA = 0x4,    // one FrameTextLine appended per line
    FRAME_TEXT_PARAM_CONTINUATION = 0x8, // in: where earlier text ended (x, y offsets); out: where this one ends
};
struct FrameTextLine {
    const char16_t* start;
    unsigned drawn;
    unsigned consumed; // drawn and the break characters skipped after them
    MathRect rect;     // snapped to pixels
};
struct FrameTextParams {
    unsigned flags;
    MathRect* bounds;
    unsigned* chars;
    TArray<FrameTextLine>* lineData;
    float* continuation;
};
// The data of FrameSendTextMsg's messages and the record of FrameAddTextEx.
struct FrameTextMsg {
    const char16_t* text;
    unsigned length;
    MathRect rect;
    unsigned layoutFlags;
    uint32_t fontFlags;
    uintptr_t word; // for the receiving frame
    const FrameTextParams* params;
    TArray<HGrModel>* models;
};
// Lays at most length characters (-1: up to the 0) out in lines within the rectangle, each line one text model
// appended to models. At least one of params and models. Colour alpha 0 takes the style's colour. Text that does
// not fit the lines is cut: the characters consumed tell how far the layout got.
void FrameLayoutText(FrameId frameId, const char16_t* text, unsigned length, const MathRect* rect, unsigned layoutFlags,
                     unsigned style, uint32_t fontFlags, uint32_t color, const FrameTextParams* params,
                     TArray<HGrModel>* models);
// The size of the laid-out lines; (0, 0) for an empty text.
Vec2 FrameMeasureText(FrameId frameId, const char16_t* text, unsigned length, const MathRect* rect,
                      unsigned layoutFlags, unsigned style, uint32_t fontFlags, const FrameTextParams* params);
unsigned FrameSendTextMsg(FrameId frameId, unsigned msgId, const char16_t* text, unsigned length, const MathRect* rect,
                          unsigned layoutFlags, uint32_t fontFlags, uintptr_t word, const FrameTextParams* params,
                          TArray<HGrModel>* models);
// The laid-out lines join the layer being rebuilt; with models the caller keeps its references too.
void FrameAddText(FrameId frameId, const char16_t* text, unsigned length, const MathRect* rect, unsigned layoutFlags,
                  unsigned style, uint32_t fontFlags, uint32_t color, const FrameTextParams* params,
                  TArray<HGrModel>* models, unsigned layer);
// Into the text layer in the frame's style and colour.
void FrameAddTextEx(FrameId frameId, const FrameTextMsg* msg);
// Glyph models of a text for 3-D display: laid out in the frame's style within box (in the caller's units), one
// model per line in colour; positions (may be null) receive each line's lower left.
void FrameTextToModels(FrameId frameId, const char16_t* text, unsigned count, const MathRect* box, unsigned layoutFlags,
                       uint32_t color, TArray<Vec2>* positions, TArray<HGrModel>* models);
// Lays the text out in lines within the rectangle into new text models (one per line) appended to models, for the
// caller to draw and close.
void FrameCreateTextModels(FrameId frameId, const char16_t* text, unsigned length, const MathRect* rect,
                           unsigned layoutFlags, unsigned style, uint32_t fontFlags, uint32_t color,
                           const FrameTextParams* params, TArray<HGrModel>* models);
// Decodes the coded string for the frame, which gets FRAME_MSG_TEXT_DECODED (perhaps before this returns). Only
// the latest text per code arrives; a destroyed frame gets none.
HTextDecode FrameDecodeText(FrameId frameId, const CodedString* string, unsigned code);
struct FrameMsgTextDecoded {
    unsigned code;
    const char16_t* text; // valid only during the message
};

// Fonts: numbered fonts that text styles name, defined by font set (a language id; languages without a set use
// set 0), size step and font index. The size step used is the text size step plus the UI size preset plus the
// step the DPI scale chose. Ranges are (first character, last character); a null name leaves its range out.
void FrameFontRegister(unsigned fontSet, unsigned sizeStep, unsigned fontIndex, uint32_t flags,
                       const int32_t extents[2], unsigned fileCount, const char16_t* const* filenames,
                       const uint32_t (*charRanges)[2], int verticalOffset);
// The font of the index for the current selection (an index above the defined ones takes the highest below it):
// a handle the caller closes, the line height and the first line's offset in UI units. Outputs may be null.
void FrameFontGet(unsigned fontIndex, HGrFont* outFont, float* outHeight, uint32_t* outFlags, float* outOffset);
// Switches the fonts (unless flag 0x1) and tells every frame registered for FRAME_MSG_LANGUAGE; flag 0x2 is
// passed on. The coded-text language is set with TextSetLanguage.
void FrameSetLanguage(unsigned language, unsigned flags);
struct FrameMsgLanguage {
    unsigned language;
    unsigned flag;
};

// Opacity: a frame's own value multiplies its ancestors' up to the nearest popup or overlay. A frame whose
// effective opacity rounds to alpha 0 is transparent, and invisible.
void FrameSetOpacity(FrameId frameId, float opacity);
float FrameGetOpacity(FrameId frameId); // the frame's own value
enum : unsigned {
    FRAME_FADE_DESTROY = 0x1,     // the frame is destroyed at the next content pass after the fade
    FRAME_FADE_FOCUS = 0x2,       // the frame takes the keyboard focus when the fade ends
    FRAME_FADE_FROM_SOURCE = 0x4, // starts at the source; else the fade goes on from the current opacity
};
void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, unsigned flags);
// The frame applies opacity itself (FRAME_MSG_OPACITY) instead of its models' alpha.
void FrameSetOpaqueContent(FrameId frameId, int opaque);
// For FRAME_MSG_RENDER_3D: a perspective over the frame's child clip rectangle.
void FrameSetProjection(FrameId frameId, float fov, float zFar, unsigned perspectiveType);
// The base of the controls' class stacks: draws a named element no skin drew as a flat rectangle in the layer's
// colour.
unsigned FrameDefContentProc(const FrameMsgHdr* hdr, void* data, void* result);
// Releases the art textures frame models share.
void FrameFlushArtCache();
// Once per rendered frame, before the draw pass: rebuilds invalid layers, ends fades, dims and blinks.
void FrameContentUpdate(float elapsed);

// Drawing: visible frames in tree order, popups above the root's tree and overlays above popups, drawn as a
// compiled list of draw commands that is replayed until something changes.
// Marks the render list invalid and has the frame under the mouse found again.
void FrameInvalidateRenderList();
// FrameSetCacheSuspended(0) hides the user interface until a matching call with 1 (the calls are counted): only
// frames whose FRAME_STATE_CACHED was cleared with FrameSetCached(frame, 0) are drawn meanwhile.
void FrameSetCached(FrameId frameId, int cached);
void FrameSetCacheSuspended(int flag);
int FrameIsUiShown();
// The draw pass, after the content pass.
void FrameRenderContent(float elapsed);

// The keyboard focus; 0 takes it away. An invisible frame cannot take it.
void FrameSetFocus(FrameId frameId);
FrameId FrameGetFocus();
// The kind of input method the last mode event named.
unsigned FrameGetImeMode();

// Keys: a press goes to the focus frame unless a registration is preferred: a priority one, a registered function
// key (F1 to F12), else the frame drawn in front. Without ANY_MODIFIERS the modifiers held must be exactly those
// asked for. The release goes where the press went.
enum : unsigned {
    FRAME_KEY_PRIORITY = 0x1,
    FRAME_KEY_ALT = 0x2,
    FRAME_KEY_ANY_MODIFIERS = 0x4,
    FRAME_KEY_CTRL = 0x8,
    FRAME_KEY_REPEAT = 0x10, // auto-repeated presses (or characters) reach the frame too
    FRAME_KEY_SHIFT = 0x20,
    FRAME_KEY_REGISTERED = 0x40, // added to every key registration
};
// Modifier bits of key, character and mouse messages.
enum : unsigned {
    KEY_MOD_ALT = 0x1,
    KEY_MOD_CTRL = 0x2,
    KEY_MOD_SHIFT = 0x4,
};
constexpr unsigned FRAME_KEY_CHARS = 0xFFFFFFFF; // the key code of a character registration
void FrameRegisterKey(FrameId frameId, unsigned key, unsigned flags);
// Every registration of the frame for the key with exactly these flags.
void FrameUnregisterKey(FrameId frameId, unsigned key, unsigned flags);
void FrameUnregisterKeys(FrameId frameId);
// Every character typed, whoever has the focus; replaces the frame's earlier character registration.
// Also called FrameCaptureChars.
void FrameRegisterChars(FrameId frameId, unsigned flags);
// Also called FrameReleaseChars.
void FrameUnregisterChars(FrameId frameId);
void FrameGetKeyRemapTable(unsigned count, unsigned* table);
// The keys that the remap table maps to key, one per call from *enumIndex on; 0 when there are no more.
int FrameEnumRemappedKeys(unsigned key, unsigned* enumIndex, unsigned* osKey);

// Mouse flags: which hit tests find a frame. A press finds frames by the button's role.
enum : unsigned {
    FRAME_MOUSE_LEFT = 0x1,
    FRAME_MOUSE_RIGHT = 0x2,
    FRAME_MOUSE_MIDDLE = 0x4,
    FRAME_MOUSE_DROP = 0x8,
    FRAME_MOUSE_HOVER = 0x10,
    FRAME_MOUSE_WHEEL = 0x20,
    FRAME_MOUSE_HWHEEL = 0x40,
};
// flags = set | (flags & ~clear); every frame starts with LEFT and HOVER. Returns the new flags.
unsigned FrameSetMouseFlags(FrameId frameId, unsigned setFlags, unsigned clearFlags);
// Also called FrameGetMouseFrame.
FrameId FrameGetMouseOver();
// Relative mouse motion while the held button stays down; 1 (and nothing) while the gamepad drives the mouse.
int FrameCaptureMouse(unsigned button);
// Whether the button is down now, as the pointer has it (headless: as the window's messages had it); 1 while the
// gamepad drives the mouse.
int FrameTestAsyncButton(unsigned button);
// Drag and drop: targets (FRAME_MOUSE_DROP) are asked with FRAME_MSG_DRAG_QUERY and take the item with a nonzero
// accept word; the source hears FRAME_MSG_DRAG_MOVE and at the end FRAME_MSG_DRAG_END. The item drops when the
// button comes up, or with FRAME_DRAG_CLICK_TO_DROP at its next press. With a byte count the data are copied.
constexpr unsigned FRAME_DRAG_CLICK_TO_DROP = 0x1;
void FrameDragSourceBegin(FrameId sourceFrameId, unsigned button, unsigned dragFlags, unsigned dragWord,
                          const void* data, unsigned bytes);
// Also called FrameDragCancel.
void FrameDragSourceCancel();
int FrameIsDragging();
// The frame that moves with the cursor during a drag, offset from it; one at a time.
FrameId FrameDragBegin(unsigned style, FrameProc frameProc, uintptr_t createParam, Vec2 size, Vec2 offset);
void FrameDragEnd();

// Tooltips: the tooltip of the frame under the mouse shows at once as a top-level frame under the root (child code
// 0xFFFFFFFF) that the mouse never hits, placed by the anchor on the owner's frame rectangle and the align on the
// tooltip's preferred size. With a byte count the create parameter is copied. The defaults put the tooltip's
// lower-left corner on the owner's upper-right corner.
enum : unsigned {
    FRAME_TIP_ANCHOR_BOTTOM = 0x1,
    FRAME_TIP_ANCHOR_LEFT = 0x2,
    FRAME_TIP_ANCHOR_RIGHT = 0x4,
    FRAME_TIP_ANCHOR_TOP = 0x8,
    FRAME_TIP_ALIGN_BOTTOM = 0x1,
    FRAME_TIP_ALIGN_LEFT = 0x2,
    FRAME_TIP_ALIGN_RIGHT = 0x4,
    FRAME_TIP_ALIGN_TOP = 0x8,
};
constexpr unsigned FRAME_TIP_CHILD_CODE = 0xFFFFFFFF;
void FrameSetTooltip(FrameId frameId, unsigned style, FrameProc frameProc, const void* createParam,
                     unsigned createBytes);
void FrameSetTooltipStyle(FrameId frameId, unsigned anchorFlags, unsigned alignFlags, Vec2 offset);
void FrameClearTooltip(FrameId frameId);
// Whether the frame has a tooltip to show (a style alone is none).
// Also called FrameHasTooltip.
bool FrameHasTip(FrameId frameId);

// Touches go to the frame they went down on until they go up. Frames start with no touch flags: transparent to
// touches.
enum : unsigned {
    FRAME_TOUCH_ENABLE = 0x1, // touches hit the frame
    FRAME_TOUCH_MULTI = 0x2,  // another touch may go down on it while it holds one
};
// flags = set | (flags & ~clear); returns the new flags.
unsigned FrameSetTouchFlags(FrameId frameId, unsigned setFlags, unsigned clearFlags);

// The cursor shows while its counter is 0 or more; returns whether it showed before.
int FrameShowCursor(int show);
bool FrameIsCursorShown();
// Cursors: a frame's own picture shows while the mouse is over it, standard cursor 0 (the arrow) over a frame
// without one, the default standard cursor over none. Hot spots are pixels of the 32 x 32 picture from its top-left.
// A cursor file that cannot be had leaves the cursor as it was, with one log line per file.
constexpr unsigned FRAME_CURSORS = 6;
void FrameSetCursor(FrameId frameId, unsigned cursor); // a copy of a standard cursor
void FrameSetCursorTexture(FrameId frameId, HGrTexture texture);
void FrameSetCursorFile(FrameId frameId, const char16_t* filename);
// Shown at once, whether or not the mouse is over the frame.
void FrameSetCursorArt(FrameId frameId, const char16_t* filename, int hotX, int hotY);
void FrameClearCursor(FrameId frameId);
void FrameSetStandardCursorFile(unsigned cursor, const char16_t* filename, int hotX, int hotY);
void FrameSetDefaultCursor(unsigned cursor);

constexpr unsigned FRAME_KEY_REMAP_KEYS = 117;
// Replaces the key remap table; count must be FRAME_KEY_REMAP_KEYS.
void FrameSetKeyRemapTable(unsigned count, const unsigned* table);

// Window chrome without drawing: a title and a hot-key text, coded and decoded in the background ("" until then),
// and the click and track elements (the hit test's codes) that the frame's skin highlights.
void FrameSetTitle(FrameId frameId, const CodedString* encodedTitle);
void FrameSetHotkeyText(FrameId frameId, const CodedString* encodedHotkey);
// Also called FrameGetTitleText.
const char16_t* FrameGetTitle(FrameId frameId);
const char16_t* FrameGetHotkeyText(FrameId frameId);
// 0 and 0 unless the frame holds the non-client focus.
void FrameGetNonclientElements(FrameId frameId, unsigned* clickElement, unsigned* trackElement);
// Gamepads: buttons bound per modifier to keys that travel the key routing, a few fixed actions, and in
// navigation mode a pointer frame that stands in for the mouse. Off until FrameGamepadEnable; while off the
// frame settings, the tuning and the navigation calls do nothing.
constexpr unsigned FRAME_GAMEPAD_BUTTON_COUNT = 21;
constexpr unsigned FRAME_GAMEPAD_AXIS_COUNT = 6;
constexpr unsigned FRAME_GAMEPAD_MODIFIER_COUNT = 3;
constexpr unsigned FRAME_GAMEPAD_MODIFIER_NONE = 0;
enum : unsigned {
    FRAME_GAMEPAD_ACTION = 0x1,
    FRAME_GAMEPAD_AXIS = 0x2,
    FRAME_GAMEPAD_BUTTONS = 0x4,
    FRAME_GAMEPAD_OVERLAY = 0x8,
    FRAME_GAMEPAD_TARGET = 0x10,
    FRAME_GAMEPAD_SNAP = 0x20,
    FRAME_GAMEPAD_GROUP = 0x40,
    FRAME_GAMEPAD_FLICK = 0x80,
};
// An overlay entry: slot = modifier * FRAME_GAMEPAD_BUTTON_COUNT + button.
struct FrameGamepadBinding {
    unsigned slot;
    unsigned key;
};
// Where FrameGamepadFindBinding looks from and what it found; slot is the word of the {primary, tap, hold} triple.
struct FrameGamepadBindingDesc {
    unsigned key;
    unsigned button;
    unsigned modifier;
    unsigned slot;
};
void FrameGamepadEnable();
// While on, every navigation landing of the pointer is logged with its frame and point.
void FrameGamepadToggleDebug();
// The player's switch: while off, the gamepad's buttons and sticks are ignored and the gamepad is not the active
// input device. On at the start.
void FrameGamepadSetEnabled(int enabled);
void FrameGamepadSetFlags(FrameId frameId, unsigned setFlags, unsigned clearFlags);
void FrameGamepadRegister(FrameId frameId);
void FrameGamepadUnregister(FrameId frameId);
// Moves the frame to the end of the listener list.
void FrameGamepadAddListener(FrameId frameId);
// The entries are the caller's and must live while the frame has them.
// Also called FrameGamepadBindKeys.
void FrameGamepadSetOverlayBindings(FrameId frameId, unsigned count, const FrameGamepadBinding* entries);
void FrameGamepadSetFlickAllowance(FrameId frameId, float allowance);
void FrameGamepadSetFlickParams(float threshold, float timeoutSeconds, float maxSnapArea);
// Speed in UI units per millisecond at full deflection; acceleration in those units per second.
void FrameGamepadSetCursorSpeed(float speed, float acceleration);
void FrameGamepadSetDeadzones(Vec2 deadzones);
// The image control that shows the pointer art; its create parameter is a FrameGamepadImage. Without one the
// pointer frame shows nothing.
struct FrameGamepadImage {
    HGrMaterial material;
    float texExtent[2];
    float texOrigin[2];
    float imageSize[2];
};
void FrameGamepadSetImageProc(FrameProc imageProc);
// The image control's message that replaces its image; data: a FrameGamepadImage.
constexpr unsigned FRAME_GAMEPAD_MSG_SET_IMAGE = FRAME_MSG_EX + 2;
// The pointer art (null: no pointer frame), its size, hot spot from its top-left, and the overlay image's size.
void FrameGamepadSetCursor(const char16_t* artFilename, Vec2 artSize, Vec2 hotSpot, int overlaySize);
// Places the pointer (navigation mode only).
void FrameGamepadSetCursorPoint(Vec2 point);
// buttons: FRAME_GAMEPAD_BUTTON_COUNT triples {primary key, tap key, hold key}.
void FrameGamepadSetBindings(unsigned modifier, unsigned buttonCount, const unsigned* buttons, unsigned axisCount,
                             const unsigned* axes);
// The table and modifier keys the UI starts with.
void FrameGamepadSetDefaultBindings();
void FrameGamepadSetModifierKeys(unsigned count, const unsigned* keys);
void FrameGamepadSetModifierToggle(int toggle);
// Navigation mode also needs a registered frame, unless the toggle is on.
void FrameGamepadToggleNavigation();
// 1 with the position left on the entry found (advance the slot to go on), else 0 with key 0.
int FrameGamepadFindBinding(unsigned key, FrameGamepadBindingDesc* bindingDesc);
void FrameGamepadSetActive(int active, int gamepadIndex);
int FrameGamepadGetIndex();
// Whether the gamepad is the active input device.
bool FrameGamepadIsActive();
// Also called FrameGamepadGetModifier.
unsigned FrameGamepadGetModifierKey(unsigned modifier);
int FrameGamepadIsModifierActive(unsigned modifier);

// Placement anchors: which edges of the parent's client area the offsets x1, y1, x2, y2 are measured from.
// Without LEFT and RIGHT x1 and x2 are the edges' distances left and right of the client's centre line (likewise
// vertically). Bit 0x20 is the caller's own; the frame system only carries it.
enum : unsigned {
    FRAME_ANCHOR_FORM = 0x1,   // from the form control, while the frame is bound to one
    FRAME_ANCHOR_LEFT = 0x2,   // x1 left edge; without RIGHT x2 the right edge, from the client left
    FRAME_ANCHOR_BOTTOM = 0x4, // y1 bottom edge; without TOP y2 the top edge, from the client bottom
    FRAME_ANCHOR_RIGHT = 0x8,  // without LEFT x1, x2 the edges' distances from the client right; with it x2 (stretch)
    FRAME_ANCHOR_TOP = 0x10,   // likewise from the client top with y1, y2
};

struct FramePlacement {
    unsigned flags; // FRAME_ANCHOR_ bits
    float x1, y1, x2, y2;
};

// Position and size relative to the parent's client area as the last layout pass left it; the offsets stored
// describe that rectangle under the anchors. The root keeps no placement.
void FrameSetRectAnchored(FrameId frameId, Vec2 position, Vec2 size, unsigned anchorFlags);
void FrameSetRect(FrameId frameId, Vec2 position, Vec2 size); // anchored left and bottom
void FrameSetPosition(FrameId frameId, Vec2 position);        // keeps the size, anchored left and bottom
void FrameSetSize(FrameId frameId, Vec2 size);
// A negative width or height counts as 1. Without a free edge (LEFT with RIGHT) nothing changes.
void FrameSetWidth(FrameId frameId, float width);
void FrameSetHeight(FrameId frameId, float height);
void FrameSetPlacement(FrameId frameId, const FramePlacement* placement);
void FrameGetPlacement(FrameId frameId, FramePlacement* position);
// Kept as 16-bit values. The default size is also the least size the layout gives the frame; a zero component
// takes the form control's default size. A maximum of 0 means no limit.
void FrameSetDefSize(FrameId frameId, int width, int height);
void FrameGetDefSize(FrameId frameId, int* width, int* height);
void FrameSetMaxSize(FrameId frameId, int width, int height);
// Shifts the children; rounded to whole units.
void FrameSetScrollOffset(FrameId frameId, Vec2 offset);
// A frame of many children that places only those it shows: a move or a scroll of it sends it FRAME_MSG_LAYOUT in
// place of carrying each child along, so it must place again every child whose rectangle it needs.
void FramePlaceChildrenOnMove(FrameId frameId);
// Whether a layout pass placed the frame since it was made or since every frame was laid out again (a new screen
// size, pixel size or font): in its FRAME_MSG_LAYOUT, not before the pass has placed it once.
int FrameIsLaidOut(FrameId frameId);
// The next pass sends FRAME_MSG_LAYOUT even when nothing moved.
void FrameInvalidateRect(FrameId frameId);
// Tells the parent that the frame's placement changed and queues the frame when its size must be measured.
void FrameUpdateRect(FrameId frameId);
// From the last layout pass; frameId 0 is the root; any output may be null. The position is from the parent's
// client bottom-left; the root's parent client size is the screen's.
void FrameGetRect(FrameId frameId, Vec2* outPosition, Vec2* outSize, Vec2* outParentClientSize,
                  unsigned* outAnchorFlags);
// The frame's answer to FRAME_MSG_GET_PADDING: x0 left, y0 bottom, x1 right, y1 top.
MathRect FrameGetPadding(FrameId frameId);
// The area the frame's children are clipped to, in screen units.
MathRect FrameGetClipRect(FrameId frameId);

// Margin flags: how FrameSetMargins places a frame inside a margins rectangle, and which edges move after.
enum : unsigned {
    BOTTOM = 0x1,
    CENTER = 0x2, // on an axis with no edge or fill flag
    LEFT = 0x4,
    RIGHT = 0x8, // when LEFT and FILL_H are absent
    TOP = 0x10,  // when BOTTOM and FILL_V are absent
    FILL_H = 0x20,
    FILL_V = 0x40,
    STACK_H = 0x80,  // the placed width is taken off the margins
    STACK_V = 0x100, // the placed height is taken off the margins
    EDGE_FLAGS = BOTTOM | LEFT | RIGHT | TOP,
};

// Optional size requests of the margins operations, and the rectangle the frame was given.
struct FrameMarginsParams {
    enum : unsigned {
        INPUT_WIDTH_EXACT = 0x1,
        INPUT_WIDTH_MAX = 0x2,
        INPUT_WIDTH_MIN = 0x4,
        INPUT_HEIGHT_EXACT = 0x8,
        INPUT_HEIGHT_MAX = 0x10,
        INPUT_HEIGHT_MIN = 0x20,
        INPUT_ILLEGAL_BIT_FIRST = 0x40,
    };
    unsigned inputMask;
    float width, height;
    float x = 0, y = 0, placedWidth = 0, placedHeight = 0; // out
};

// Places the frame in margins (parent client coordinates) and, with STACK_H or STACK_V, takes its place off them.
void FrameSetMargins(FrameId frameId, unsigned marginsFlags, MathRect* margins, FrameMarginsParams* params);
// The same without moving the frame; occupiedDims grows by the place (summed along a stacking axis).
void FrameMarginsOccupy(FrameId frameId, unsigned marginsFlags, MathRect* margins, Vec2* occupiedDims,
                        FrameMarginsParams* params);
// Moves the named edges inwards, never past the opposite edge.
void FrameMarginsInset(float distance, unsigned marginsFlags, MathRect* margins);
void FrameMarginsInsetOccupy(float distance, unsigned marginsFlags, MathRect* margins, Vec2* occupiedDims);

// Layout items arrange children in nine regions of the frame's client area (columns left, centre, right; rows
// bottom, middle, top), each relative to the area or to an item placed before it (its sibling).
enum : unsigned {
    LAYOUT_ITEM_ABOVE = 0x1, // relative to the sibling
    LAYOUT_ITEM_RIGHT_OF = 0x2,
    LAYOUT_ITEM_LEFT_OF = 0x4,
    LAYOUT_ITEM_BELOW = 0x8,
    LAYOUT_ITEM_GROUP = 0x10, // relative to the sibling's whole column or row
    LAYOUT_ITEM_SPACED = 0x20,
    LAYOUT_ITEM_BOTTOM = 0x40,
    LAYOUT_ITEM_CENTER_ON_SIBLING = 0x80,
    LAYOUT_ITEM_LEFT = 0x100,
    LAYOUT_ITEM_RIGHT = 0x200,
    LAYOUT_ITEM_TOP = 0x400,
    LAYOUT_ITEM_ABSOLUTE = 0x800, // placed in the area, not beside the sibling
    LAYOUT_ITEM_FILL_WIDTH = 0x10000,
    LAYOUT_ITEM_FILL_HEIGHT = 0x20000,
    LAYOUT_ITEM_MEASURE_NO_HEIGHT = 0x40000,
    LAYOUT_ITEM_MEASURE_NO_WIDTH = 0x80000,
    LAYOUT_ITEM_MATCH_SIBLING = 0x100000,  // across the stacking direction
    LAYOUT_ITEM_WITHIN_SIBLING = 0x200000, // available extent across the stacking direction
    LAYOUT_ITEM_AT_LEAST_SIBLING = 0x400000,
    LAYOUT_ITEM_LIMIT = 0x800000,
    LAYOUT_ITEM_MINIMUM = 0x1000000,
    LAYOUT_ITEM_OFFSET = 0x2000000,
    LAYOUT_ITEM_HIDDEN_EMPTY = 0x4000000,
};
constexpr unsigned LAYOUT_ITEM_PREVIOUS = 0xFFFFFFFF; // sibling key: the item added before

// Also called FrameAddLayoutRule.
void FrameAddLayoutItem(FrameId frameId, unsigned childCode, unsigned itemFlags, unsigned siblingKey);

// Empties the layout queue: every queued frame is measured, placed and told. The frame system runs it once per
// rendered frame.
void FrameLayoutPass();
// Every frame is placed anew at the next pass (screen, scale and language changes).
void FrameRelayoutAll();
// Padding included; a maximum of 0 or less is no limit.
Vec2 FrameGetPreferredSize(FrameId frameId);
Vec2 FrameGetPreferredSizeWithin(FrameId frameId, Vec2 maxSize);

// Forms: named layouts of controls with anchor letters, from a profile file or from tables in code. A frame that
// takes a form binds its children that match a control by name (or by child code); the layout then places them.
enum : unsigned {
    FORM_CTL_BOTTOM = 0x1,   // B: keeps the distance of the bottom edges
    FORM_CTL_LEFT = 0x2,     // L: x from the parent's left
    FORM_CTL_RIGHT = 0x4,    // R: keeps the distance of the right edges; with L the width stretches
    FORM_CTL_TOP = 0x8,      // T: y below the parent's top; with B the height stretches
    FORM_CTL_SCREEN = 0x10,  // S: relative to the screen instead of the parent
    FORM_CTL_HCENTER = 0x20, // H: x is the centre's offset from the centre line
    FORM_CTL_VCENTER = 0x40, // V: y likewise
    FORM_CTL_BY_CODE = 0x80000000,
};

// A control of a form from code: y is the distance from the form's top edge to the control's top edge.
struct FrameFormControl {
    unsigned childCode;
    int x, y;
    unsigned width, height; // 0: not given
    unsigned flags;         // FORM_CTL_ letters
    unsigned defWidth, defHeight;
};

// Every form of the profile file; damaged ones are logged and skipped.
void FrameLoadForms(const char16_t* filename);
// Adds the form unless one of that name exists, then FrameSetForm. frameId 0 is the root.
void FrameRegisterForm(FrameId frameId, const char16_t* formName, unsigned defWidth, unsigned defHeight,
                       unsigned formControlCount, const FrameFormControl* formControls);
// Binds the children that exist now. frameId 0 is the root.
void FrameSetForm(FrameId frameId, const char16_t* formName);
// The default size of the form the frame took with FrameSetForm; 0 x 0 without one.
Vec2 FrameGetFormSize(FrameId frameId);

// Screen size and UI scale. pixelSize is the window's client size; the screen size in UI units follows from it,
// the DPI scale and the UI scale factor.
void FrameSetScreenSize(const unsigned pixelSize[2], float dpiScale);
// The user's UI size preset (-1 to 2); re-lays out every frame.
void FrameSetUiScale(int preset);
int FrameGetUiScale();
// Also called FrameIsUiScaleAutomatic.
int FrameGetUiScaleAuto();
void FrameSetDpiScaling(int on);
void FrameSetTextSize(int step);
// How much larger than at the base size step the text is drawn now.
float FrameGetFontScale();
Vec2 FrameGetScreenSize();
float FrameGetPixelSize(); // UI units per pixel

// Coordinates: frame-local points are relative to the bottom-left of the frame's client rectangle; 0 is the root.
Vec2 FrameMapPoint(FrameId srcFrameId, Vec2 point, FrameId dstFrameId);
// Client-normalized: -1 to 1 across the client rectangle.
Vec2 FrameNormalizedToLocal(FrameId frameId, Vec2 point);
// Also called FrameToNormalized.
Vec2 FrameLocalToNormalized(FrameId frameId, Vec2 point);
Vec2 FrameScreenFraction(Vec2 point);
// Whole pixels: a length up, a point to the nearest, a rectangle outwards.
float FrameSnapToPixel(float length);
Vec2 FrameSnapPoint(Vec2 point);
MathRect FrameSnapRectOut(const MathRect& rect);
// Projection stack for drawing into the rectangle (screen units); stacks 0 and 1 start from identity.
void FrameSetOrthoTransform(const MathRect& rect);
