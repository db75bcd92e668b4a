// The menus of when cape, helm and the two costume pieces show: two bits of the controlled character's equipment
// display flags each, chosen among four options.
#include <iterator>

#include "Base/Rtl/Array.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Inventory/InvEquipment.h"

namespace {

constexpr unsigned MENUS = 4, OPTIONS = 4, VALUES = 7;
constexpr unsigned OPTION_NONE = 7;
constexpr unsigned CHILD_MENU = 0;
constexpr unsigned MENU_STYLE = 0x280;
// The four masks are disjoint two-bit fields of the low byte, so a change made through one menu
// can't disturb the other three.
constexpr uint32_t kMasks[MENUS] = {0x3, 0xC, 0x30, 0xC0};
struct Option {
    unsigned value;
    uint32_t bits;
};
// One row per menu, in the order its entries are added to the list. The bits of a row run through
// all four combinations of that menu's mask, so any state of the flags matches exactly one entry.
// The value is no position in the row: it indexes kOptionTexts and kValues and selects the picture
// in IconPair.
const Option kOptions[MENUS][OPTIONS] = {
    {{0, 0x3}, {2, 0x1}, {5, 0x2}, {6, 0}},
    {{0, 0xC}, {2, 0x4}, {4, 0x8}, {3, 0}},
    {{1, 0x30}, {2, 0x10}, {4, 0x20}, {3, 0}},
    {{1, 0xC0}, {2, 0x40}, {4, 0x80}, {3, 0}},
};
const TextStringId kOptionTexts[VALUES] = {812, 89054, 813, 816, 814, 815, 817};
const TextStringId kMenuTips[MENUS] = {810, 811, 89052, 89053};
constexpr TextStringId TEXT_NONE = 100298;
// The buttons read their value through a pointer that must outlive their creation.
const uintptr_t kValues[OPTION_NONE + 1] = {0, 1, 2, 3, 4, 5, 6, 7};

// OPTION_NONE equals VALUES, so it fails the bounds check and gets TEXT_NONE instead of reading
// past the table.
TextStringId OptionText(unsigned value) {
    return value < VALUES ? kOptionTexts[value] : TEXT_NONE;
}

// The menu's tooltip: its name with the option it shows, following the display flags.
class CVisibilityTip : public UiTipContent {
public:
    explicit CVisibilityTip(unsigned menu) : m_menu(menu) {}
    const CodedString* GetText() override {
        unsigned option = InvVisibilityGetOption(m_menu, CharCliGetEquipDisplayFlags());
        return TextEncode(kMenuTips[m_menu], 10, TextEncodeId(OptionText(option)), 0);
    }
    // The first payload word holds the bits that changed, so the result is nonzero only when this
    // menu's own bits are among them.
    unsigned OnMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        return hdr->msgId == UI_MSG_EQUIP_DISPLAY_FLAGS && (*(const uint32_t*)data & kMasks[m_menu]);
    }
    void GetMessages(TArray<uint32_t>* msgIds) override { msgIds->Add(UI_MSG_EQUIP_DISPLAY_FLAGS); }

private:
    unsigned m_menu;
};

// The base has to stay the first member: MakeTip is handed a pointer to the base and casts it back
// to the whole struct to reach the menu.
struct VisibilityTipParam {
    UiTipFactoryParam base;
    unsigned menu;
};

UiTipContent* MakeTip(const UiTipFactoryParam* param) {
    return new CVisibilityTip(((const VisibilityTipParam*)param)->menu);
}

class CInvVisibilityStatus : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The creation data points to a word whose value is the menu index itself. It must be
        // known before anything else here, since the starting option and the tooltip depend on it.
        m_menu = (unsigned)*(const uintptr_t*)data;
        ASSERT(m_menu < MENUS);
        unsigned option = InvVisibilityGetOption(m_menu, CharCliGetEquipDisplayFlags());
        const UiCtlDropMenuCreate button = {InvVisibilityIconProc, (uintptr_t)&kValues[option]};
        FrameId menu = FrameCreate(m_frameId, MENU_STYLE, CHILD_MENU, UiCtlDropMenuProc, (uintptr_t)&button, nullptr);
        FrameRegisterMsg(m_frameId, UI_MSG_EQUIP_DISPLAY_FLAGS);
        uint32_t buttonId = 0;
        // The tooltip belongs on the button inside the drop menu, so the menu is asked for that
        // frame's id first.
        FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, &buttonId, nullptr);
        const VisibilityTipParam tip = {{MakeTip}, m_menu};
        FrameSetTooltip(buttonId, 0, UiTipFactoryProc, &tip, sizeof tip);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CHILD_MENU) return;
        // Entries are added each time the opened notification arrives, not at creation.
        if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_OPENED) AddOptions(notify.childId);
        if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN) Choose((unsigned)(uintptr_t)notify.data);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, CHILD_MENU), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    // The payload is the changed bits followed by the new flags. With menu 1 and a payload of
    // {0x4, 0x8}, 0x4 lies within mask 0xC, and the new bits 0x8 select value 4 for the button.
    void OnDisplayFlags(const uint32_t* change) {
        if (!(change[0] & kMasks[m_menu])) return;
        unsigned option = InvVisibilityGetOption(m_menu, change[1]);
        FrameSendMsg(FrameGetChild(m_frameId, CHILD_MENU), UI_CTL_DROP_MENU_MSG_SET_VALUE, (void*)(uintptr_t)option,
                     nullptr);
    }

private:
    void AddOptions(FrameId menu) {
        for (const Option& option : kOptions[m_menu]) {
            const UiCtlDropMenuEntry entry = {option.value, InvVisibilityIconProc, (uintptr_t)&kValues[option.value],
                                              TextEncodeId(OptionText(option.value))};
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD, (void*)&entry, nullptr);
        }
    }
    // Picking the option already in force sends nothing. Otherwise the command carries the new
    // bits and the mask that limits them: value 4 in menu 2 sends 0x20 with mask 0x30. The button
    // isn't set here; OnDisplayFlags does that when the flags message comes in.
    void Choose(unsigned value) {
        if (value == InvVisibilityGetOption(m_menu, CharCliGetEquipDisplayFlags())) return;
        uint32_t mask = kMasks[m_menu];
        for (const Option& option : kOptions[m_menu])
            if (option.value == value) return CharCliSendCommand87(option.bits & mask, mask);
    }

    unsigned m_menu = 0;
};

// The icon art, made with the first icon button and closed with the last.
UiCtlDropMenuArt s_art;

// The icon of an option: the pair of pictures 2e (normal) and 2e + 1 (highlighted).
int IconPair(unsigned value) {
    switch (value) {
    case 0:
    case 1: return 0;
    case 2: return 1;
    case 4:
    case 5: return 2;
    case 3:
    case 6: return 3;
    default: return -1;
    }
}

} // namespace

// Compares only the menu's two bits, so the full flags word can be passed. For menu 0 and flags
// 0xC6, 0xC6 & 0x3 is 0x2, which matches the third entry and returns 5.
unsigned InvVisibilityGetOption(unsigned menu, uint32_t displayFlags) {
    ASSERT(menu < MENUS);
    uint32_t mask = kMasks[menu];
    for (const Option& option : kOptions[menu])
        if ((option.bits & mask) == (displayFlags & mask)) return option.value;
    return OPTION_NONE;
}

unsigned InvVisibilityStatusProc(const FrameMsgHdr* header, void* data, void* result) {
    // The flags message is taken out before the generic instance handler, because OnDisplayFlags
    // is a method of this class alone.
    if (header->msgId == UI_MSG_EQUIP_DISPLAY_FLAGS) {
        static_cast<CInvVisibilityStatus*>(UiCtlInstanceGet(*header))->OnDisplayFlags((const uint32_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CInvVisibilityStatus>(header, data, result);
}

unsigned InvVisibilityIconProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlDropMenuBtnProc; break;
    case FRAME_MSG_CLASS_INIT:
        // All icon buttons share one s_art, so it must be empty when the class is set up; creating
        // it over live images would lose them.
        if (s_art.icons) FATAL("!s_iconImageList");
        if (s_art.backgrounds) FATAL("!s_backgroundImageList");
        if (s_art.highlight) FATAL("!s_highlightImageList");
        UiCtlDropMenuArtCreate(&s_art, 157732, 157730, GR_FORMAT_DXT3, 8);
        break;
    case FRAME_MSG_CLASS_TERM: UiCtlDropMenuArtRelease(&s_art); break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& content = *(const FrameMsgBuildContent*)data;
        if (!content.element) break;
        // The content parameter is the option value that kValues supplied. Returning 0 here and in
        // the measure case keeps FrameDefProc from handling the message as well.
        UiCtlDropMenuArtDraw(s_art, hdr.frameId, content, IconPair(content.param));
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = 24;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
