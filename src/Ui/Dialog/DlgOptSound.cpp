/*
 * Builds a sound options page and ties its controls to the sound engine and the stored
 * preferences. SoundPage creates its children under fixed codes, Load fills them, and
 * OnChildNotify sends a player's change to the engine first and then to the matching preference.
 * The codes carry meaning beyond identity: volume handling and layout both tell labels from
 * sliders by whether the code is odd or even. The add-on status is a separate small frame with its
 * own proc, which the page creates and places.
 */
#include <initializer_list>
#include <iterator>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Sound/Snd.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/DlgLocal.h"
#include "Ui/Game/Controls/UiTip.h"

using namespace IDlg;

namespace {

// Codes 3 to 12 are left out because the label and slider pairs of TYPE_VOLUMES take them. A sixth
// row there would need 13 and 14, which belong to the focus check box and the first quality text,
// so the later codes would have to move up by two first.
enum : unsigned {
    CHILD_HEADER = 0,
    CHILD_MASTER_LABEL = 1,
    CHILD_MASTER = 2,
    CHILD_GLOBAL_FOCUS = 13,
    CHILD_QUALITY_TEXT_1 = 14,
    CHILD_QUALITY_TEXT_2 = 15,
    CHILD_QUALITY_LABEL = 16,
    CHILD_QUALITY = 17,
    CHILD_OPTIMIZE_STEREO = 18,
    CHILD_OUTPUT = 19,
    CHILD_OPENAL = 20,
    CHILD_RESTORE = 21,
    CHILD_ADD_ON = 22,
};
constexpr unsigned CONTROL_STYLE = 0x300;
constexpr unsigned CHECK_BOX_STYLE = CTL_BTN_STYLE_CHECKBOX | CONTROL_STYLE;
constexpr unsigned RESTORE_STYLE = 0x440300;
constexpr int VOLUME_MAX = 100;
constexpr int QUALITY_MAX = 4;

// The five type sliders after the master's pair (label 1, slider 2): label 2k + 3, slider 2k + 4.
struct TypeVolume {
    // The number the sound engine takes for this type, which is not the row's position in the
    // table.
    unsigned type;
    unsigned pref;
    TextStringId label;
};
constexpr TypeVolume TYPE_VOLUMES[] = {
    {3, PREF_VALUE_VOL_MUSIC, 1413},   {0, PREF_VALUE_VOL_BACKGROUND, 1411}, {1, PREF_VALUE_VOL_EFFECT, 1412},
    {4, PREF_VALUE_VOL_DIALOG, 38705}, {2, PREF_VALUE_VOL_UI, 38706},
};
constexpr unsigned TYPE_SLIDER_FIRST = 4;
// Rows 0 to 4 give sliders 4, 6, 8, 10 and 12; one less is the row's label.
unsigned TypeSlider(unsigned k) {
    return TYPE_SLIDER_FIRST + 2 * k;
}

constexpr TextStringId TEXT_OUTPUT = 83470;
constexpr TextStringId TEXT_OUTPUT_OTHER = 83471;
constexpr TextStringId TEXT_OUTPUT_KINDS[] = {83472, 83473, 83474, 83475}; // kinds 1 to 4

// The add-on status: art of four 64 x 64 images, the image and tip of each status 1-3.
constexpr uint32_t ART_ADD_ON_STATUS = 0x1BF7A;
struct AddOnLook {
    unsigned image;
    TextStringId tip;
};
// Indexed by status minus 1, so status 2 takes the second row: image 3 with tip 482.
constexpr AddOnLook ADD_ON_LOOKS[] = {{1, 481}, {3, 482}, {0, 483}};
constexpr unsigned ADD_ON_IMAGE_STYLE = 0x280;
constexpr unsigned ADD_ON_MOUSE_FLAGS = 16;
constexpr uint32_t TEXTURE_OP = 7, TEXTURE_OP_FLAGS = 402;

unsigned AddOnStatusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        unsigned status = SndGetMusicAddOnState();
        // Outside 1 to 3 there is no icon, and status - 1 never indexes past the table; for 0 it
        // would wrap round to a huge unsigned value.
        if (status < 1 || status > 3) break;
        const AddOnLook& look = ADD_ON_LOOKS[status - 1];
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_ADD_ON_STATUS, path);
        // A 128 x 128 sheet cut into 64 x 64 cells gives two rows of two, the four images asked
        // for.
        HFrameImageList list =
            FrameImageListCreateFromArt(GR_FORMAT_DXT3, TEXTURE_OP, TEXTURE_OP_FLAGS, {64, 64}, {128, 128}, path, 4);
        const CtlImageListImage image = {list, look.image};
        FrameId icon = FrameCreate(frameId, ADD_ON_IMAGE_STYLE, 0, CtlImageListProc, (uintptr_t)&image, nullptr);
        HandleClose(list);
        FrameSetMouseFlags(icon, ADD_ON_MOUSE_FLAGS, 0);
        const CodedString* tip = TextEncodeId(look.tip);
        UiTipSetText(icon, 0, tip);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The icon is missing when the state was out of range at creation; the frame then measures
        // 0 by 0.
        FrameId icon = FrameGetChild(frameId, 0);
        Vec2 size = icon ? FrameGetPreferredSize(icon) : Vec2{0, 0};
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Holds no settings of its own. They live in the engine, the preferences and the child controls,
// which are looked up by code whenever they are needed.
struct SoundPage : CtlInstance {
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void Text(unsigned code, const CodedString* text) {
        FrameCreate(m_frameId, CONTROL_STYLE, code, CtlTextProc, (uintptr_t)text, nullptr);
    }
    // Sets only the range, starting at 0: volumes count in hundredths and quality has five
    // positions, 0 to 4. Load supplies the value.
    void Slider(unsigned code, int max) {
        FrameId slider = FrameCreate(m_frameId, CONTROL_STYLE, code, UiCtlSliderProc, 0, nullptr);
        const CtlSliderRange range = {0, max};
        FrameSendMsg(slider, CTL_SLIDER_MSG_SET_RANGE, (void*)&range, nullptr);
    }
    void CheckBox(unsigned code, TextStringId label) {
        FrameCreate(m_frameId, CHECK_BOX_STYLE, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(label), nullptr);
    }

    void OnCreate(uintptr_t) {
        Text(CHILD_HEADER, TextEncodeId(1410));
        FrameSetTextStyle(Child(CHILD_HEADER), TEXT_STYLE_HEADER);
        Text(CHILD_MASTER_LABEL, TextEncodeId(78870));
        Slider(CHILD_MASTER, VOLUME_MAX);
        for (unsigned k = 0; k < std::size(TYPE_VOLUMES); ++k) {
            Text(TypeSlider(k) - 1, TextEncodeId(TYPE_VOLUMES[k].label));
            Slider(TypeSlider(k), VOLUME_MAX);
        }
        CheckBox(CHILD_GLOBAL_FOCUS, 50543);
        Text(CHILD_QUALITY_TEXT_1, TextEncodeId(1414));
        Text(CHILD_QUALITY_TEXT_2, TextEncodeId(50541));
        Text(CHILD_QUALITY_LABEL, TextEncodeId(50542));
        Slider(CHILD_QUALITY, QUALITY_MAX);
        CheckBox(CHILD_OPENAL, 79620);
        CheckBox(CHILD_OPTIMIZE_STEREO, 83476);
        unsigned kind = SndGetOutputKind();
        // Kinds count from 1 and the table from 0, so kind 3 takes entry 2, text 83474. Zero or
        // anything above 4 gets the fallback name. Load does not refresh this line.
        TextStringId name = kind >= 1 && kind <= 4 ? TEXT_OUTPUT_KINDS[kind - 1] : TEXT_OUTPUT_OTHER;
        Text(CHILD_OUTPUT, TextEncode(TEXT_OUTPUT, 10u, TextEncodeId(name), 0u));
        FrameCreate(m_frameId, RESTORE_STYLE, CHILD_RESTORE, UiCtlBtnProc, (uintptr_t)TextEncodeId(22), nullptr);
        FrameId status = FrameCreate(m_frameId, 0, CHILD_ADD_ON, AddOnStatusProc, 0, u"DedezideStatus");
        FrameSetLayer(status, 1);
        // Must come last: it addresses the children by code, so they all have to exist.
        Load();
    }

    void Load() {
        // The master slider is read from its preference, while the type sliders below come from
        // the engine, whose fractions are scaled up: 0.5 shows as 50.
        CtlSendValue85(Child(CHILD_MASTER), PrefGetValue(PREF_VALUE_VOL_MASTER));
        for (unsigned k = 0; k < std::size(TYPE_VOLUMES); ++k)
            CtlSendValue85(Child(TypeSlider(k)), (unsigned)(SndGetVolume(TYPE_VOLUMES[k].type) * 100));
        // The box shows the opposite of the engine's flag: checked means global focus is off.
        // OnChildNotify inverts it again on the way back, so the two must change together.
        CtlSendValue85(Child(CHILD_GLOBAL_FOCUS), !SndGetGlobalFocus());
        CtlSendValue85(Child(CHILD_QUALITY), SndGetQuality());
        FrameEnable(Child(CHILD_OPENAL), !ParamGetFlag(PARAM_SME));
        CtlSendValue85(Child(CHILD_OPENAL), SndGetUseOpenAL());
        FrameEnable(Child(CHILD_OPTIMIZE_STEREO), 1);
        CtlSendValue85(Child(CHILD_OPTIMIZE_STEREO), SndGetOptimizeStereo());
    }

    // The engine is reset before anything is saved, because most preferences are then copied from
    // what its getters report. Saving first would keep the old settings.
    void Restore() {
        SndResetSettings();
        // Has to precede the PREF_FLAG_SOUND_SOFTWARE3D write below, which reads this choice back.
        SndSetUseOpenAL(!ParamGetFlag(PARAM_SME));
        PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, SndGetOptimizeStereo());
        PrefSetFlag(PREF_FLAG_SOUND_HARDWARE3D, SndGetHardwareEnable());
        PrefSetFlag(PREF_FLAG_SOUND_EAX, SndGetEaxEnabled());
        PrefSetFlag(PREF_FLAG_SOUND_SOFTWARE3D, SndGetUseOpenAL());
        PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, SndGetGlobalFocus());
        // Written before Load runs, since Load takes the master slider from this preference and
        // not from the engine.
        PrefSetValue(PREF_VALUE_VOL_MASTER, VOLUME_MAX);
        for (const TypeVolume& volume : TYPE_VOLUMES)
            PrefSetValue(volume.pref, (uint32_t)(SndGetVolume(volume.type) * 100));
        PrefSetValue(PREF_VALUE_SOUND_QUALITY, SndGetQuality());
        Load();
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        unsigned code = notify.childCode, value = (unsigned)(uintptr_t)notify.data;
        bool checked = notify.notifyId == CTL_BTN_NOTIFY_CHECKED;
        // checked is also false for unrelated notifications, so box is what tells a real
        // unchecking from them.
        bool box = checked || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED;
        bool slid = notify.notifyId == CTL_SLIDER_NOTIFY_CHANGED;
        if (code == CHILD_MASTER && slid) {
            SndSetMasterVolume(value / 100.0f);
            PrefSetValue(PREF_VALUE_VOL_MASTER, value);
        } else if (code >= TYPE_SLIDER_FIRST && code <= TypeSlider(std::size(TYPE_VOLUMES) - 1) && code % 2 == 0 &&
                   slid) {
            // Code 8 gives (8 - 4) / 2 = row 2, the effect volume. A slider value of 35 goes to
            // the engine as 0.35 and to the preference as 35.
            const TypeVolume& volume = TYPE_VOLUMES[(code - TYPE_SLIDER_FIRST) / 2];
            SndSetVolume(volume.type, value / 100.0f);
            PrefSetValue(volume.pref, value);
        } else if (code == CHILD_GLOBAL_FOCUS && box) {
            SndSetGlobalFocus(!checked);
            PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, !checked);
        } else if (code == CHILD_QUALITY && slid) {
            SndSetQuality((int)value);
            PrefSetValue(PREF_VALUE_SOUND_QUALITY, value);
        } else if (code == CHILD_OPTIMIZE_STEREO && box) {
            SndSetOptimizeStereo(checked);
            PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, checked);
        } else if (code == CHILD_OPENAL && box) {
            SndSetUseOpenAL(checked);
            PrefSetFlag(PREF_FLAG_SOUND_SOFTWARE3D, checked);
        } else if (code == CHILD_RESTORE && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            Restore();
        }
    }

    void BuildLayout(Ui::CLayout& layout) {
        using L = Ui::CLayout;
        float gap = FrameGetTextHeight(m_frameId) / 2;
        auto line = [&](unsigned code) { layout.AddFrame(code, L::PLACE_FILL, L::PLACE_NEAR, 1); };
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, 1);
        line(CHILD_HEADER);
        for (unsigned code = CHILD_MASTER_LABEL; code <= CHILD_GLOBAL_FOCUS; ++code) {
            // Odd codes here are the labels 1 to 11 and the focus check box 13, which get half a
            // text height of space above. Even codes are sliders and stay close under their
            // labels.
            if (code % 2) layout.AddSpace(gap, L::PLACE_NEAR, L::PLACE_NEAR);
            line(code);
        }
        for (unsigned code : {CHILD_QUALITY_TEXT_1, CHILD_QUALITY_TEXT_2, CHILD_QUALITY_LABEL, CHILD_QUALITY})
            line(code);
        // The order of the calls sets the order in the column, not the codes: OpenAL has code 20
        // but comes before 18 and 19.
        for (unsigned code : {CHILD_OPENAL, CHILD_OPTIMIZE_STEREO, CHILD_OUTPUT}) {
            layout.AddSpace(gap, L::PLACE_NEAR, L::PLACE_NEAR);
            line(code);
        }
        layout.AddFrame(CHILD_RESTORE, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        layout.AddFrame(CHILD_ADD_ON, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        layout.EndGroup();
    }
};

} // namespace

unsigned IDlg::DlgOptSoundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<SoundPage>(hdr, data, result);
}
