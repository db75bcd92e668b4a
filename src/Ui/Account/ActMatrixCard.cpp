// The matrix card dialog: the values of three cells of the player's printed security card, typed or picked on a
// digit keypad whose keys change places at every layout, so that a recording of the clicks tells nothing. It tells
// 7 when cancelled and 8 with the typed code when submitted.
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"

namespace {

// Runs a dialog made of a 10 by 10 grid of cells, an edit field, a keypad and two buttons.
// ActMatrixCardProc receives the messages and hands creation, child notifications and layout to
// the helpers above it. The grid is filled once, at creation, from the challenge values. The code
// being entered is kept in the edit field: a keypad press travels from key to keypad to dialog and
// ends in AddDigit, which reads the field, appends the digit and writes it back. UpdateSubmit
// keeps the submit button in step with the field.
constexpr TextStringId TEXT_TITLE = 58760, TEXT_HINT = 58761, TEXT_CANCEL = 24, TEXT_SUBMIT = 31, TEXT_CLEAR = 61655;
constexpr unsigned TEXT_STYLE = 0x100, TITLE_TEXT_STYLE = 7, BUTTON_STYLE = 0x40100, EDIT_STYLE = 0x1000100;
// The grid is placed by the dialog's layout (a 256 square): filling the dialog it would lie under the keypad.
constexpr unsigned GRID_STYLE = 0x100, CELL_TEXT_STYLE = 0x24080, KEY_STYLE = 0x40000;
constexpr unsigned EDIT_FONT_FLAGS = 1;
constexpr unsigned MATRIX_ROW_COUNT = 9, MATRIX_COLUMN_COUNT = 9;
// One row and one column more than the card itself, to make room for the headings.
constexpr unsigned GRID_SIDE = 10, GRID_CELLS = GRID_SIDE * GRID_SIDE;
constexpr uint32_t CELL_ART = 282827;
constexpr float KEY_SIZE = 32;

// The keypad's notifications to the dialog.
enum : unsigned {
    KEYPAD_NOTIFY_DIGIT = 7,
    KEYPAD_NOTIFY_CLEAR = 8,
};

// Cells: plain, a row or column heading, a requested cell.
enum : unsigned {
    CELL_PLAIN = 0,
    CELL_HEADING = 1,
    CELL_REQUESTED = 2,
};
// Indexed by the cell type above, so the two must keep the same order. The first entry is a
// filler, since plain cells draw no colour.
constexpr uint32_t CELL_COLORS[] = {0, 0x7F0000FF, 0x7F00FF00};
// Both messages carry the character to show as the value of the data pointer, not behind it.
enum : unsigned {
    CELL_MSG_HEADING = FRAME_MSG_EX,
    CELL_MSG_REQUESTED = FRAME_MSG_EX + 1,
};

// The cell's type lives in the frame's param slot: creation and the two marking messages write it,
// and the building of the layers reads it back to choose the colour.
unsigned CellProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId cell = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = (void*)(uintptr_t)CELL_PLAIN;
        FrameCreate(cell, CELL_TEXT_STYLE, 0, CtlTextProc, 0, nullptr);
        break;
    case CELL_MSG_HEADING:
    case CELL_MSG_REQUESTED: {
        *hdr->param = (void*)(uintptr_t)(hdr->msgId == CELL_MSG_HEADING ? CELL_HEADING : CELL_REQUESTED);
        const char16_t text[2] = {(char16_t)(uintptr_t)data, 0};
        CtlTextSetText(FrameGetChild(cell, 0), text);
        // The colour depends on the type just stored, so the cell has to build its layers again.
        FrameInvalidate(cell);
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) break;
        unsigned type = (unsigned)(uintptr_t)*hdr->param;
        if (type != CELL_PLAIN) {
            HGrMaterial solid = GrMaterialCreateColor(&CELL_COLORS[type]);
            FrameAddMaterial(cell, &build.client, solid, {1, 1}, {0, 0}, 0, nullptr);
            HandleClose(solid);
        }
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CELL_ART, path);
        FrameAddArt(cell, &build.client, path, {64, 64}, {0, 0}, {64, 64}, 7, 0, 1, nullptr);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Cells from the bottom-left row up, ten to a row, as the list's layout hands them over.
void ArrangeGrid(const TArray<FrameId>& items, const void* data) {
    const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
    ASSERT_TEXT(items.Count() <= GRID_CELLS, "index < m_count");
    float w = layout.width / GRID_SIDE, h = layout.height / GRID_SIDE;
    // The first ten items get the highest y and each later row one h less. In a 256 square a cell
    // is 25.6 wide and high, so item 0 stands at (0, 230.4) and item 10 at (0, 204.8).
    float x = 0, y = layout.height - h;
    for (unsigned i = 0; i < items.Count(); ++i) {
        FrameSetRect(items[i], {x, y}, {w, h});
        x += w;
        if ((i + 1) % GRID_SIDE == 0) {
            x = 0;
            y -= h;
        }
    }
}

// The items are added under the ids 0 to 99, equal to their position, so a cell can be found again
// as row * GRID_SIDE + column. The challenge must hold ACT_MATRIX_CHALLENGE_CELLS values.
void CreateGrid(FrameId dialog, const uint32_t* challenge) {
    FrameId grid = FrameCreate(dialog, GRID_STYLE, ACT_MATRIX_CHILD_GRID, CtlFrameListProc, 0, nullptr);
    CtlFrameListSetSpacing(grid, ArrangeGrid);
    for (unsigned i = 0; i < GRID_CELLS; ++i)
        CtlFrameListAddItem(grid, 0, i, CellProc, 0);
    // The first column takes '1' to '9' and the first row 'A' to 'I'. Both loops start at 1, so
    // the corner, cell 0, gets neither and stays plain.
    for (unsigned row = 1; row <= MATRIX_ROW_COUNT; ++row)
        FrameSendMsg(CtlFrameListGetItemFrameId(grid, row * GRID_SIDE), CELL_MSG_HEADING,
                     (void*)(uintptr_t)(u'0' + row), nullptr);
    for (unsigned column = 1; column <= MATRIX_COLUMN_COUNT; ++column)
        FrameSendMsg(CtlFrameListGetItemFrameId(grid, column), CELL_MSG_HEADING, (void*)(uintptr_t)(u'A' + column - 1),
                     nullptr);
    for (unsigned j = 0; j < ACT_MATRIX_CHALLENGE_CELLS; ++j) {
        uint32_t c = challenge[j];
        if (c >= MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT) continue; // a cell off the card marks nothing
        // The value counts row by row through the 9 by 9 card, and the added 11 steps over the
        // heading row and column. 40 is row 4, column 4 counted from 0, which gives 4 + 40 + 11 =
        // 55; the highest value, 80, gives 8 + 80 + 11 = 99.
        unsigned cell = c % MATRIX_COLUMN_COUNT + c / MATRIX_COLUMN_COUNT * GRID_SIDE + GRID_SIDE + 1;
        // The mark is the order of the request, '1' for the first. If a cell is requested twice,
        // the later number replaces the earlier one.
        FrameSendMsg(CtlFrameListGetItemFrameId(grid, cell), CELL_MSG_REQUESTED, (void*)(uintptr_t)(u'1' + j), nullptr);
    }
}

// The keypad: digit keys 0-9 and the clear key; the slots of the digits are drawn anew at every layout.
unsigned KeypadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId keypad = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        for (unsigned digit = 0; digit < ACT_MATRIX_KEYS; ++digit) {
            // The child code is the digit itself and not its place, so a shuffle moves a key
            // without changing what it reports.
            FrameId key = FrameCreate(keypad, KEY_STYLE, digit, UiCtlBtnProc, 0, nullptr);
            const char16_t label[2] = {(char16_t)(u'0' + digit), 0};
            CtlBtnSetText(key, label);
        }
        CtlBtnSetCodedText(FrameCreate(keypad, KEY_STYLE, ACT_MATRIX_KEY_CLEAR, UiCtlBtnProc, 0, nullptr),
                           TextEncodeId(TEXT_CLEAR));
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Notifications other than clicks go on to the default handling below.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        if (notify.childCode < ACT_MATRIX_KEYS)
            FrameNotify(keypad, KEYPAD_NOTIFY_DIGIT, (void*)(uintptr_t)notify.childCode, nullptr);
        else if (notify.childCode == ACT_MATRIX_KEY_CLEAR)
            FrameNotify(keypad, KEYPAD_NOTIFY_CLEAR, nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // slot[i] is the place of digit i. Places 0 to 8 fill three rows of three, and place 9 is
        // the first spot of a fourth row.
        unsigned slot[ACT_MATRIX_KEYS];
        ActMatrixCardShuffle(slot);
        // The step from one key to the next: a key and half a line of text. With a line of 16 it
        // is 40.
        float p = FrameGetTextHeight(keypad) / 2 + KEY_SIZE;
        for (unsigned i = 0; i < ACT_MATRIX_KEYS; ++i) {
            unsigned s = slot[i];
            // With a step of 40, place 5 is column 2 of the second row: x = 80, y = height - 80.
            FrameSetRect(FrameGetChild(keypad, i), {p * (float)(s % 3), layout.height - p * (float)(s / 3 + 1)},
                         {KEY_SIZE, KEY_SIZE});
        }
        // The clear key shares the fourth row with place 9 and covers its other two columns. With
        // a step of 40 it runs from 40 to 112, which is also where the third column ends (80 +
        // 32).
        FrameSetRect(FrameGetChild(keypad, ACT_MATRIX_KEY_CLEAR), {p, layout.height - 4 * p}, {KEY_SIZE + p, KEY_SIZE});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float line = FrameGetTextHeight(keypad);
        // Two steps and one key: 2 * (line / 2 + 32) + 32.
        measure.size[0] = line + 96;
        measure.size[1] = 1.5f * line + 128;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// A single character is enough to enable the button; the length is not compared with that of a
// full code.
void UpdateSubmit(FrameId dialog) {
    FrameEnable(FrameGetChild(dialog, ACT_MATRIX_CHILD_SUBMIT),
                CtlEditGetTextLength(FrameGetChild(dialog, ACT_MATRIX_CHILD_CODE)) != 0);
}

void AddDigit(FrameId dialog, unsigned digit) {
    FrameId entry = FrameGetChild(dialog, ACT_MATRIX_CHILD_CODE);
    char16_t code[ACT_MATRIX_CODE_CHARS + 1] = {};
    CtlEditGetText(entry, ACT_MATRIX_CODE_CHARS + 1, code);
    unsigned length = StrLen(code);
    // A full code ignores further digits. At one below the limit the digit takes the last place
    // and the terminator the extra element of the array.
    if (length + 1 <= ACT_MATRIX_CODE_CHARS) {
        code[length] = (char16_t)(u'0' + digit);
        code[length + 1] = 0;
        CtlEditSetText(entry, code);
    }
    UpdateSubmit(dialog);
}

void OnCreate(FrameId dialog, const uint32_t* challenge) {
    CreateGrid(dialog, challenge);
    FrameId title = FrameCreate(dialog, TEXT_STYLE, ACT_MATRIX_CHILD_TITLE, CtlTextProc,
                                (uintptr_t)TextEncodeId(TEXT_TITLE), nullptr);
    FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    FrameId submit = FrameCreate(dialog, BUTTON_STYLE, ACT_MATRIX_CHILD_SUBMIT, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(submit, TextEncodeId(TEXT_SUBMIT));
    // Disabled by hand, because UpdateSubmit needs the edit field, which is created further down.
    FrameEnable(submit, 0);
    FrameId cancel = FrameCreate(dialog, BUTTON_STYLE, ACT_MATRIX_CHILD_CANCEL, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
    FrameCreate(dialog, TEXT_STYLE, ACT_MATRIX_CHILD_HINT, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_HINT), nullptr);
    FrameId entry = FrameCreate(dialog, EDIT_STYLE, ACT_MATRIX_CHILD_CODE, UiCtlEditProc, 0, nullptr);
    CtlSendValue89(entry, EDIT_FONT_FLAGS);
    CtlEditSetMaxLength(entry, ACT_MATRIX_CODE_CHARS + 1); // the count holds the terminator
    FrameCreate(dialog, 0, ACT_MATRIX_CHILD_KEYPAD, KeypadProc, 0, nullptr);
}

void OnChildNotify(FrameId dialog, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_MATRIX_CHILD_KEYPAD:
        // The digit arrives as the value of the data pointer.
        if (notify.notifyId == KEYPAD_NOTIFY_DIGIT) AddDigit(dialog, (unsigned)(uintptr_t)notify.data);
        if (notify.notifyId == KEYPAD_NOTIFY_CLEAR) {
            CtlEditSetText(FrameGetChild(dialog, ACT_MATRIX_CHILD_CODE), u"");
            UpdateSubmit(dialog);
        }
        break;
    case ACT_MATRIX_CHILD_CODE:
        // Typed input does not pass through AddDigit, so the button is brought up to date here.
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) UpdateSubmit(dialog);
        break;
    case ACT_MATRIX_CHILD_SUBMIT:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            FrameId entry = FrameGetChild(dialog, ACT_MATRIX_CHILD_CODE);
            char16_t code[ACT_MATRIX_CODE_CHARS + 1] = {};
            CtlEditGetText(entry, ACT_MATRIX_CODE_CHARS + 1, code);
            // The receiver gets a pointer to this local array, so it must copy the code if it
            // needs it after the call.
            FrameNotify(dialog, ACT_MATRIX_NOTIFY_SUBMITTED, code, nullptr);
            // The receiver may have closed the dialog during the notification, and then its
            // children must not be touched. If the dialog is still there, the field is emptied for
            // the next attempt.
            if (FrameIsValid(entry)) {
                CtlEditSetText(entry, u"");
                UpdateSubmit(dialog);
            }
        }
        break;
    case ACT_MATRIX_CHILD_CANCEL:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(dialog, ACT_MATRIX_NOTIFY_CANCELLED, nullptr, nullptr);
        break;
    }
}

// The same rectangle goes from call to call and shrinks on the way, so the order of the calls is
// the arrangement: title, grid, then the column beside the grid from the bottom up, with cancel,
// submit, keypad, code field and hint.
void Layout(FrameId dialog, const FrameMsgLayout& layout) {
    float h = FrameGetTextHeight(dialog) / 2;
    // The order of the members is left, bottom, right, top.
    MathRect rect = {layout.left, layout.bottom, layout.right, layout.top};
    FrameMarginsInset(h, LEFT, &rect);
    FrameSetMargins(FrameGetChild(dialog, ACT_MATRIX_CHILD_TITLE), TOP | FILL_H | STACK_V, &rect, nullptr);
    FrameMarginsInset(h, TOP, &rect);
    FrameMarginsParams square = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, 256,
                                 256};
    FrameSetMargins(FrameGetChild(dialog, ACT_MATRIX_CHILD_GRID), TOP | LEFT | STACK_H, &rect, &square);
    FrameMarginsInset(h, LEFT, &rect);
    FrameMarginsParams wide = {FrameMarginsParams::INPUT_WIDTH_EXACT, 120, 0};
    FrameSetMargins(FrameGetChild(dialog, ACT_MATRIX_CHILD_CANCEL), BOTTOM | LEFT | STACK_V, &rect, &wide);
    FrameSetMargins(FrameGetChild(dialog, ACT_MATRIX_CHILD_SUBMIT), BOTTOM | LEFT | STACK_V, &rect, &wide);
    FrameMarginsInset(h, BOTTOM, &rect);
    // The keypad lays out (and shuffles) again with every layout of the dialog, even where it keeps its place.
    FrameId keypad = FrameGetChild(dialog, ACT_MATRIX_CHILD_KEYPAD);
    FrameSetMargins(keypad, BOTTOM | LEFT | STACK_V, &rect, nullptr);
    FrameInvalidateRect(keypad);
    FrameSetMargins(FrameGetChild(dialog, ACT_MATRIX_CHILD_CODE), BOTTOM | LEFT | STACK_V, &rect, &wide);
    FrameSetMargins(FrameGetChild(dialog, ACT_MATRIX_CHILD_HINT), BOTTOM | LEFT | STACK_V, &rect, nullptr);
}

} // namespace

// Starts with each digit in its own place and then just swaps pairs, so the result stays a
// permutation and no two keys share a place. If the first draw is 3, digit 0 goes to place 3 and
// digit 3 to place 0.
void ActMatrixCardShuffle(unsigned slot[ACT_MATRIX_KEYS]) {
    for (unsigned i = 0; i < ACT_MATRIX_KEYS; ++i)
        slot[i] = i;
    // A position 0-8: slot 9 moves only when another slot's draw takes it.
    for (unsigned i = 0; i < ACT_MATRIX_KEYS; ++i) {
        unsigned j = RandRange(0, ACT_MATRIX_KEYS - 1);
        unsigned kept = slot[i];
        slot[i] = slot[j];
        slot[j] = kept;
    }
}

unsigned ActMatrixCardProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc; return 0;
    case FRAME_MSG_CREATE: {
        // The creation data holds the address of the challenge array, hence the double step. The
        // array is read while the grid is being built and is not kept.
        const uint32_t* challenge = (const uint32_t*)*(const uintptr_t*)data;
        ASSERT(challenge);
        OnCreate(dialog, challenge);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(dialog, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(dialog, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float h = FrameGetTextHeight(dialog) / 2;
        Vec2 title = FrameGetPreferredSize(FrameGetChild(dialog, ACT_MATRIX_CHILD_TITLE));
        // The wider of title and grid, plus the 120 of the button column and a gap. With a title
        // of 300 by 20 and h = 8 the dialog asks for 428 by 308.
        measure.size[0] = (title.x > 256 ? title.x : 256) + 120 + h;
        measure.size[1] = title.y + 256 + 4 * h;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
