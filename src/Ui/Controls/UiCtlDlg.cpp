/*
 * Draws the game's dialogs, text boxes and tips and handles the dialogs' closing. Each of the
 * three procedures answers the frame messages it cares about and passes the others to
 * FrameDefProc. Hit testing returns element codes, and the same numbers come back as the tracked
 * and clicked elements that choose the button images. Dialogs and tips keep a background colour in
 * their parameter word and share one image list per class between class init and class term. A
 * dialog's close keys depend on its flags, its placement and a preference, so they are registered
 * anew when one of the latter two may have changed.
 */
#include "Ui/Controls/UiCtlDlg.h"

#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkinLocal.h"

namespace {

constexpr unsigned KEY_ESCAPE = 9;
constexpr unsigned KEY_CLOSE = 302; // also the gamepad action whose glyph the close button shows
constexpr unsigned ELEMENT_CLOSE = 2, ELEMENT_HELP = 13;
constexpr unsigned PREF_ESCAPE_OFF = 69;
constexpr unsigned PLACEMENT_FLAG_20 = 0x20;
constexpr uint32_t ART_FRAME = 134710, ART_TITLE = 134731, ART_BODY = 134712, ART_BODY_COLOR = 158484;
constexpr uint32_t ART_BODY_RESIZE_A = 293020, ART_BODY_RESIZE_B = 293021, ART_BODY_RESIZE_AB = 134711;
constexpr uint32_t ART_BUTTONS = 134733, ART_TEXT_BOX = 164469, ART_TIP = 143005, ART_TIP_COLOR = 284000;
constexpr uint32_t SOLID_MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t TINT = 0x50FFFFFF;
constexpr float IMAGE_SIDE = 16, GLYPH_SIDE = 13;
constexpr unsigned TITLE_CHARS = 64;

// The close, hover and pressed images, then the help images; one list per class, for its frames' lifetime.
HFrameImageList s_imgList;
HFrameImageList s_closeImgList;

// A class's list lives from its first frame to its last.
void ClassButtons(unsigned msgId, HFrameImageList* list, const char* exists) {
    if (msgId == FRAME_MSG_CLASS_TERM) {
        HandleCloseSafe(*list);
        *list = nullptr;
        return;
    }
    // A second class init without a term in between is fatal. Setting the list to null on term is
    // what lets the class be initialised again.
    if (*list) FATAL(exists);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_BUTTONS, path);
    *list = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {16, 16}, {128, 16}, path, 8);
}

// The parameter slot holds the colour itself, cast to a pointer, and must not be dereferenced.
// Callers take a zero top byte as no background: 0x00FFFFFF draws none, 0xFF000000 draws black.
uint32_t Background(const FrameMsgHdr& hdr) {
    return (uint32_t)(uintptr_t)*hdr.param;
}

// The class parameter word: the background colour, redrawn only when it changes.
void SetBackground(const FrameMsgHdr& hdr, void* data) {
    if (*hdr.param == data) return;
    *hdr.param = data;
    FrameInvalidate(hdr.frameId);
}

// Both handles made here are closed here, the texture once the material is built and the material
// once the frame has it, so the caller has nothing to release.
void AddSolid(FrameId frameId, const MathRect& rect, uint32_t color, unsigned layer) {
    HGrTexture texture = GrTextureCreateSolid(&color);
    const uint32_t texOp = 7, texFlags = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, SOLID_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    FrameAddMaterial(frameId, &rect, material, {1, 1}, {0, 0}, layer, nullptr);
    HandleClose(material);
}

// While this placement flag is set, the close keys and the gamepad glyph are off and the help
// button uses its second pair of images.
bool PlacementFlag20(FrameId frameId) {
    unsigned flags = 0;
    FrameGetRect(frameId, nullptr, nullptr, nullptr, &flags);
    return flags & PLACEMENT_FLAG_20;
}

bool HasResize(unsigned classFlags) {
    return classFlags & (UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B);
}

// The title bar style comes with either resize corner.
unsigned DlgFlags(const FrameMsgHdr& hdr) {
    // Code that tests UI_CTL_DLG_TITLE must use these flags, not hdr.classFlags, or a window with
    // just a resize flag would be laid out without its title bar.
    return HasResize(hdr.classFlags) ? hdr.classFlags | UI_CTL_DLG_TITLE : hdr.classFlags;
}

// A background colour takes precedence over the resize corners, but counts only when there is one:
// without a resize flag the plain body is used whatever the colour.
uint32_t BodyArt(unsigned flags, uint32_t background) {
    unsigned resize = flags & (UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B);
    if (!resize) return ART_BODY;
    if (background >> 24) return ART_BODY_COLOR;
    if (resize == UI_CTL_DLG_RESIZE_A) return ART_BODY_RESIZE_A;
    return resize == UI_CTL_DLG_RESIZE_B ? ART_BODY_RESIZE_B : ART_BODY_RESIZE_AB;
}

// The close image's square, from the frame's origin: its top right corner given.
MathRect Square(float right, float top) {
    return {right - IMAGE_SIDE, top - IMAGE_SIDE, right, top};
}
// Y grows upward, so the top edge is the larger value. In a titled frame of 200 by 100 the square
// is {176, 82, 192, 98}; untitled it is {174, 86, 190, 102}, rising 2 above the frame.
MathRect CloseSquare(unsigned flags, float width, float height) {
    return flags & UI_CTL_DLG_TITLE ? Square(width - 8, height - 2) : Square(width - 10, height + 2);
}
// Sits 18 to the left of the close square: its side of 16 and a gap of 2. The place is the same
// when there is no close button.
MathRect HelpSquare(unsigned flags, float width, float height) {
    return flags & UI_CTL_DLG_TITLE ? Square(width - 26, height - 2) : Square(width - 28, height + 2);
}
// The squares are measured from the frame's origin, which suits hit testing as it is; drawing has
// to move them to the frame's position.
MathRect Offset(const MathRect& rect, const MathRect& frame) {
    return {rect.x0 + frame.x0, rect.y0 + frame.y0, rect.x1 + frame.x0, rect.y1 + frame.y0};
}

// The close image: 0, 1 with the mouse over it, 2 while it is also pressed there.
unsigned CloseImage(FrameId frameId) {
    unsigned click, track;
    FrameGetNonclientElements(frameId, &click, &track);
    // A press that began on the button shows image 0 again while the mouse is off it, and 2 once
    // it returns.
    if (track != ELEMENT_CLOSE) return 0;
    return click == ELEMENT_CLOSE ? 2 : 1;
}
// The help image: 3, or 4 with the mouse over it and no button held; 5 and 6 while the window is toggled.
unsigned HelpImage(FrameId frameId) {
    unsigned click, track;
    FrameGetNonclientElements(frameId, &click, &track);
    unsigned image = PlacementFlag20(frameId) ? 5 : 3;
    return track == ELEMENT_HELP && !click ? image + 1 : image;
}

// The gamepad's close glyph beside the close button, while the gamepad can close the window.
void AddCloseGlyph(FrameId frameId, unsigned classFlags, const MathRect& frame) {
    // The same conditions that turn the close keys off in ClosesWith, so the glyph does not
    // promise a key that would do nothing. The caller has checked for the close button.
    if (!FrameGamepadIsActive() || (classFlags & UI_CTL_DLG_NO_CLOSE_KEYS) || PlacementFlag20(frameId)) return;
    HFrameImageList list;
    unsigned index;
    if (!UiCtlShellGetActionGlyph(KEY_CLOSE, &list, &index)) return;
    MathRect rect = {frame.x1 - 3 - GLYPH_SIDE, frame.y1 - 9 - GLYPH_SIDE, frame.x1 - 3, frame.y1 - 9};
    FrameAddImage(frameId, &rect, list, index, 5, nullptr);
}

// Others keep the dialog's place when it moved, was sized or came to the front.
bool BroadcastActivated(FrameId frameId) {
    // The message carries the frame id itself as its data. A receiver may destroy the frame, so
    // callers must stop at once when this returns false.
    FrameBroadcastMsg(UI_MSG_DIALOG_ACTIVATED, (const void*)(uintptr_t)frameId, nullptr);
    return FrameIsValid(frameId);
}

void DlgLayers(const FrameMsgHdr& hdr, const FrameMsgBuildLayers& build) {
    FrameId frameId = hdr.frameId;
    unsigned flags = DlgFlags(hdr);
    const MathRect& frame = build.frame;
    // The art reaches past the frame: 3 on either side, 5 below and 12 above.
    MathRect outer = {frame.x0 - 3, frame.y0 - 5, frame.x1 + 3, frame.y1 + 12};
    float width = frame.x1 - frame.x0, height = frame.y1 - frame.y0;
    // Bit n of build.invalid asks for layer n, and each block adds only to its own layer: 2 is
    // layer 1, 8 is layer 3, 0x20 is layer 5. A mismatch would leave old content or add it twice.
    if (build.invalid & 2) {
        if (!(flags & UI_CTL_DLG_TITLE)) {
            HGrModel model = nullptr;
            // The model is asked for only so that it can be tinted; its handle is closed here
            // either way.
            IUiCtlSkin::AddBorder(frameId, outer, ART_FRAME, {128, 128}, 7, 1, &model);
            if (model && (flags & UI_CTL_DLG_TINT)) GrModelSetColor(model, &TINT);
            HandleCloseSafe(model);
        } else {
            // The title art is 32 high: 12 above the frame and 20 inside it. The same 20 recurs in
            // the title text's rectangle, the title hit strip and the top padding, so they must
            // change together.
            MathRect title = {outer.x0, outer.y1 - 32, outer.x1, outer.y1};
            MathRect body = {outer.x0, outer.y0, outer.x1, outer.y1 - 32};
            IUiCtlSkin::AddBorder(frameId, title, ART_TITLE, {128, 32}, 7, 1);
            IUiCtlSkin::AddBorder(frameId, body, BodyArt(flags, Background(hdr)), {128, 128}, 7, 1);
        }
    }
    if ((build.invalid & 1) && (flags & UI_CTL_DLG_TITLE) && (Background(hdr) >> 24))
        AddSolid(frameId, {outer.x0 + 10, outer.y0 + 14, outer.x1 - 10, outer.y1 - 32}, Background(hdr), 0);
    if ((build.invalid & 8) && (flags & UI_CTL_DLG_TITLE)) {
        char16_t title[TITLE_CHARS];
        // The gamepad shows its own close glyph: no hot-key hint then.
        UiCtlDlgFormatTitle(FrameGetTitle(frameId), FrameGamepadIsActive() ? nullptr : FrameGetHotkeyText(frameId),
                            title);
        // With a close button the text stops 46 short of the right edge, which also clears the
        // help square, whose left side is 42 from that edge.
        float right = flags & UI_CTL_DLG_CLOSE ? 46 : 16;
        MathRect rect = {frame.x0 + 16, frame.y1 - 20, frame.x1 - right, frame.y1};
        FrameAddText(frameId, title, (unsigned)-1, &rect, 0x14, 1, 0x40, 0xFFDCDCDC, nullptr, nullptr, 3);
    }
    if ((build.invalid & 4) && s_imgList) {
        if (flags & UI_CTL_DLG_CLOSE) {
            MathRect rect = Offset(CloseSquare(flags, width, height), frame);
            FrameAddImage(frameId, &rect, s_imgList, CloseImage(frameId), 2, nullptr);
        }
        if (flags & UI_CTL_DLG_HELP) {
            MathRect rect = Offset(HelpSquare(flags, width, height), frame);
            FrameAddImage(frameId, &rect, s_imgList, HelpImage(frameId), 2, nullptr);
        }
    }
    if ((build.invalid & 0x20) && (flags & UI_CTL_DLG_CLOSE)) AddCloseGlyph(frameId, flags, frame);
}

// The first match wins and 0 means no element. The title strip has to come last: in a titled
// window the close and help squares lie within it, and would otherwise answer as title.
unsigned DlgHit(unsigned flags, const FrameMsgHitTest& hit) {
    // The frame is asked about points outside it as well: the corner and the title lie inside.
    const bool inside = hit.x >= 0 && hit.y >= 0 && hit.x <= hit.width && hit.y <= hit.height;
    // The corner is at the bottom right, 28 wide and 24 high. In a frame 200 wide it starts at x
    // 172.
    if (HasResize(flags) && inside && hit.x >= hit.width - 28 && hit.y < 24) {
        unsigned resize = flags & (UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B);
        return resize == UI_CTL_DLG_RESIZE_A ? 9 : resize == UI_CTL_DLG_RESIZE_B ? 10 : 6;
    }
    // Not limited to points inside the frame, because the untitled squares reach 2 above its top
    // edge.
    if ((flags & UI_CTL_DLG_CLOSE) && MathRectContainsPoint(CloseSquare(flags, hit.width, hit.height), hit.x, hit.y))
        return 2;
    if ((flags & UI_CTL_DLG_HELP) && MathRectContainsPoint(HelpSquare(flags, hit.width, hit.height), hit.x, hit.y))
        return 13;
    if ((flags & UI_CTL_DLG_TITLE) && inside && hit.y >= hit.height - 20) return 12;
    return 0;
}

MathRect DlgPadding(unsigned flags) {
    MathRect pad = {9, 10, 9, 3};
    // The usual padding comes to {14, 16, 14, 10}, and a title raises the top to 30. For an
    // untitled window with a close or help button the top is set to 16, not added to, even with
    // UI_CTL_DLG_NO_PADDING.
    if (!(flags & UI_CTL_DLG_NO_PADDING)) pad = {pad.x0 + 5, pad.y0 + 6, pad.x1 + 5, pad.y1 + 7};
    if (flags & UI_CTL_DLG_TITLE)
        pad.y1 += 20;
    else if (flags & (UI_CTL_DLG_CLOSE | UI_CTL_DLG_HELP))
        pad.y1 = 16;
    return pad;
}

// Which of Escape and the close key close the window now; none without a close button.
bool ClosesWith(FrameId frameId, unsigned classFlags, unsigned key) {
    // Tested again when the key arrives, so the decision rests on the current placement and
    // preference and not just on what was registered earlier.
    if (!(classFlags & UI_CTL_DLG_CLOSE) || (classFlags & UI_CTL_DLG_NO_CLOSE_KEYS) || PlacementFlag20(frameId))
        return false;
    // The preference takes away Escape alone; the close key keeps working.
    return key == KEY_CLOSE || (key == KEY_ESCAPE && !UiCtlShellPrefGetFlag(PREF_ESCAPE_OFF));
}

void UiCtlDlgRegisterKeys(const FrameMsgHdr& hdr) {
    UiCtlUpdateCloseKeys(hdr.frameId, hdr.classFlags & UI_CTL_DLG_CLOSE,
                         !(hdr.classFlags & UI_CTL_DLG_NO_CLOSE_KEYS) && !PlacementFlag20(hdr.frameId));
}

} // namespace

// Can be called again whenever the conditions change: both keys are dropped first, so a key that
// no longer applies goes away and one that still does is not registered twice.
void UiCtlUpdateCloseKeys(FrameId frameId, bool closeControl, bool closeKeys) {
    for (unsigned key : {KEY_ESCAPE, KEY_CLOSE}) {
        FrameUnregisterKey(frameId, key, 0);
        bool closes = key == KEY_CLOSE || !UiCtlShellPrefGetFlag(PREF_ESCAPE_OFF);
        if (closeControl && closeKeys && closes) FrameRegisterKey(frameId, key, 0);
    }
}

// A null or empty hint leaves the text bare. Text "Map" with hint "M" gives "Map  [M]". The array
// reference makes callers supply exactly the 64 characters that TITLE_CHARS counts on.
void UiCtlDlgFormatTitle(const char16_t* text, const char16_t* hint, char16_t (&title)[64]) {
    if (hint && *hint)
        StrPrintf(title, TITLE_CHARS, u"%s  [%s]", text, hint);
    else
        StrCopy(title, text, TITLE_CHARS);
}

bool UiCtlDlgIsPlacementFlag20(FrameId frameId) {
    return PlacementFlag20(frameId);
}

unsigned UiCtlDlgProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: ClassButtons(hdr.msgId, &s_imgList, "!s_imgList"); break;
    case FRAME_MSG_BUILD_LAYERS: DlgLayers(hdr, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CREATE:
        UiCtlDlgRegisterKeys(hdr);
        // Both messages are handled below: one can change the Escape key, the other the title hint
        // and the close glyph.
        FrameRegisterMsg(frameId, UI_MSG_PREF_FLAG_CHANGED);
        FrameRegisterMsg(frameId, FRAME_MSG_GAMEPAD_ACTIVE);
        break;
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = DlgPadding(DlgFlags(hdr)); return 0;
    case FRAME_MSG_HIT_TEST_FRAME: {
        const FrameMsgHitTest& hit = *(const FrameMsgHitTest*)data;
        // Written only on a hit, so a miss leaves the code the sender put there.
        if (unsigned code = DlgHit(DlgFlags(hdr), hit)) *hit.code = code;
        return 0;
    }
    case FRAME_MSG_KEY_DOWN:
        if (ClosesWith(frameId, hdr.classFlags, ((const FrameMsgKey*)data)->key)) {
            // Returns right after closing, so the default handler does not run on the closed
            // frame.
            FrameClose(frameId);
            return 0;
        }
        break;
    case FRAME_MSG_NONCLIENT_ELEMENTS:
        // The mask has one bit per element: 1 << ELEMENT_CLOSE is 4 and 1 << ELEMENT_HELP is
        // 0x2000. Only then are the button images on layer 2 and the glyph on layer 5 rebuilt.
        if (((const uint32_t*)data)[1] & 0x2004) FrameInvalidateLayers(frameId, 4 | 0x20);
        break;
    case FRAME_MSG_PLACEMENT_TOGGLED:
        if (!BroadcastActivated(frameId)) return 0;
        UiCtlDlgRegisterKeys(hdr);
        break;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_SIZE_END:
        if (!(hdr.classFlags & UI_CTL_DLG_NO_MOVE_BROADCAST) && !BroadcastActivated(frameId)) return 0;
        break;
    case FRAME_MSG_RECT:
        // A window without a help button may not keep the flag. It is cleared before the keys are
        // registered below, because while set it would hold them back. Should setting the
        // placement bring another such message, this test no longer passes.
        if (!(hdr.classFlags & UI_CTL_DLG_HELP) && PlacementFlag20(frameId)) {
            FramePlacement placement;
            FrameGetPlacement(frameId, &placement);
            placement.flags &= ~PLACEMENT_FLAG_20;
            FrameSetPlacement(frameId, &placement);
        }
        UiCtlDlgRegisterKeys(hdr);
        break;
    // The whole frame is redrawn because the title's key hint and the close glyph both depend on
    // the gamepad.
    case FRAME_MSG_GAMEPAD_ACTIVE: FrameInvalidate(frameId); break;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (*(const uint32_t*)data == PREF_ESCAPE_OFF) UiCtlDlgRegisterKeys(hdr);
        break;
    case UI_CTL_MSG_SET_BACKGROUND: SetBackground(hdr, data); break;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlTextBoxProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc; break;
    case FRAME_MSG_CREATE: {
        unsigned answer = FrameDefProc(header, data, result); // the text control first
        const uint32_t white = 0xFFFFFFFF;
        // The colour travels as an address, while the font flags on the next line are the data
        // word itself. Returning the saved answer keeps the base from handling the creation twice.
        FrameSendMsg(hdr.frameId, CTL_TEXT_MSG_SET_COLOR, (void*)&white, nullptr);
        FrameSendMsg(hdr.frameId, CTL_TEXT_MSG_SET_FONT_FLAGS, (void*)(uintptr_t)16, nullptr);
        FrameSetTextStyle(hdr.frameId, 8);
        return answer;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 4) IUiCtlSkin::AddBorder(hdr.frameId, build.frame, ART_TEXT_BOX, {512, 32}, 7, 2);
        break;
    }
    case FRAME_MSG_GET_PADDING: {
        // The base runs first and its padding is then replaced; the other way round it could
        // overwrite these values.
        unsigned answer = FrameDefProc(header, data, result);
        *(MathRect*)result = {12, 8, 12, 8};
        return answer;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlTipProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: ClassButtons(hdr.msgId, &s_closeImgList, "!s_closeImgList"); break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        const MathRect& frame = build.frame;
        uint32_t background = Background(hdr);
        if ((build.invalid & 1) && (background >> 24))
            AddSolid(frameId, {frame.x0 + 2, frame.y0 + 2, frame.x1 - 2, frame.y1 - 2}, background, 0);
        // The border art follows the same top-byte test as the fill, so a coloured tip gets the
        // art meant for it.
        if (build.invalid & 2)
            IUiCtlSkin::AddBorder(frameId, frame, background >> 24 ? ART_TIP_COLOR : ART_TIP, {32, 32}, 7, 1);
        if ((build.invalid & 4) && (hdr.classFlags & UI_CTL_TIP_CLOSE) && s_closeImgList) {
            // The square lies 4 in from the top right corner: in a tip of 100 by 40 it is {80, 20,
            // 96, 36}. Drawing and hit testing must use the same inset.
            MathRect rect = Offset(Square(frame.x1 - frame.x0 - 4, frame.y1 - frame.y0 - 4), frame);
            FrameAddImage(frameId, &rect, s_closeImgList, CloseImage(frameId), 2, nullptr);
        }
        break;
    }
    // With a close button the top padding is 20, the inset of 4 plus the image's 16, so the
    // content starts just below the button.
    case FRAME_MSG_GET_PADDING:
        *(MathRect*)result = {7, 9, 7, hdr.classFlags & UI_CTL_TIP_CLOSE ? 20.0f : 9.0f};
        return 0;
    case FRAME_MSG_HIT_TEST_FRAME: {
        const FrameMsgHitTest& hit = *(const FrameMsgHitTest*)data;
        // The code 2 equals ELEMENT_CLOSE, which is what CloseImage compares with to show the
        // hover and pressed images.
        if ((hdr.classFlags & UI_CTL_TIP_CLOSE) &&
            MathRectContainsPoint(Square(hit.width - 4, hit.height - 4), hit.x, hit.y))
            *hit.code = 2;
        return 0;
    }
    case FRAME_MSG_NONCLIENT_ELEMENTS:
        // The two fours differ in meaning: the first is the close element's bit, 1 << 2, the
        // second the bit of layer 2, where its image is drawn.
        if (((const uint32_t*)data)[1] & 4) FrameInvalidateLayers(frameId, 4);
        break;
    case UI_CTL_MSG_SET_BACKGROUND: SetBackground(hdr, data); break;
    }
    return FrameDefProc(header, data, result);
}
