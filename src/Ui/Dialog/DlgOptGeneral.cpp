/*
 * Builds the general options page from tables: check boxes and sliders tied to preferences, lists
 * for the clock and the chat filter, and lists for text and audio language. OnCreate fills the
 * controls and asks for the name of each language in that language. The answers arrive in
 * OnTextDecoded, and the two language lists stay disabled until all of them are there. Choices
 * come back through OnChildNotify; a language change can be refused, and then the list returns to
 * what is in use and a message may appear. Layout runs again when a child below the header code
 * changes size or when the language changes.
 */
#include <algorithm>

#include "Chat/Chat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Lang/Lang.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/DlgLocal.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/UiBox.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiRoot.h"

using namespace IDlg;

namespace {

// The order matters: OnChildNotify takes size changes from codes below CHILD_HEADER as a reason
// for a new layout. The check boxes fill 5 to 28 and are written as plain numbers in the tables
// below.
enum : unsigned {
    CHILD_LANGUAGE_LABEL = 0,
    CHILD_AUDIO_LABEL = 1,
    CHILD_FILTER_LABEL = 2,
    CHILD_CLOCK_LABEL = 3,
    CHILD_CLOCK = 4,
    CHILD_FIRST_CHECK = 5,
    CHILD_KOREAN_RATINGS = 10,
    CHILD_FLOATER_LABEL = 29,
    CHILD_FOV_LABEL = 30,
    CHILD_ROTATE_LABEL = 31,
    CHILD_HEADER = 32,
    CHILD_LANGUAGE = 33,
    CHILD_AUDIO = 34,
    CHILD_FILTER = 35,
    CHILD_FLOATER = 36,
    CHILD_FOV = 37,
    CHILD_ROTATE = 38,
};

constexpr unsigned USE_TEXT = 0, USE_AUDIO = 1;
// The number of languages whose own name is asked for, numbered from 0 to LANGUAGE_CHOOSABLE_LAST.
constexpr unsigned NATIVE_NAMES = LANGUAGE_CHOOSABLE_LAST + 1;
constexpr unsigned AUDIO_MATCH_TEXT = 0xFFFF; // the audio item that follows the text language
constexpr unsigned LANGUAGE_WRAPPED = 7;      // its name is shown inside text 2573
constexpr unsigned LIST_LAST_ITEM = 2;        // the clock and filter lists show their third item for anything higher
constexpr int TERRITORY_KOREAN = 1;
constexpr int TERRITORY_RESERVED_A = 5, TERRITORY_RESERVED_B = 6;
constexpr float GAP = 3, LABEL_EXTRA = 10;

struct CheckBoxDef {
    unsigned code;
    const char16_t* name;
    TextStringId text;
    unsigned pref;
    // True when the tick means the opposite of the stored flag, so loading and storing both flip
    // it.
    bool inverted;
};
// Creates the boxes in this order, but their place on the page comes from CHECK_BOX_ORDER. The
// codes must stay unique, since OnChildNotify stops at the first match.
const CheckBoxDef CHECK_BOXES[] = {
    {5, u"CheckHideAccountName", 79621, PREF_FLAG_HIDE_ACCOUNT_NAME, false},
    {6, u"CheckCompassLock", 78871, PREF_FLAG_COMPASS_LOCK, false},
    {7, u"CheckMouseDisableAction", 1392, PREF_FLAG_MOUSE_ACTION, true},
    {8, u"CheckMouseDisableWalk", 1393, PREF_FLAG_MOUSE_WALK, true},
    {9, u"CheckMouseInvertVertical", 1394, PREF_FLAG_MOUSE_INVERT_VERTICAL, false},
    {CHILD_KOREAN_RATINGS, u"CheckShowKoreanRatings", 73953, PREF_FLAG_SHOW_KOREAN_RATINGS, false},
    {11, u"CheckSkillDescriptionUseConciseText", 76863, PREF_FLAG_SKILL_DESCRIPTION_CONCISE, false},
    {12, u"CheckIgnoreNonFriendWhispers", 100269, PREF_FLAG_IGNORE_NON_FRIEND_WHISPERS, false},
    {13, u"CheckChatTimestamps", 100271, PREF_FLAG_CHAT_TIMESTAMPS, false},
    {14, u"CheckSkillEffectDisableTip", 55297, PREF_FLAG_SKILL_EFFECT_DISABLE_TIP, false},
    {15, u"CheckSkillHotkeyDisableTip", 55110, PREF_FLAG_SKILL_HOTKEY_DISABLE_TIP, false},
    {16, u"CheckInventoryCollapseBags", 100286, PREF_FLAG_INVENTORY_COLLAPSE_BAGS, false},
    {17, u"CheckInventoryShowRarity", 100287, PREF_FLAG_INVENTORY_SHOW_RARITY, false},
    {18, u"CheckNameplatesShowOther", 1476, PREF_FLAG_NAMEPLATES_SHOW_OTHER, false},
    {19, u"CheckNameplatesShowTargets", 1478, PREF_FLAG_NAMEPLATES_SHOW_TARGETS, false},
    {20, u"CheckTargetEnableAutoForCombat", 73529, PREF_FLAG_TARGET_AUTO_COMBAT, false},
    {21, u"CheckTargetEnableAutoForNonCombat", 73530, PREF_FLAG_TARGET_AUTO_NON_COMBAT, false},
    {22, u"CheckTargetHighlight", 1405, PREF_FLAG_TARGET_HIGHLIGHT, false},
    {23, u"CheckTargetTagDistanceFadeEnable", 78225, PREF_FLAG_TARGET_TAG_DISTANCE_FADE_DISABLE, true},
    {24, u"CheckWalkDoubleTap", 1415, PREF_FLAG_WALK_DOUBLE_TAP, false},
    {25, u"CheckWindowDisableClose", 55111, PREF_FLAG_WINDOW_DISABLE_CLOSE, false},
    {26, u"CheckFloaterSkillShowText", 56289, PREF_FLAG_FLOATER_SKILL_SHOW_TEXT, false},
    {27, u"CheckDialogPinning", 79622, PREF_FLAG_DIALOG_PINNING, false},
    {28, u"CheckStartMenuDragging", 79623, PREF_FLAG_START_MENU_DRAGGING, false},
};
// The order from top to bottom. A new box needs its code here as well as in CHECK_BOXES, or it is
// created without being given a place in the layout.
constexpr unsigned CHECK_BOX_ORDER[] = {5,  6,  8,  9,  24, 7,  22, 25, 15, 14, 26, 20,
                                        21, 23, 11, 12, 13, 16, 17, 18, 19, 10, 27, 28};

// One slider with its label. The raw position between min and max is what the preference stores.
struct SliderDef {
    unsigned label, slider;
    const char16_t* labelName;
    const char16_t* sliderName;
    TextStringId text;
    int min, max;
    unsigned pref;
};
const SliderDef SLIDERS[] = {
    {CHILD_FLOATER_LABEL, CHILD_FLOATER, u"FloaterScaleLabel", u"FloaterScaleSlider", 31686, 0, 100,
     PREF_VALUE_FLOATER_SCALE},
    {CHILD_FOV_LABEL, CHILD_FOV, u"CameraFovLabel", u"CameraFovSlider", 100272, 50, 100, PREF_VALUE_CAMERA_FOV},
    {CHILD_ROTATE_LABEL, CHILD_ROTATE, u"CameraRotateLabel", u"CameraRotateSlider", 100273, 25, 175,
     PREF_VALUE_CAMERA_ROTATION_SPEED},
};

// Label code first, control code second. BuildLayout also measures the first column of this table
// to find the common label width.
constexpr unsigned ROWS[][2] = {
    {CHILD_LANGUAGE_LABEL, CHILD_LANGUAGE}, {CHILD_AUDIO_LABEL, CHILD_AUDIO},     {CHILD_FILTER_LABEL, CHILD_FILTER},
    {CHILD_CLOCK_LABEL, CHILD_CLOCK},       {CHILD_FLOATER_LABEL, CHILD_FLOATER}, {CHILD_FOV_LABEL, CHILD_FOV},
    {CHILD_ROTATE_LABEL, CHILD_ROTATE},
};

// Refusals the player is told of, by reason.
TextStringId RefusalText(unsigned reason) {
    switch (reason) {
    case UI_LANGUAGE_REFUSED_RESERVED: return 1382;
    case UI_LANGUAGE_REFUSED_STORE: return 40930;
    // Zero means the refusal has no message, and ShowRefusal then stays silent.
    default: return 0;
    }
}

const CodedString* LanguageName(unsigned language) {
    return TextEncodeId(MissionCliGetRegionName(language));
}

struct GeneralPage : CRelayoutPage<GeneralPage> {
    // Indexed by language. Each stored name ends in a zero, so a count of 0 means not yet decoded,
    // 1 means an empty name and 2 or more a usable one.
    TArray<char16_t> m_decodedNativeLanguageNames[NATIVE_NAMES];

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // A nonzero argument disables the chat filter list, as do two of the home territories.
    void OnCreate(uintptr_t pregame) {
        int territory = (int)NetGameClientGetHomeTerritory();
        FrameId header =
            FrameCreate(m_frameId, 0, CHILD_HEADER, CtlTextProc, (uintptr_t)TextEncodeId(38702), u"HeaderText");
        FrameSetTextStyle(header, TEXT_STYLE_HEADER);
        DlgLabel(m_frameId, LABEL_STYLE, CHILD_LANGUAGE_LABEL, u"LanguagesText", TextEncodeId(1377));
        // Both language lists start disabled; OnTextDecoded enables them once all native names are
        // in.
        FrameEnable(DlgDropList(m_frameId, CHILD_LANGUAGE, u"LanguagesDropList"), 0);
        DlgLabel(m_frameId, 0, CHILD_AUDIO_LABEL, u"LanguagesAudioText", TextEncodeId(56290));
        FrameEnable(DlgDropList(m_frameId, CHILD_AUDIO, u"LanguagesAudioDropList"), 0);
        DlgLabel(m_frameId, 0, CHILD_FILTER_LABEL, u"FilterText", TextEncodeId(1378));
        FrameId filter = DlgDropList(m_frameId, CHILD_FILTER, u"FilterDropList");
        DlgLabel(m_frameId, 0, CHILD_CLOCK_LABEL, u"ClockText", TextEncodeId(78873));
        FrameId clock = DlgDropList(m_frameId, CHILD_CLOCK, u"ClockDropList");
        for (const CheckBoxDef& box : CHECK_BOXES) {
            // A skipped box has no frame at all, which is why BuildLayout tests Child(code) before
            // placing it.
            if (box.code == CHILD_KOREAN_RATINGS && territory != TERRITORY_KOREAN) continue;
            FrameId check = DlgCheckBox(m_frameId, box.code, box.name, box.text);
            // With inverted set, a stored 1 gives true != true, so the box is left unticked; a
            // stored 0 ticks it.
            CtlSendValue85(check, (PrefGetFlag(box.pref) != 0) != box.inverted);
        }
        for (const SliderDef& def : SLIDERS) {
            FrameCreate(m_frameId, 0, def.label, CtlTextProc, (uintptr_t)TextEncodeId(def.text), def.labelName);
            const CtlSliderRange range = {def.min, def.max};
            FrameId slider = FrameCreate(m_frameId, 0, def.slider, UiCtlSliderProc, (uintptr_t)&range, def.sliderName);
            CtlSendValue85(slider, PrefGetValue(def.pref));
        }
        if (pregame || territory == TERRITORY_RESERVED_A || territory == TERRITORY_RESERVED_B) FrameEnable(filter, 0);

        for (auto& name : m_decodedNativeLanguageNames)
            name.SetGrowthStep(128);
        // Each name is requested while its own language is set, with the language number as the
        // code that returns in OnTextDecoded. The current language is saved first and put back
        // after the loop; otherwise the page would go on in language 0, the last one visited.
        unsigned language = TextGetLanguage();
        // The test comes before the decrement, so the unsigned counter visits NATIVE_NAMES - 1
        // down to 0 and does not run below zero inside the loop.
        for (unsigned n = NATIVE_NAMES; n-- > 0;) {
            TextSetLanguage(n);
            FrameDecodeText(m_frameId, LanguageName(n), n);
        }
        TextSetLanguage(language);

        for (TextStringId text : {78874, 78875, 78876})
            CtlDropListAddItem(clock, TextEncodeId(text), CtlDropListGetCount(clock));
        // The items have to be in the list before one of them can be selected. A stored value of 5
        // would select item 2.
        DlgDropListSelect(clock, std::min(PrefGetValue(PREF_VALUE_CLOCK_MODE), LIST_LAST_ITEM));
        for (TextStringId text : {1379, 1380, 1381})
            CtlDropListAddItem(filter, TextEncodeId(text), CtlDropListGetCount(filter));
        DlgDropListSelect(filter, std::min(PrefGetChatFilterLevel(), LIST_LAST_ITEM));
        // Fills the lists with the names known so far; OnTextDecoded fills them again when the
        // native ones are complete.
        FillLanguages();
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    }

    void OnTextDecoded(void* data, void*) {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        ASSERT_TEXT(decoded.code < NATIVE_NAMES, "language < arrsize(m_decodedNativeLanguageNames)");
        TArray<char16_t>& name = m_decodedNativeLanguageNames[decoded.code];
        // Empties the entry first, so a name decoded a second time replaces the old one and is not
        // appended to it.
        name.SetCount(0);
        for (const char16_t* c = decoded.text; *c; ++c)
            name.Add(*c);
        // The terminator lets ItemText pass Ptr() as a string. It is counted too: a name of two
        // characters gives a count of 3.
        name.Add(0);
        // Goes on when every language has at least one character besides the terminator. Until
        // then the lists stay as they are.
        for (const auto& each : m_decodedNativeLanguageNames)
            if (each.Count() < 2) return;
        FrameEnable(Child(CHILD_LANGUAGE), 1);
        FrameEnable(Child(CHILD_AUDIO), 1);
        FillLanguages();
    }

    // Builds the label of a language item. The native name is added for languages other than the
    // current text language, as there it would repeat the name.
    const CodedString* ItemText(unsigned language) const {
        const CodedString* name = LanguageName(language);
        if (language == LANGUAGE_WRAPPED) name = TextEncode(2573, 10u, name, 0u);
        // The range test stands before the array access, because LangGetEnum may give languages
        // beyond the native name table. A count of 1 or less leaves the plain name.
        if (language != UiLanguageGet(USE_TEXT) && language < NATIVE_NAMES &&
            m_decodedNativeLanguageNames[language].Count() > 1)
            name = TextEncode(71289, 10u, name, 8u, m_decodedNativeLanguageNames[language].Ptr(), 0u);
        return name;
    }

    // Selects the item with the data; false when none has it.
    static bool SelectData(FrameId list, unsigned data) {
        for (unsigned i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, i) == data) {
                DlgDropListSelect(list, i);
                return true;
            }
        return false;
    }
    // Item 0 is the one that follows the text language, because FillLanguages adds it ahead of the
    // others.
    void SelectAudio() {
        FrameId audio = Child(CHILD_AUDIO);
        if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
            DlgDropListSelect(audio, 0);
        else
            SelectData(audio, UiLanguageGet(USE_AUDIO));
    }

    // Rebuilds both lists and then selects again, since clearing drops the old items. It runs at
    // creation, after decoding and on a language change, so it must not depend on what was in the
    // lists before.
    void FillLanguages() {
        FrameId text = Child(CHILD_LANGUAGE), audio = Child(CHILD_AUDIO);
        FrameSendMsg(text, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        FrameSendMsg(audio, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        CtlDropListAddItem(audio, TextEncodeId(56291), AUDIO_MATCH_TEXT);
        for (unsigned index = 0; index < LANG_COUNT; ++index) {
            // The item data holds the language number. The list position can't stand for it,
            // because languages that are unavailable or can't be selected are skipped.
            unsigned language = LangGetEnum(index);
            if (!LangIsAvailable(language)) continue;
            if (UiLanguageCanSelect(language, USE_TEXT, nullptr))
                CtlDropListAddItem(text, ItemText(language), language);
            // An audio language must pass one more test than a text language, so the two lists may
            // differ in length.
            if (LangIsSupported(language) && UiLanguageCanSelect(language, USE_AUDIO, nullptr))
                CtlDropListAddItem(audio, ItemText(language), language);
        }
        SelectData(text, UiLanguageGet(USE_TEXT));
        SelectAudio();
    }

    void ShowRefusal(unsigned reason, unsigned language) {
        if (TextStringId text = RefusalText(reason))
            UiMessageBoxCreate(0, UI_ROOT_CHILD_LANGUAGE_REFUSED, TextEncode(text, 10u, LanguageName(language), 0u),
                               false, false);
    }

    // Choosing the language already in use returns at once. On success the audio follows if it is
    // set to match; on refusal the list goes back to the language in use before the message is
    // shown.
    void ChooseText(unsigned language) {
        if (language == UiLanguageGet(USE_TEXT)) return;
        unsigned reason = 0;
        if (UiLanguageSelect(language, USE_TEXT, &reason)) {
            // No reason is asked for here, so a refusal of the audio language goes unreported.
            if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT)) UiLanguageSelect(language, USE_AUDIO, nullptr);
            return;
        }
        SelectData(Child(CHILD_LANGUAGE), UiLanguageGet(USE_TEXT));
        ShowRefusal(reason, language);
    }

    void ChooseAudio(unsigned data) {
        bool match = data == AUDIO_MATCH_TEXT;
        bool matched = PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) != 0;
        if (match && matched) return;
        // The flag is stored before the language is tried, so a refusal has to deal with it
        // further down.
        PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, match);
        unsigned wanted = match ? UiLanguageGet(USE_TEXT) : data;
        // The audio may already be right, for example when the player goes from matching to the
        // same language picked by name. Then the flag is all that changes.
        if (wanted == UiLanguageGet(USE_AUDIO)) return;
        unsigned reason = 0;
        if (UiLanguageSelect(wanted, USE_AUDIO, &reason)) return;
        // The player was leaving the match item, so its flag, cleared above, is set again and item
        // 0 is selected.
        if (matched) {
            PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
            DlgDropListSelect(Child(CHILD_AUDIO), 0);
        } else {
            SelectData(Child(CHILD_AUDIO), UiLanguageGet(USE_AUDIO));
        }
        ShowRefusal(reason, wanted);
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        unsigned code = notify.childCode, id = notify.notifyId, value = (unsigned)(uintptr_t)notify.data;
        if (id == FRAME_NOTIFY_RECT_CHANGED) {
            // The language, filter, floater, view and rotation controls have codes above the
            // header. The layout stretches them itself, so their size changes don't ask for
            // another one.
            if (code < CHILD_HEADER) QueueRelayout();
            return;
        }
        // Check boxes are handled first, and a matching code ends the method whatever the
        // notification was.
        for (const CheckBoxDef& box : CHECK_BOXES) {
            if (box.code != code) continue;
            // Mirrors the flip in OnCreate: ticking CheckMouseDisableWalk gives true != true,
            // which clears PREF_FLAG_MOUSE_WALK.
            if (id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED)
                PrefSetFlag(box.pref, (id == CTL_BTN_NOTIFY_CHECKED) != box.inverted);
            return;
        }
        // Nothing is stored or applied while a slider is still being moved.
        if (id == CTL_SLIDER_NOTIFY_RELEASED) {
            for (const SliderDef& def : SLIDERS)
                if (def.slider == code) PrefSetValue(def.pref, value);
            if (code == CHILD_FOV) GmCamSetFov((float)value);
            // The slider counts in hundredths: 25 becomes 0.25 and 175 becomes 1.75. The view
            // slider above passes its number unchanged.
            if (code == CHILD_ROTATE) GmCamSetRotateSpeed(value / 100.0f);
            return;
        }
        if (id != CTL_DROPLIST_NOTIFY_SELECT) return;
        FrameId list = FrameGetChild(m_frameId, code);
        switch (code) {
        // For the two language lists the selected index is exchanged for the language in the item
        // data. The filter and clock lists store the index itself.
        case CHILD_LANGUAGE: ChooseText(CtlDropListGetItemData(list, value)); break;
        case CHILD_AUDIO: ChooseAudio(CtlDropListGetItemData(list, value)); break;
        case CHILD_FILTER:
            PrefSetChatFilter(value);
            // Sent after the preference is stored, so a receiver that reads it back finds the new
            // level.
            FrameBroadcastMsg(UI_MSG_CHAT_FILTER_CHANGED, nullptr, nullptr);
            break;
        case CHILD_CLOCK: PrefSetValue(PREF_VALUE_CLOCK_MODE, value); break;
        }
    }

    // The item texts depend on the current text language, and the labels may change width, so the
    // lists are refilled before the layout.
    void OnLanguage(void*, void*) {
        FillLanguages();
        Relayout();
    }

    void BuildLayout(Ui::CLayout& layout) {
        using L = Ui::CLayout;
        // The labels share the width of the widest one: if that prefers 140, all seven get 140 +
        // LABEL_EXTRA = 150 and the controls line up.
        float labelWidth = 0;
        for (const auto& row : ROWS)
            labelWidth = std::max(labelWidth, FrameGetPreferredSize(Child(row[0])).x);
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, 1);
        layout.AddFrame(CHILD_HEADER, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
        // A gap between the rows keeps the sliders' thumbs apart when they stand at the same place.
        for (const auto& row : ROWS) {
            layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
            layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, 1);
            layout.AddFrame(row[0], L::PLACE_NEAR, L::PLACE_CENTER, 1)
                ->SetDims({labelWidth + LABEL_EXTRA, 0}, L::DIMS_FIXED);
            layout.AddFrame(row[1], L::PLACE_FILL, L::PLACE_CENTER, 1);
            layout.EndGroup();
        }
        for (unsigned code : CHECK_BOX_ORDER) {
            if (!Child(code)) continue;
            layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
            layout.AddFrame(code, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        }
        layout.EndGroup();
    }
};

} // namespace

unsigned IDlg::DlgOptGeneralProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<GeneralPage>(hdr, data, result);
}
