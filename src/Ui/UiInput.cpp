/*
 * Finds the picture that stands for a gamepad button or for the input bound to an action. With a
 * gamepad present, an action leads to its binding and on to the button's glyph; otherwise it leads
 * to its first key and that key's glyph. The image lists are made on first use, kept in static
 * state and lent to callers, so handles obtained earlier must not be used after
 * UiInputReleaseGlyphs.
 */
#include "Ui/UiInput.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Ui/UiLocal.h"

using namespace IUi;

namespace {

constexpr unsigned GAMEPAD_TYPE_SLOTS = 3;
constexpr unsigned KEY_GLYPHS = 22;
constexpr unsigned PAD_GLYPHS = 32;

struct PadGlyphs {
    HFrameImageList list;
    unsigned columns, rows, count;
};

HFrameImageList s_keyGlyphs;
PadGlyphs s_padGlyphs[GAMEPAD_TYPE_SLOTS];

HFrameImageList ListFromArt(uint32_t art, ImgDims image, ImgDims artSize, unsigned count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, image, artSize, path, count);
}

// The glyph of a key: the digits and the keys 32 to 43 have one.
bool KeyGlyph(unsigned key, unsigned* index) {
    // Keys 32 to 43 take glyphs 10 to 21, after the ten digits: 32 - 22 = 10. Together they fill
    // KEY_GLYPHS.
    if (key >= 32 && key <= 43) {
        *index = key - 22;
    } else if (key == 48 || key == 95) {
        *index = 9;
    } else if (key >= 49 && key <= 57) {
        *index = key - 49;
    } else if (key >= 96 && key <= 104) {
        *index = key - 96;
    } else {
        // Leaves *index unset, so callers must test the result first.
        return false;
    }
    return true;
}

} // namespace

void UiInputGetButtonGlyph(unsigned button, HFrameImageList* list, unsigned* index) {
    unsigned buttonId = button;
    if (buttonId >= FRAME_GAMEPAD_BUTTON_COUNT)
        FATAL("buttonId >= GAMEPAD_BUTTON_NONE && buttonId < GAMEPAD_BUTTON_COUNT");
    unsigned type = UiGetGamepadType();
    // Type 0 and unknown types share slot 1. Button 0 takes the last glyph, 31, while button 1
    // takes glyph 0.
    PadGlyphs& glyphs = s_padGlyphs[type == 1 || type == 2 ? type : 1];
    if (!glyphs.list) glyphs = {ListFromArt(FILE_PAD_GLYPHS, {64, 64}, {256, 512}, PAD_GLYPHS), 4, 8, PAD_GLYPHS};
    *list = glyphs.list;
    *index = buttonId ? buttonId - 1 : glyphs.count - 1;
}

bool UiInputGetActionGlyph(unsigned action, HFrameImageList* list, unsigned* index, unsigned* key,
                           FrameGamepadBindingDesc* binding) {
    *list = nullptr;
    *index = 0;
    *key = 0;
    *binding = {};
    if (UiGetGamepadType()) {
        FrameGamepadBindingDesc found = {};
        // An action without a binding fails here; the keyboard is not tried while a gamepad is
        // present.
        if (!FrameGamepadFindBinding(action, &found)) return false;
        *binding = found;
        UiInputGetButtonGlyph(found.button, list, index);
        return true;
    }
    unsigned position = 0;
    unsigned osKey;
    // One call from position 0 takes just the first key of the action.
    if (!FrameEnumRemappedKeys(action, &position, &osKey)) return false;
    *key = osKey;
    unsigned glyph;
    // *key is already filled in, so on this failure the caller still learns which key is bound.
    if (!KeyGlyph(osKey, &glyph)) return false;
    if (!s_keyGlyphs) s_keyGlyphs = ListFromArt(FILE_KEY_GLYPHS, {24, 24}, {128, 128}, KEY_GLYPHS);
    *list = s_keyGlyphs;
    *index = glyph;
    return true;
}

void UiInputReleaseGlyphs() {
    HandleCloseSafe(s_keyGlyphs);
    s_keyGlyphs = nullptr;
    for (PadGlyphs& glyphs : s_padGlyphs) {
        HandleCloseSafe(glyphs.list);
        // Clears the handle too, so the next request builds the list again.
        glyphs = {};
    }
}
