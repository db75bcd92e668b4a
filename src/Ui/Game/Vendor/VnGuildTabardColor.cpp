// The tabard colour picker: three colours of the guild's cape (background, emblem, pattern), one of them current,
// chosen from a palette of the sixteen guild colours at the current colour's brightness.
#include <iterator>

#include "Base/Rtl/Random.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlSlider.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"

namespace {

constexpr unsigned COLORS = 16, PALETTE_ROWS = 4;
// BRIGHTNESS_MAX is both the slider's upper end and a bit mask, so it has to stay one less than a
// power of two.
constexpr unsigned BRIGHTNESS_START = 8, BRIGHTNESS_MAX = 15;
constexpr TextStringId TEXT_EMBLEM = 1029, TEXT_BACKGROUND = 1030, TEXT_PATTERN = 1031;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// The palette ends at 110 + 96 = 206 and the slider at 100 + 20 = 120, which gives the form size
// registered below.
constexpr FrameFormControl kForm[] = {
    {VN_TABARD_COLOR_CHILD_BACKGROUND, 0, 0, 100, 24, PLACED, 0, 0},
    {VN_TABARD_COLOR_CHILD_EMBLEM, 0, 28, 100, 24, PLACED, 0, 0},
    {VN_TABARD_COLOR_CHILD_PATTERN, 0, 56, 100, 24, PLACED, 0, 0},
    {VN_TABARD_COLOR_CHILD_PALETTE, 110, 0, 96, 96, PLACED, 0, 0},
    {VN_TABARD_COLOR_CHILD_BRIGHTNESS, 0, 100, 206, 20, PLACED, 0, 0},
};

// The three colours live in m_colors and m_current selects the one that the slider and palette
// edit. A button changes the selection, the slider changes the brightness and the palette changes
// the colour id; the last two notify the parent, which then fetches the packed result with
// VN_TABARD_PICKER_MSG_WRITE.
class CVnGuildTabardColor : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const GuildCape* cape = *(const GuildCape* const*)data;
        struct Button {
            unsigned code, style;
            TextStringId text;
            const char16_t* name;
        };
        // The order here does not set the layout; the form places the buttons by code, with the
        // background on top.
        const Button kButtons[] = {
            {VN_TABARD_COLOR_CHILD_EMBLEM, 0x180000, TEXT_EMBLEM, u"BtnEmblem"},
            {VN_TABARD_COLOR_CHILD_BACKGROUND, 0x80000, TEXT_BACKGROUND, u"BtnBackground"},
            {VN_TABARD_COLOR_CHILD_PATTERN, 0x80000, TEXT_PATTERN, u"BtnPattern"},
        };
        for (const Button& b : kButtons)
            FrameCreate(m_frameId, b.style, b.code, UiCtlBtnProc, (uintptr_t)TextEncodeId(b.text), b.name);
        // Marks the emblem button to agree with the initial m_current.
        CtlSendValue85(FrameGetChild(m_frameId, VN_TABARD_COLOR_CHILD_EMBLEM), 1);
        uint32_t palette[COLORS];
        // These starting swatches remain in use when there is no cape, as all three colours then
        // have this brightness; with a cape, Take replaces them.
        for (unsigned i = 0; i < COLORS; ++i)
            palette[i] = ConstColorPackGuild({i, BRIGHTNESS_START});
        const GmCtlColorPickCreate pick = {palette, 1, 0, COLORS, PALETTE_ROWS, -1};
        FrameCreate(m_frameId, 0, VN_TABARD_COLOR_CHILD_PALETTE, GmCtlColorPickProc, (uintptr_t)&pick, u"ColorPick");
        FrameId slider = FrameCreate(m_frameId, 0, VN_TABARD_COLOR_CHILD_BRIGHTNESS, UiCtlSliderProc, 0, u"Brightness");
        const CtlSliderRange range = {0, (int32_t)BRIGHTNESS_MAX};
        // The range is set before Take or the branch below sends the slider a value, so that value
        // is read against 0 to 15.
        FrameSendMsg(slider, CTL_SLIDER_MSG_SET_RANGE, (void*)&range, nullptr);
        FrameRegisterForm(m_frameId, u"VnGuildTabardColor", 206, 120, std::size(kForm), kForm);
        if (cape) {
            Take(*cape);
        } else {
            for (ConstColorGuild& color : m_colors)
                color = {0, BRIGHTNESS_START};
            CtlSendValue85(slider, BRIGHTNESS_START);
        }
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case VN_TABARD_COLOR_CHILD_BACKGROUND:
        case VN_TABARD_COLOR_CHILD_EMBLEM:
        case VN_TABARD_COLOR_CHILD_PATTERN:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
            // The button codes equal the colour indexes 0 to 2, so the code serves directly as an
            // index into m_colors. It is stored first because SetSlider and Palette both read it.
            // The parent is not notified, as selecting a colour changes no field of the cape.
            m_current = notify.childCode;
            SetSlider();
            Palette();
            break;
        case VN_TABARD_COLOR_CHILD_BRIGHTNESS:
            if (notify.notifyId != CTL_SLIDER_NOTIFY_CHANGED && notify.notifyId != CTL_SLIDER_NOTIFY_RELEASED) break;
            // The mask keeps the value within 0 to 15: 9 stays 9, while 18 would become 2.
            m_colors[m_current].brightness = (unsigned)(uintptr_t)notify.data & BRIGHTNESS_MAX;
            // The swatches are drawn at the current brightness, so they are rebuilt with each
            // slider change.
            Palette();
            FrameNotify(m_frameId, VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
            break;
        case VN_TABARD_COLOR_CHILD_PALETTE:
            if (notify.notifyId != GM_CTL_COLOR_PICK_NOTIFY_SELECT) break;
            // The remainder keeps the id within the sixteen colours; 17 would become 1.
            m_colors[m_current].colorId = (unsigned)(uintptr_t)notify.data % COLORS;
            FrameNotify(m_frameId, VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
            break;
        }
    }

    // The slider stays where it was: the player's hand is on it.
    void Randomize() {
        for (unsigned index : {VN_TABARD_COLOR_BACKGROUND, VN_TABARD_COLOR_EMBLEM, VN_TABARD_COLOR_PATTERN}) {
            // Masking with 15 gives 0 to 15, exactly the range of both the brightness and the
            // colour id.
            m_colors[index].brightness = RandUnsigned() & 15;
            m_colors[index].colorId = RandUnsigned() & 15;
        }
        Palette();
    }
    // Touches the three colour fields alone, so the other pickers' fields in the same cape
    // survive.
    void Write(GuildCape* cape) const {
        cape->backgroundColor = ConstColorPackGuild(m_colors[VN_TABARD_COLOR_BACKGROUND]);
        cape->emblemColor = ConstColorPackGuild(m_colors[VN_TABARD_COLOR_EMBLEM]);
        cape->patternColor = ConstColorPackGuild(m_colors[VN_TABARD_COLOR_PATTERN]);
    }
    // All three colours are stored before the slider and palette are updated from the current one.
    // The selection itself does not change, and a colour word of 300 is read as 255.
    void Take(const GuildCape& cape) {
        m_colors[VN_TABARD_COLOR_BACKGROUND] = Unpack(cape.backgroundColor);
        m_colors[VN_TABARD_COLOR_EMBLEM] = Unpack(cape.emblemColor);
        m_colors[VN_TABARD_COLOR_PATTERN] = Unpack(cape.patternColor);
        SetSlider();
        Palette();
    }

private:
    // A colour word is one byte; the server's larger words are cut to it.
    static ConstColorGuild Unpack(uint32_t packed) { return ConstColorUnpackGuild(packed > 255 ? 255 : packed); }
    void SetSlider() {
        CtlSendValue85(FrameGetChild(m_frameId, VN_TABARD_COLOR_CHILD_BRIGHTNESS), m_colors[m_current].brightness);
    }
    // Builds the sixteen ids at one brightness, for example {0, 12} to {15, 12}, and passes the
    // current colour's id along with them.
    void Palette() {
        uint32_t palette[COLORS];
        for (unsigned i = 0; i < COLORS; ++i)
            palette[i] = ConstColorPackGuild({i, m_colors[m_current].brightness});
        const GmCtlColorPickColors colors = {palette, (int)m_colors[m_current].colorId};
        FrameSendMsg(FrameGetChild(m_frameId, VN_TABARD_COLOR_CHILD_PALETTE), GM_CTL_COLOR_PICK_MSG_SET_COLORS,
                     (void*)&colors, nullptr);
    }

    // Indexed by VN_TABARD_COLOR_*; the order differs from the record the page sends, so use the
    // names.
    ConstColorGuild m_colors[3] = {};
    unsigned m_current = VN_TABARD_COLOR_EMBLEM;
};

// The cast is unchecked: call it only for a frame that runs VnGuildTabardColorProc and has its
// instance.
CVnGuildTabardColor* Picker(const FrameMsgHdr& hdr) {
    return static_cast<CVnGuildTabardColor*>(UiCtlInstanceGet(hdr));
}

} // namespace

// The three picker messages are handled here; everything else goes to the instance handler, which
// manages the object and calls its overrides. A cape to be filled arrives in result, a cape to be
// read in data.
unsigned VnGuildTabardColorProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case VN_TABARD_PICKER_MSG_RANDOMIZE: Picker(hdr)->Randomize(); return 0;
    case VN_TABARD_PICKER_MSG_WRITE:
        ASSERT_TEXT(result, "cape");
        Picker(hdr)->Write((GuildCape*)result);
        return 0;
    case VN_TABARD_PICKER_MSG_TAKE:
        ASSERT_TEXT(data, "cape");
        Picker(hdr)->Take(*(const GuildCape*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnGuildTabardColor>(header, data, result);
}
