/*
 * Small helpers shared by the game's controls. Preference and action glyph calls are passed on to
 * one shell object held in s_shell, so UiCtlShellSet has to run before them. The arrow button's
 * images live in s_arrowImages for as long as its frame class does, filled at class init and read
 * when content is built. The rest stands alone: a highlight border, a seconds counter with its
 * mm:ss text, and a text comparison for list items.
 */
#include "Ui/Controls/UiCtlShell.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Lend.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"

namespace {

constexpr TextStringId TEXT_COUNTDOWN = 1130;
// The highlight art, 16 x 16 each: hovered, selected, both.
constexpr uint32_t ART_HIGHLIGHT[3] = {1200050, 1200051, 1200052};
constexpr unsigned TEXT_PARAM_LITERAL = 7;

constexpr uint32_t ART_ARROW = 151338;
constexpr ImgDims ARROW_IMAGE = {32, 16}, ARROW_ART = {64, 32};
HFrameImageList s_arrowImages;

TLend<IUiCtlShell> s_shell("IUiCtlShell");

} // namespace

// Clears out before the early return, so a caller that passes it gets null rather than a stale
// model when neither state is set.
void UiArtDrawHighlight(FrameId frameId, const MathRect* rect, bool selected, bool highlighted, unsigned layer,
                        HGrModel* out) {
    if (out) *out = nullptr;
    if (!selected && !highlighted) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_HIGHLIGHT[selected && highlighted ? 2 : selected ? 1 : 0], path);
    // The border sits two units outside the rectangle: x from 10 to 50 becomes 8 to 52.
    MathRect around = {rect->x0 - 2, rect->y0 - 2, rect->x1 + 2, rect->y1 + 2};
    FrameAddArtBorder(frameId, &around, path, {16, 16}, 7, 0, layer, out);
}

unsigned UiArtArrowButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_ARROW, path);
        s_arrowImages = FrameImageListCreateFromArt(GR_FORMAT_DXT5, 7, 18, ARROW_IMAGE, ARROW_ART, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_arrowImages);
        s_arrowImages = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& content = *(const FrameMsgBuildContent*)data;
        // Elements other than 0 fall through to FrameDefProc.
        if (content.element != 0) break;
        // Disabled wins over hovered or checked, which share image 1.
        unsigned image = !FrameIsEnabled(hdr.frameId)                                     ? 2
                         : FrameIsMouseOver(hdr.frameId) || CtlBtnGetChecked(hdr.frameId) ? 1
                                                                                          : 0;
        if (s_arrowImages)
            FrameAddImage(hdr.frameId, &content.rect, s_arrowImages, image, content.layer, (HGrModel*)content.data);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = ARROW_IMAGE.x;
        measure.size[1] = ARROW_IMAGE.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

void UiCtlShellSet(IUiCtlShell* shell) {
    s_shell.Set(shell);
}

uint32_t UiCtlShellPrefGetFlag(unsigned pref) {
    return s_shell->GetPrefFlag(pref);
}

void UiCtlShellPrefGetWindow(unsigned pref, UiPrefWindow* window) {
    *window = {};
    s_shell->GetPrefWindow(pref, window);
}

void UiCtlShellPrefSetWindow(unsigned pref, const UiPrefWindow* window) {
    s_shell->SetPrefWindow(pref, window);
}

void UiCtlShellPrefSetWindowVisible(unsigned pref, bool visible) {
    s_shell->SetPrefWindowVisible(pref, visible);
}

void UiCtlShellPrefWindowFromFrame(unsigned pref, const FramePlacement* placement, UiPrefWindow* window) {
    *window = {};
    s_shell->GetPrefWindowOfFrame(pref, placement, window);
}

bool UiCtlShellGetActionGlyph(unsigned action, HFrameImageList* list, unsigned* index, unsigned* key,
                              FrameGamepadBindingDesc* binding) {
    *list = nullptr;
    *index = 0;
    // Locals stand in for the optional key and binding, so the shell gets valid pointers even when
    // the caller passes null. list and index are written unconditionally and must not be null.
    unsigned keyFound = 0;
    FrameGamepadBindingDesc bindingFound = {};
    bool found = s_shell->GetActionGlyph(action, list, index, &keyFound, &bindingFound);
    if (key) *key = keyFound;
    if (binding) *binding = bindingFound;
    return found;
}

void UiCountdown::SetSeconds(int value) {
    seconds = (float)value;
}

// Rounds down, not towards zero: -0.5 gives -1, so second 0 lasts one second instead of spanning
// -1 to 1.
int UiCountdown::GetSeconds() const {
    return (int)std::floor(seconds);
}

// Time is added, so a countdown starts negative and rises through 0. changed is set only when the
// whole second moves: from -89.5, adding 0.4 stays at -90, while adding 0.6 reaches -89.
void UiCountdown::Advance(float elapsed, bool* changed) {
    int before = GetSeconds();
    seconds += elapsed;
    *changed = GetSeconds() != before;
}

// Drops the sign, so -90 and 90 both read 01:30. Minutes don't roll over into hours: 3725 gives
// 62:05.
const CodedString* UiCountdown::Format() const {
    int whole = std::abs(GetSeconds());
    char16_t minutes[6], secs[3];
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%02i", whole / 60);
    for (unsigned i = 0; i < 6; ++i)
        if (!(minutes[i] = (char16_t)buffer[i])) break;
    // Ends the text when the loop filled all six places without meeting a terminator.
    minutes[5] = 0;
    snprintf(buffer, sizeof buffer, "%02i", whole % 60);
    for (unsigned i = 0; i < 3; ++i)
        secs[i] = (char16_t)buffer[i];
    secs[2] = 0;
    return TextEncode(TEXT_COUNTDOWN, TEXT_PARAM_LITERAL, minutes, TEXT_PARAM_LITERAL + 1, secs, 0);
}

// Returns 1 only when a's text sorts after b's, and 0 when it sorts before, ties or either text is
// missing. Only the shorter length is compared, so a text that begins the other ties with it.
int FrameListCompareItemText(FrameId a, FrameId b) {
    TArray<char16_t> textA, textB;
    FrameSendMsg(a, UI_LIST_ITEM_MSG_GET_TEXT, &textA, nullptr);
    FrameSendMsg(b, UI_LIST_ITEM_MSG_GET_TEXT, &textB, nullptr);
    if (!textA.Count() || !textB.Count()) return 0;
    unsigned lengthA = StrLen(textA.Ptr()), lengthB = StrLen(textB.Ptr());
    return StrCmp(textA.Ptr(), textB.Ptr(), lengthA < lengthB ? lengthA : lengthB) > 0;
}
