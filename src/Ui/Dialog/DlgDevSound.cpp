/*
 * Shows sliders for the 3-D sound parameters and for a list of sound types. The values live in
 * static arrays, so they outlast the dialog and fill the sliders when it is opened again. OnCreate
 * makes the children under fixed codes, three to a slider row, then registers their layout. A
 * slider notification goes to OnSlider, which works out the row from the child code, stores the
 * value and rewrites the text beside it; for a tuning row it also passes all four parameters to
 * the sound engine.
 */
#include <cstdarg>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Sound/Snd.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/Dlg.h"

namespace {

// The tuning rows: fall-off and the three distances, each a name (child n), a slider (n + 1) and its value (n + 2).
enum : unsigned {
    ROW_FALL_OFF,
    ROW_MIN_DIST,
    ROW_MAX_DIST,
    ROW_DEF_DIST,
    TUNING_ROWS,
};
// format has to suit what WriteTuningLabel passes: a double for the fall-off row, an int for the
// others.
struct TuningRow {
    const char16_t* name;
    int min, max;
    const char16_t* format;
};
const TuningRow TUNING[TUNING_ROWS] = {
    {u"FallOff", 0, 300, u"%.2f"},
    {u"MinDist", 0, 100, u"%u%%"},
    {u"MaxDist", 1, 1000, u"%u%%"},
    {u"DefDist", 1, 500, u"%u'"},
};
// Fall-off × 100, the distances in percent of the default distance, which is in feet.
int s_tuning[TUNING_ROWS] = {150, 30, 400, 40};

// The four tuning rows use codes 0 to 11, so the two derived texts follow at 12 and 13 and the
// sound types start at 14, ending at 82.
constexpr unsigned CHILD_DEF_MIN = 12;
constexpr unsigned CHILD_DEF_MAX = 13;
constexpr unsigned CHILD_TYPE_FIRST = 14;
constexpr unsigned SOUND_TYPE_ROWS = 23;
const char16_t* const SOUND_TYPES[SOUND_TYPE_ROWS] = {
    u"default", u"fires",  u"watfall", u"shrine",  u"skillb",  u"skills",  u"skillw", u"axehit",
    u"hamhit",  u"swohit", u"arrhit",  u"maghit",  u"woosh",   u"plyvoc",  u"monvoc", u"ambloop",
    u"ambone",  u"feet",   u"chamhit", u"caxehit", u"cmaghit", u"carrhit", u"speech",
};
int s_soundTypes[SOUND_TYPE_ROWS];
constexpr int SOUND_TYPE_MIN = -4000;

constexpr unsigned ROW_CHILDREN = 3;
constexpr float FEET_TO_INCHES = 12;
constexpr int ROW_HEIGHT = 20, NAME_WIDTH = 80, SLIDER_WIDTH = 200, VALUE_WIDTH = 80, GAP = 4;
// 4 + 2 + 23 = 29 rows. At three controls each that is room for 87, of which 83 are used, as the
// derived rows hold one control.
constexpr unsigned FORM_ROWS = TUNING_ROWS + 2 + SOUND_TYPE_ROWS;

unsigned s_instance;
constexpr TextStringId TEXT_LITERAL = 8; // shows its text parameter

void SetText(FrameId frameId, unsigned code, const char16_t* format, ...) {
    char16_t text[64];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, 64, format, args);
    va_end(args);
    CtlTextSetText(FrameGetChild(frameId, code), text);
}

void WriteTuningLabel(FrameId frameId, unsigned row) {
    unsigned value = ROW_CHILDREN * row + 2;
    if (row == ROW_FALL_OFF) {
        SetText(frameId, value, TUNING[row].format, s_tuning[row] / 100.0);
        return;
    }
    SetText(frameId, value, TUNING[row].format, s_tuning[row]);
    // The derived texts depend on all three distances, so a change to one of them rewrites both.
    // With the initial values, 40 feet at 30% gives 12.00' and at 400% gives 160.00'.
    float distance = (float)s_tuning[ROW_DEF_DIST];
    SetText(frameId, CHILD_DEF_MIN, u"DefMinDist: %.2f'", distance * s_tuning[ROW_MIN_DIST] / 100.0);
    SetText(frameId, CHILD_DEF_MAX, u"DefMaxDist: %.2f'", s_tuning[ROW_MAX_DIST] * distance / 100.0);
}

FrameId Slider(FrameId frameId, unsigned code, int min, int max, int value) {
    const CtlSliderRange range = {min, max};
    FrameId slider = FrameCreate(frameId, 0, code, UiCtlSliderProc, (uintptr_t)&range, nullptr);
    // Sent after creation, when the range has been given. A negative value such as -4000 passes
    // through unsigned with its bits intact.
    CtlSendValue85(slider, (unsigned)value);
    return slider;
}

FrameId Text(FrameId frameId, unsigned code, const char16_t* text) {
    FrameId child = FrameCreate(frameId, 0, code, CtlTextProc, 0, nullptr);
    if (text) CtlTextSetText(child, text);
    return child;
}

// One row per slider (its name, the slider, its value) and a row per derived text, from the top.
void RegisterForm(FrameId frameId) {
    FrameFormControl controls[FORM_ROWS * ROW_CHILDREN] = {};
    unsigned count = 0, row = 0;
    // Adds one row of controls with consecutive child codes. Three children sit at x 0, 84 and
    // 288; a single child gets the name and slider widths together, 280. Rows are 24 apart, so row
    // 2 starts at 48.
    auto addRow = [&](unsigned first, unsigned children) {
        int x = 0;
        const int widths[ROW_CHILDREN] = {NAME_WIDTH, SLIDER_WIDTH, VALUE_WIDTH};
        for (unsigned i = 0; i < children; ++i) {
            unsigned width = children == 1 ? NAME_WIDTH + SLIDER_WIDTH : (unsigned)widths[i];
            controls[count++] = {first + i, x,          (int)row * (ROW_HEIGHT + GAP),
                                 width,     ROW_HEIGHT, FORM_CTL_LEFT | FORM_CTL_TOP | FORM_CTL_BY_CODE,
                                 0,         0};
            x += (int)width + GAP;
        }
        ++row;
    };
    for (unsigned r = 0; r < TUNING_ROWS; ++r)
        addRow(ROW_CHILDREN * r, ROW_CHILDREN);
    addRow(CHILD_DEF_MIN, 1);
    addRow(CHILD_DEF_MAX, 1);
    for (unsigned r = 0; r < SOUND_TYPE_ROWS; ++r)
        addRow(CHILD_TYPE_FIRST + ROW_CHILDREN * r, ROW_CHILDREN);
    FrameRegisterForm(frameId, u"GmView-DlgDevSound", NAME_WIDTH + SLIDER_WIDTH + VALUE_WIDTH + 2 * GAP,
                      row * (ROW_HEIGHT + GAP), count, controls);
}

void OnCreate(FrameId frameId) {
    // The values are static, so a second dialog would edit the same ones without its sliders
    // following; more than one at a time is fatal.
    if (s_instance++) FATAL("!s_instance++");
    for (unsigned r = 0; r < TUNING_ROWS; ++r) {
        Text(frameId, ROW_CHILDREN * r, TUNING[r].name);
        Slider(frameId, ROW_CHILDREN * r + 1, TUNING[r].min, TUNING[r].max, s_tuning[r]);
        Text(frameId, ROW_CHILDREN * r + 2, nullptr);
    }
    Text(frameId, CHILD_DEF_MIN, nullptr);
    Text(frameId, CHILD_DEF_MAX, nullptr);
    // Runs after codes 12 and 13 exist, because the distance rows write to those texts as well as
    // their own.
    for (unsigned r = 0; r < TUNING_ROWS; ++r)
        WriteTuningLabel(frameId, r);
    for (unsigned r = 0; r < SOUND_TYPE_ROWS; ++r) {
        unsigned first = CHILD_TYPE_FIRST + ROW_CHILDREN * r;
        Text(frameId, first, SOUND_TYPES[r]);
        Slider(frameId, first + 1, SOUND_TYPE_MIN, 0, s_soundTypes[r]);
        Text(frameId, first + 2, nullptr);
        SetText(frameId, first + 2, u"%d", s_soundTypes[r]);
    }
    FrameSetTitle(frameId, TextEncode(TEXT_LITERAL, 7u, u"DlgDevSound", 0u));
    RegisterForm(frameId);
}

void OnSlider(FrameId frameId, unsigned code, int value) {
    if (code >= CHILD_TYPE_FIRST) {
        unsigned row = (code - CHILD_TYPE_FIRST) / ROW_CHILDREN;
        // Only the middle child of a row is a slider. Code 18 gives 4, remainder 1, so row 1, and
        // its value text is code 19.
        if ((code - CHILD_TYPE_FIRST) % ROW_CHILDREN != 1 || row >= SOUND_TYPE_ROWS) return;
        s_soundTypes[row] = value;
        SetText(frameId, code + 1, u"%d", value);
        return;
    }
    // The row test is needed besides the remainder: code 13, a derived text, also leaves 1 but
    // gives row 4, which is past the table.
    if (code % ROW_CHILDREN != 1 || code / ROW_CHILDREN >= TUNING_ROWS) return;
    unsigned row = code / ROW_CHILDREN;
    s_tuning[row] = value;
    WriteTuningLabel(frameId, row);
    // Percentages become factors and feet become inches: the initial values go out as 1.5, 0.3,
    // 4.0 and 480.
    SndSet3dParameters(s_tuning[ROW_FALL_OFF] / 100.0f, s_tuning[ROW_MIN_DIST] / 100.0f,
                       s_tuning[ROW_MAX_DIST] / 100.0f, s_tuning[ROW_DEF_DIST] * FEET_TO_INCHES);
}

} // namespace

unsigned DlgDevSoundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= FRAME_STYLE_TOPLEVEL;
        *create.baseProc = UiCtlTipProc;
        *create.baseFlags = UI_CTL_TIP_CLOSE;
        break;
    }
    case FRAME_MSG_CREATE: OnCreate(hdr->frameId); break;
    case FRAME_MSG_DESTROY:
        if (--s_instance) FATAL("!--s_instance");
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The slider's value travels in the data pointer itself; the cast back to int restores
        // negative values.
        if (notify.notifyId == CTL_SLIDER_NOTIFY_CHANGED)
            OnSlider(hdr->frameId, notify.childCode, (int)(intptr_t)notify.data);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}
