/*
 * Shows a grid of doll figures in which the player picks one appearance kind. A click or arrow key
 * hands the chosen index to the shared CrContext; change messages then make the picker move its
 * selection or resend the cells' appearance words, at once while it is active and otherwise at its
 * next activation. Cells keep their own hover, selection and fade state and take orders from the
 * picker by message. Activation takes visible effect just in the appearance step, so the creation
 * state must be stored before Activate runs. The border and label skins at the end draw the
 * decoration.
 */
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Math/Math.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Ui.h"

namespace {

enum : unsigned {
    CHILD_BACKGROUND = CR_PICK_CHILD_BACKGROUND,
    CHILD_LABEL = 1,
    CHILD_SELECTION = CR_PICK_CHILD_SELECTION,
    CHILD_FIRST_CELL = CR_PICK_CHILD_FIRST_CELL,
};
// The grid is created with its full 16 cells whatever the choice count; those without a choice are
// hidden.
constexpr unsigned CELLS = 16, COLUMNS = 4;
// Cells of 68 on a pitch of 73 leave a gap of 5. A raised cell grows by 10.2, so it overlaps its
// neighbours and needs a higher layer.
constexpr float CELL_PITCH = 73, CELL_SIZE = 68, CELL_SIZE_RAISED = 78.2f, CELL_X = 8, CELL_Y = 23;
// Half the growth from 68 to 78.2: moving the corner back by this much makes a raised cell swell
// about its centre.
constexpr float CELL_SHIFT = 5.0999994f; // just below 5.1 in single precision
// The selection encloses a raised cell. Measured from the cell's resting corner, the raised cell
// spans -5.1 to 73.1, the selection -8.1 to 77 across and -7.1 to 78 upwards.
constexpr float SELECTION_X = 8.0999994f, SELECTION_Y = 7.0999994f, SELECTION_SIZE = 85.1f;
constexpr float PICKER_WIDTH = 308, PICKER_MARGIN = 27;
constexpr float FADE_SECONDS = 0.5f, FADE_STEP = 0.01666f, FILL_SECONDS = 0.03125f, SPRING_TIME = 0.075f;
constexpr float BACKGROUND_FAINT = 0.1f;
// Both codes are 0 without mixing, because the fill timer runs on the picker's frame and the fade
// timer on a cell's frame.
constexpr unsigned FILL_TIMER = 0, FADE_TIMER = 0;
constexpr uint32_t SOUND_PICK = 175330, CELL_ART = 164435, BACKGROUND_ART = 164437, LABEL_ART = 164439;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
// CreatePicker registers every code from KEY_DOWN to KEY_UP in one loop, so the four must stay
// consecutive with these two at the ends.
constexpr unsigned KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31, KEY_FLAGS = 4;
constexpr uint32_t CELL_PART_MASK = (uint32_t)-16;
constexpr unsigned HEIGHT_ALL = 15;

// Cell messages beyond the doll's.
enum : unsigned {
    CELL_MSG_SELECTED = FRAME_MSG_EX + 14, // data: the flag
    CELL_MSG_FADE = FRAME_MSG_EX + 15,     // CellFade
};
// Passed by pointer to a local value, so the cell copies the fields before it returns. The seconds
// must be above zero, because the fade step divides by them.
struct CellFade {
    float from, to, seconds;
};

// Needed just during FrameCreate; CreatePicker copies the fields out. The context is borrowed and
// is not freed by the picker.
struct PickParam {
    CrContext* context;
    unsigned kind;
    uint32_t framing;
};

// Indexed by appearance kind: kinds 0, 1, 2 and 7 have a text here, so a picker for another kind
// needs its entry filled in first.
const TextStringId LABEL_TEXT[CHAR_APPEARANCES] = {419, 416, 415, 0, 0, 0, 0, 417};

void FadeOpacity(FrameId frameId, float from, float to, float seconds) {
    FrameFadeOpacity(frameId, from, to, seconds, FRAME_FADE_FROM_SOURCE);
}

unsigned ChoiceCount(const CrContext& context, unsigned kind) {
    return CrAppearanceGetChoiceCount(context.GetChapterIndex(), context.GetSex(), context.GetProfession(), kind);
}

// The current word showing choice i of the kind, at the tallest body so the whole figure frames alike.
uint32_t CellWord(const CrContext& context, unsigned kind, unsigned i) {
    uint32_t word = context.GetAppearance();
    // Turning an index into a value takes the race, so the words of the cells go out of date when
    // the race in the current word changes.
    unsigned race = CharCliAppearanceDecode(CHAR_APPEARANCE_RACE, word);
    unsigned value = CrAppearanceIndexToValue(kind, (int)i, race, context.GetSex(), context.GetProfession());
    // Encoding all ones gives the mask of the kind's field. The old value has to be cleared first,
    // or an old 5 and a new 2 would merge into 7.
    word = (word & ~CharCliAppearanceEncode(kind, 0xFFFFFFFF)) | CharCliAppearanceEncode(kind, value);
    // Fifteen fills the four height bits, so ORing needs no clearing first and the player's own
    // height does not reach the cells.
    return word | CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, HEIGHT_ALL);
}

// The grid position of cell i in a picker h high (y upwards).
Vec2 CellPosition(unsigned i, float h) {
    // Rows count down from the top while y runs up, hence the subtraction. With h 319, cell 0 lies
    // at (8, 223) and cell 5, second row and second column, at (81, 150).
    return {(float)(i % COLUMNS) * CELL_PITCH + CELL_X, h - (float)(i / COLUMNS + 1) * CELL_PITCH - CELL_Y};
}

// --- Cell ---

struct CellParam {
    CrContext* context;
    unsigned kind;
    unsigned index;
};

// Initialised by position in FRAME_MSG_CREATE, so moving a field means moving its initialiser too.
// It owns no other memory or handles, so freeing the block is enough.
struct CrPickCell {
    unsigned kind;
    CrContext* context;
    float fadeTime;
    FrameId frameId;
    bool hovered;
    unsigned index;
    // Seconds into the current fade, kept between 0 and fadeTime.
    float fadeClock;
    // This spring and size run together: CellRaise changes their targets, CellUpdate moves their
    // values.
    SmoothDampState shift;
    bool selected;
    SmoothDampState size;
    float fadeFrom, fadeTo;
};

// Sets the goals alone; the cell reaches them over the following updates. The layer changes at
// once, so a growing cell is above its neighbours from the start.
void CellRaise(CrPickCell& cell, bool raised) {
    cell.shift.target = raised ? CELL_SHIFT : 0;
    cell.size.target = raised ? CELL_SIZE_RAISED : CELL_SIZE;
    FrameSetLayer(cell.frameId, raised ? 2 : 1);
}

void CellUpdate(CrPickCell& cell, float elapsed) {
    MathSmoothDamp(&cell.shift, elapsed);
    MathSmoothDamp(&cell.size, elapsed);
    Vec2 size;
    // The picker's height is read afresh on each update, so the cells keep their distance from its
    // top when the number of rows changes.
    FrameGetRect(FrameGetParent(cell.frameId), nullptr, &size, nullptr, nullptr);
    Vec2 at = CellPosition(cell.index, size.y);
    FrameSetRect(cell.frameId, {at.x - cell.shift.value, at.y - cell.shift.value}, {cell.size.value, cell.size.value});
}

void CellFadeStep(CrPickCell& cell, float elapsed) {
    // The clamp makes the last step land on fadeTo, and with the clock at fadeTime no further
    // timer is set.
    cell.fadeClock = std::fmin(cell.fadeClock + elapsed, cell.fadeTime);
    float opacity = cell.fadeFrom + (cell.fadeTo - cell.fadeFrom) * cell.fadeClock / cell.fadeTime;
    // The doll's figure and the cell's frame are given the same opacity, so they fade together.
    FrameSendMsg(cell.frameId, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
    FrameSetOpacity(cell.frameId, opacity);
    if (cell.fadeClock < cell.fadeTime) FrameSetTimer(cell.frameId, FADE_TIMER, FADE_STEP);
}

// The fade goes on from the opacity the cell has now.
void CellFadeStart(CrPickCell& cell, const CellFade& fade) {
    float opacity = FrameGetOpacity(cell.frameId);
    cell.fadeFrom = fade.from;
    cell.fadeTo = fade.to;
    cell.fadeTime = fade.seconds;
    float range = fade.to - fade.from;
    // Works out how far along the new fade the present opacity already is, so a reversed fade does
    // not jump. At opacity 0.4, a half-second fade from 1 to 0 starts at 0.3 and has 0.2 seconds
    // left. Equal ends would divide by zero and start at 0.
    cell.fadeClock = range != 0 ? (opacity - fade.from) / range * fade.seconds : 0;
    cell.fadeClock = std::fmax(0.f, std::fmin(cell.fadeClock, fade.seconds));
    FrameKillTimer(cell.frameId, FADE_TIMER);
    FrameSetTimer(cell.frameId, FADE_TIMER, FADE_STEP);
}

unsigned CrPickCellProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // The cell is built on the doll: messages passed on to FrameDefProc, including the doll
    // messages the picker sends, reach GmDollProc.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = GmDollProc; return 0;
    case FRAME_MSG_CREATE: {
        ASSERT_TEXT(!*hdr->param, "!obj");
        const CellParam& param = **(const CellParam* const*)data;
        // The clock starts at the end of its fade and both springs start at their targets, so a
        // new cell rests at normal size.
        CrPickCell* cell = new (ALLOC(sizeof(CrPickCell))) CrPickCell{param.kind,
                                                                      param.context,
                                                                      FADE_SECONDS,
                                                                      hdr->frameId,
                                                                      false,
                                                                      param.index,
                                                                      FADE_SECONDS,
                                                                      {SPRING_TIME, 0, 0, 0},
                                                                      false,
                                                                      {SPRING_TIME, CELL_SIZE, CELL_SIZE, 0},
                                                                      0,
                                                                      0};
        *hdr->param = cell;
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
        FrameGamepadSetFlags(hdr->frameId, 48, 0);
        FrameSendMsg(hdr->frameId, GM_DOLL_MSG_SET_APPEARANCE,
                     (void*)(uintptr_t)CellWord(*cell->context, cell->kind, cell->index), nullptr);
        return FrameDefProc(hdr, data, result);
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        return FrameDefProc(hdr, data, result);
    case FRAME_MSG_MOUSE_WHEEL: return 0; // the cell's figure does not zoom
    }
    // Without the cell's state, before creation or after destruction, messages go straight to the
    // base class; the code below dereferences the pointer.
    if (!hdr->param || !*hdr->param) return FrameDefProc(hdr, data, result);
    CrPickCell& cell = *(CrPickCell*)*hdr->param;
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) {
            const MathRect& c = build.client;
            // The art reaches 2.5 past each edge, half the gap of 5, so the art of resting
            // neighbours meets.
            const MathRect rect = {c.x0 - 2.5f, c.y0 - 2.5f, c.x1 + 2.5f, c.y1 + 2.5f};
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(CELL_ART, path);
            FrameAddArt(cell.frameId, &rect, path, {64, 64}, {0, 0}, {64, 64}, 7, 0, 0, nullptr);
        }
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        // The cell does not mark itself as chosen. The mark comes from the picker as
        // CELL_MSG_SELECTED, which also clears it on the other cells.
        cell.context->SetAppearanceChoice(cell.kind, (int)cell.index);
        UiPlaySoundFile(SOUND_PICK);
        break;
    case FRAME_MSG_MOUSE_OVER:
        // A selected cell must stay raised when the mouse leaves it; without this test CellRaise
        // would lower it.
        if (cell.selected) break;
        cell.hovered = (uintptr_t)data != 0;
        CellRaise(cell, cell.hovered);
        break;
    case CELL_MSG_SELECTED:
        cell.selected = (uintptr_t)data != 0;
        CellRaise(cell, cell.selected || cell.hovered);
        return 0;
    case CELL_MSG_FADE: CellFadeStart(cell, *(const CellFade*)data); return 0;
    case FRAME_MSG_UPDATE: CellUpdate(cell, ((const float*)data)[0]); break;
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code == FADE_TIMER) CellFadeStep(cell, ((const FrameMsgTimer*)data)->elapsed);
        break;
    }
    return FrameDefProc(hdr, data, result);
}

// --- Skins ---

unsigned CrPickBackgroundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const float padding[4] = {13, 13, 11, 10};
    return CrBorderSkin(hdr, data, result, padding, BACKGROUND_ART, 128, 0);
}

// --- Picker ---

struct CrAppearancePick {
    // Another appearance kind has changed, so the cells' words must be sent again one by one; kept
    // until the picker is active.
    bool refillNeeded;
    unsigned kind;
    CrContext* context;
    FrameId frameId;
    bool active;
    // Sex or profession has changed, so the words must be sent again; UpdateCells does that for
    // all used cells at once.
    bool wordsStale;
    // The creation state as last reported. It starts as the appearance step, so Activate works
    // before any state message has come.
    unsigned step;
    // How many cells the current fill has served, which is also the index of the next one.
    unsigned fillCount;
    uint32_t framing;
};

FrameId Cell(const CrAppearancePick& pick, unsigned i) {
    return FrameGetChild(pick.frameId, CHILD_FIRST_CELL + i);
}
// Capped at the cells that exist, so loops over the result do not ask for a child beyond the grid.
unsigned Count(const CrAppearancePick& pick) {
    unsigned n = ChoiceCount(*pick.context, pick.kind);
    return n < CELLS ? n : CELLS;
}
// A stored value the choices do not list counts as the nearest choice.
unsigned CurrentIndex(const CrAppearancePick& pick, unsigned n) {
    const CrContext& c = *pick.context;
    unsigned value = c.GetAppearanceValue(pick.kind);
    unsigned index = CrAppearanceValueToIndex(pick.kind, value, c.GetChapterIndex(), c.GetSex(), c.GetProfession());
    // With 8 choices an index of 20 becomes 7. With none the index is returned as it is, so
    // callers must not use it when n is 0.
    return n && index >= n ? n - 1 : index;
}

void PlaceSelection(const CrAppearancePick& pick) {
    FrameId selection = FrameGetChild(pick.frameId, CHILD_SELECTION);
    unsigned n = Count(pick);
    // A layout can come before the selection child exists, and with no choices there is no cell to
    // surround.
    if (!selection || !n) return;
    Vec2 size;
    FrameGetRect(pick.frameId, nullptr, &size, nullptr, nullptr);
    Vec2 at = CellPosition(CurrentIndex(pick, n), size.y);
    FrameSetRect(selection, {at.x - SELECTION_X, at.y - SELECTION_Y}, {SELECTION_SIZE, SELECTION_SIZE});
}

void HideCellsFrom(const CrAppearancePick& pick, unsigned n) {
    for (unsigned i = n; i < CELLS; ++i)
        FrameShow(Cell(pick, i), 0);
}

// Enough when just this picker's own kind changed, since the figures stay the same. Each used cell
// is told its flag, so the previous index need not be remembered.
void UpdateSelection(const CrAppearancePick& pick) {
    unsigned n = Count(pick);
    unsigned index = CurrentIndex(pick, n);
    for (unsigned i = 0; i < n; ++i)
        FrameSendMsg(Cell(pick, i), CELL_MSG_SELECTED, (void*)(uintptr_t)(i == index), nullptr);
    PlaceSelection(pick);
    HideCellsFrom(pick, n);
}

// Resends words and flags together, because a new sex or profession can change the choices, their
// number and the current index.
void UpdateCells(CrAppearancePick& pick) {
    pick.wordsStale = false;
    unsigned n = Count(pick);
    unsigned index = CurrentIndex(pick, n);
    for (unsigned i = 0; i < n; ++i) {
        FrameId cell = Cell(pick, i);
        FrameSendMsg(cell, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)CellWord(*pick.context, pick.kind, i),
                     nullptr);
        FrameSendMsg(cell, CELL_MSG_SELECTED, (void*)(uintptr_t)(i == index), nullptr);
    }
    PlaceSelection(pick);
    HideCellsFrom(pick, n);
}

// One cell a tick, so a picker never builds all its figures in one frame.
void FillNextCell(CrAppearancePick& pick) {
    // Ends the chain: a tick is also set after the last cell, and it stops here. With 16 choices
    // the first cell is served at once and the last 15 ticks later, after about 0.47 seconds.
    if (pick.fillCount >= Count(pick)) return;
    FrameSetTimer(pick.frameId, FILL_TIMER, FILL_SECONDS);
    FrameSendMsg(Cell(pick, pick.fillCount), GM_DOLL_MSG_SET_APPEARANCE,
                 (void*)(uintptr_t)CellWord(*pick.context, pick.kind, pick.fillCount), nullptr);
    ++pick.fillCount;
}

void RestartFill(CrAppearancePick& pick) {
    pick.refillNeeded = false;
    // Drops a tick still pending from an earlier fill, so one chain runs and the count starts
    // cleanly from 0.
    FrameKillTimer(pick.frameId, FILL_TIMER);
    pick.fillCount = 0;
    FillNextCell(pick);
}

void Activate(CrAppearancePick& pick, bool active) {
    pick.active = active;
    // Outside the appearance step the flag is just remembered; CR_MSG_STATE_CHANGED calls Activate
    // again with it when the step is reached.
    if (pick.step != CREATE_STATE_APPEARANCE) return;
    unsigned n = Count(pick);
    FrameId background = FrameGetChild(pick.frameId, CHILD_BACKGROUND);
    FrameId selection = FrameGetChild(pick.frameId, CHILD_SELECTION);
    if (!background || !selection) return;
    for (unsigned i = 0; i < n; ++i) {
        FrameId cell = Cell(pick, i);
        // These are the ends of the full fade. A cell caught halfway starts from its present
        // opacity, as CellFadeStart works out.
        CellFade fade = {active ? 0.f : 1.f, active ? 1.f : 0.f, FADE_SECONDS};
        FrameSendMsg(cell, CELL_MSG_FADE, &fade, nullptr);
        if (!active) continue;
        FrameShow(cell, 1);
        // Drawn separately for each cell, so the figures do not all receive the same value.
        float start = RandFloatRange(0, 2);
        FrameSendMsg(cell, GM_DOLL_MSG_PAUSE, &start, nullptr);
    }
    HideCellsFrom(pick, n);
    if (!active) {
        FadeOpacity(background, 1, BACKGROUND_FAINT, FADE_SECONDS);
        FadeOpacity(selection, 1, 0, FADE_SECONDS);
        return;
    }
    // Changes that came while the picker was inactive are made up for here, before it fades in.
    if (pick.wordsStale) UpdateCells(pick);
    if (pick.refillNeeded) RestartFill(pick);
    FadeOpacity(background, BACKGROUND_FAINT, 1, FADE_SECONDS);
    FadeOpacity(selection, 0, 1, FADE_SECONDS);
    // The arrow keys are registered on this frame, so it takes the focus when it becomes active.
    FrameSetFocus(pick.frameId);
}

// Arrow keys walk the grid and wrap at its edges.
void MoveSelection(CrAppearancePick& pick, unsigned action) {
    int n = (int)Count(pick);
    if (!n || !pick.active) return;
    int c = (int)CurrentIndex(pick, (unsigned)n);
    int moved = c;
    switch (action) {
    // From the last row it wraps to the top of the same column. With 10 choices, 5 goes to 9, but
    // 6 would reach 10 and goes to 2.
    case KEY_DOWN: moved = c + 4 >= n ? c % 4 : c + 4; break;
    case KEY_LEFT: moved = c - 1 < 0 ? n - 1 : c - 1; break;
    case KEY_RIGHT: moved = c + 1 >= n ? 0 : c + 1; break;
    case KEY_UP:
        moved = c - 4;
        if (moved < 0) {
            // Wraps into the last row, counted as if it were full, then goes up a row if that
            // place is empty. With 10 choices, 1 gives -3 + 12 = 9; 2 gives 10, which is empty,
            // and so 6.
            moved += (n + 3) & ~3;
            if (moved >= n) moved -= 4;
        }
        break;
    default: return;
    }
    ASSERT_TEXT(moved >= 0 && moved < n, "newValue >= 0 && newValue < (signed)valueCount");
    pick.context->SetAppearanceChoice(pick.kind, moved);
}

void CreatePicker(const FrameMsgHdr* hdr, const PickParam& param) {
    ASSERT_TEXT(!*hdr->param, "!obj");
    CrAppearancePick* pick = new (ALLOC(sizeof(CrAppearancePick))) CrAppearancePick{
        false, param.kind, param.context, hdr->frameId, false, false, CREATE_STATE_APPEARANCE, 0, param.framing};
    *hdr->param = pick;
    // The state is already stored at this point, so messages arriving while the children are
    // created find it.
    FrameId frameId = hdr->frameId;
    FrameId label =
        FrameCreate(frameId, 0, CHILD_LABEL, CtlTextProc, (uintptr_t)TextEncodeId(LABEL_TEXT[param.kind]), u"Label");
    FrameSetTextStyle(label, 8);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
    CtlSendValue89(label, 16);
    FrameAddClass(label, CrPickLabelProc, 0);
    for (unsigned i = 0; i < CELLS; ++i) {
        // Lives for one pass of the loop; the cell copies the fields while FrameCreate handles its
        // creation.
        const CellParam cellParam = {param.context, param.kind, i};
        char16_t name[16];
        StrPrintf(name, 16, u"Face%d", i + 1);
        FrameId cell = FrameCreate(frameId, 0x18200, CHILD_FIRST_CELL + i, CrPickCellProc, (uintptr_t)&cellParam, name);
        FrameSetLayer(cell, 1);
        const uint32_t framingWord[2] = {param.framing, 1};
        FrameSendMsg(cell, GM_DOLL_MSG_VIEW_MODE, (void*)framingWord, nullptr);
        FrameSendMsg(cell, GM_DOLL_MSG_PART_MASK, (void*)(uintptr_t)CELL_PART_MASK, nullptr);
        const uint32_t framing[3] = {0, 0, param.framing};
        FrameSendMsg(cell, GM_DOLL_MSG_INPUT, (void*)framing, nullptr);
        FrameShow(cell, 0);
        FrameInvalidateRect(cell);
    }
    FrameId background = FrameCreate(frameId, 0, CHILD_BACKGROUND, CrPickBackgroundProc, 0, u"Background");
    // The layers run from the background at 0 through resting cells at 1 and raised ones at 2 to
    // the selection at 4.
    FrameSetLayer(background, 0);
    FrameSetOpacity(background, BACKGROUND_FAINT);
    FrameId selection = FrameCreate(frameId, 0, CHILD_SELECTION, UiCtlAnimSelectionProc, 0, u"Selection");
    FrameSetOpacity(selection, 0);
    FrameSetLayer(selection, 4);
    for (unsigned msgId : {(unsigned)CR_MSG_SEX_CHANGED, (unsigned)CR_MSG_APPEARANCE_CHANGED,
                           (unsigned)CR_MSG_PROFESSION_CHANGED, (unsigned)CR_MSG_STATE_CHANGED})
        FrameRegisterMsg(frameId, msgId);
    FrameSetForm(frameId, u"CharCreate-AppearancePick");
    // A provisional mark; UpdateSelection or UpdateCells later puts it on the cell of the actual
    // choice.
    FrameSendMsg(Cell(*pick, 0), CELL_MSG_SELECTED, (void*)1, nullptr);
    for (unsigned key = KEY_DOWN; key <= KEY_UP; ++key)
        FrameRegisterKey(frameId, key, KEY_FLAGS);
}

} // namespace

unsigned CrBorderSkin(const FrameMsgHdr* hdr, void* data, void* result, const float (&padding)[4], uint32_t art,
                      unsigned artSide, unsigned layer) {
    switch (hdr->msgId) {
    // The parameter is a reference to an array of four, so sizeof gives all 16 bytes; as a plain
    // pointer it would give the pointer's size.
    case FRAME_MSG_GET_PADDING: MemCopy(result, padding, sizeof padding); return 0;
    case FRAME_MSG_HIT_TEST_FRAME: return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) break;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(art, path);
        FrameAddArtBorder(hdr->frameId, &build.client, path, {artSide, artSide}, 7, 0, layer, nullptr);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned CrPickLabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Returns without passing the request on, so the text control underneath does not add padding
    // of its own.
    case FRAME_MSG_GET_PADDING: return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) break;
        const MathRect& c = build.client;
        // Moves the art up by 8 and widens it by 5 to the left of the text.
        const MathRect rect = {c.x0 - 5, c.y0 + 8, c.x1, c.y1 + 8};
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(LABEL_ART, path);
        FrameAddArt(hdr->frameId, &rect, path, {256, 64}, {0, 0}, {256, 64}, 7, 0, 0, nullptr);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned CrAppearancePickProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: CreatePicker(hdr, **(const PickParam* const*)data); return FrameDefProc(hdr, data, result);
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        return FrameDefProc(hdr, data, result);
    }
    if (!hdr->param || !*hdr->param) return FrameDefProc(hdr, data, result);
    CrAppearancePick& pick = *(CrAppearancePick*)*hdr->param;
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
        if (pick.active) MoveSelection(pick, ((const FrameMsgKey*)data)->key);
        break;
    case FRAME_MSG_LAYOUT: PlaceSelection(pick); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        unsigned n = ChoiceCount(*pick.context, pick.kind);
        measure.size[0] = PICKER_WIDTH;
        // Rounds up to whole rows: 5 choices take 2 rows and a height of 173, 16 take 4 rows and
        // 319.
        measure.size[1] = (float)((n + COLUMNS - 1) / COLUMNS) * CELL_PITCH + PICKER_MARGIN;
        // The background's rectangle is set nowhere else, so it follows the picker's size through
        // this message.
        FrameSetRect(FrameGetChild(pick.frameId, CHILD_BACKGROUND), {0, 0}, {measure.size[0], measure.size[1]});
        return 0;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code == FILL_TIMER) FillNextCell(pick);
        break;
    case CR_PICK_MSG_ACTIVATE: Activate(pick, (uintptr_t)data != 0); return 0;
    case CR_MSG_APPEARANCE_CHANGED: {
        unsigned kind = (unsigned)(uintptr_t)data;
        if (kind == pick.kind) {
            UpdateSelection(pick);
        } else if (kind != CHAR_APPEARANCE_HEIGHT && kind != CHAR_APPEARANCE_PROFESSION) {
            // Other kinds show in every figure, so all the words are out of date. Height is left
            // out because CellWord overrides it, and profession because it has its own message
            // below.
            pick.refillNeeded = true;
            if (pick.active) RestartFill(pick);
        }
        return 0;
    }
    case CR_MSG_SEX_CHANGED:
    case CR_MSG_PROFESSION_CHANGED:
        // Set even when the picker is active, as UpdateCells clears it; an inactive picker keeps
        // it for Activate.
        pick.wordsStale = true;
        FrameUpdateRect(pick.frameId);
        if (pick.active) UpdateCells(pick);
        return 0;
    case CR_MSG_STATE_CHANGED:
        pick.step = pick.context->GetState();
        if (pick.step == CREATE_STATE_APPEARANCE) {
            // Must follow the store to pick.step, which Activate tests. Passing the remembered
            // flag replays an activation that came during another step.
            Activate(pick, pick.active);
            UpdateSelection(pick);
            unsigned n = Count(pick);
            for (unsigned i = 0; i < n; ++i)
                FrameInvalidateRect(Cell(pick, i));
        }
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

FrameId CrAppearancePickCreate(FrameId group, unsigned code, CrContext* context, unsigned kind, uint32_t framing,
                               const char16_t* name) {
    // A local is enough, since the picker copies the fields while FrameCreate is handling its
    // creation.
    const PickParam param = {context, kind, framing};
    return FrameCreate(group, 0x100, code, CrAppearancePickProc, (uintptr_t)&param, name);
}
