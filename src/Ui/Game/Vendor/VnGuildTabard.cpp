// The guild tabard editor: the guild's cape designed with the three pickers, previewed on the player's own
// character, and bought for the fee by the guild's leader. A player without a guild sees a help text; the page turns
// into the editor when the guild data arrives and back when it is reset.
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Character/GmAgentDoll.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"
#include "Ui/UiBox.h"

namespace {

// The page leaves MODE_NONE when one of the two builders runs, and each builder asserts it starts
// from MODE_NONE. A switch between the help page and the editor therefore has to tear down the old
// children and set MODE_NONE first.
enum : uint32_t { MODE_NONE = 0, MODE_EMPTY = 1, MODE_FULL = 2 };
// Compared with >=, so rank 5 and anything above it may buy while rank 4 may not.
constexpr uint32_t LEADER_RANK = 5;
constexpr uint32_t VIEW_MODE_WHOLE = 1, VIEW_MODE_ZOOMED = 6;
constexpr unsigned HELP_TEXT_STYLE = 8;
constexpr TextStringId TEXT_HELP_EMPTY = 1037, TEXT_HELP = 1027, TEXT_CANCEL = 967, TEXT_ACCEPT = 35, TEXT_RANDOM = 34;
// BuildFull registers this list and the guild reset branch unregisters the same list, so a message
// added here stays paired. UI_MSG_GUILD_UPDATE is absent because the help page alone listens for
// it.
constexpr unsigned FULL_MESSAGES[] = {UI_MSG_TRANSACTION_UPDATE, UI_MSG_TRANSACTION_DONE, UI_MSG_GOLD_CHANGED,
                                      UI_MSG_GUILD_PLAYER_RANK, UI_MSG_GUILD_RESET};
const unsigned kPickers[] = {VN_TABARD_CHILD_COLOR, VN_TABARD_CHILD_EMBLEM, VN_TABARD_CHILD_PATTERN};

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 560, PAGE_HEIGHT = 460;
constexpr FrameFormControl kEmptyForm[] = {
    {VN_TABARD_CHILD_HELP, 10, 10, 540, 60, PLACED, 0, 0},
    {VN_TABARD_CHILD_CANCEL, 440, 430, 110, 24, PLACED, 0, 0},
};
// Entries are matched to children by code, so a child created in BuildFull needs its entry here.
// The button row ends at 440 + 110 = 550, ten short of PAGE_WIDTH, and the colour picker's 206 by
// 120 equals the size that picker registers for its own form.
constexpr FrameFormControl kFullForm[] = {
    {VN_TABARD_CHILD_HELP, 10, 6, 540, 36, PLACED, 0, 0},
    {VN_TABARD_CHILD_DOLL, 10, 46, 200, 300, PLACED, 0, 0},
    {VN_TABARD_CHILD_ZOOM, 186, 50, 21, 21, PLACED, 0, 0},
    {VN_TABARD_CHILD_COLOR, 230, 46, 206, 120, PLACED, 0, 0},
    {VN_TABARD_CHILD_PATTERN, 230, 176, 206, 21, PLACED, 0, 0},
    {VN_TABARD_CHILD_EMBLEM, 230, 206, 320, 140, PLACED, 0, 0},
    {VN_TABARD_CHILD_FEE, 10, 396, 200, 24, PLACED, 0, 0},
    {VN_TABARD_CHILD_ACCEPT, 212, 430, 110, 24, PLACED, 0, 0},
    {VN_TABARD_CHILD_RANDOM, 326, 430, 110, 24, PLACED, 0, 0},
    {VN_TABARD_CHILD_CANCEL, 440, 430, 110, 24, PLACED, 0, 0},
};

// Null when the player has no guild. Callers also take null as "no cape yet": BuildFull then
// starts from a random design and Refresh counts the design as changed.
const GuildCape* CurrentCape() {
    uint32_t guild = GuildCliGetPlayerGuildId();
    return guild ? GuildCliGetCape(guild) : nullptr;
}

// The pickers hold the values being edited and m_cape is the gathered copy that is previewed,
// compared and sent. After any edit the order is Collect, Dress, Refresh: the doll and the Accept
// button both read m_cape, so they would show the previous design if they ran first.
class CVnGuildTabard {
public:
    explicit CVnGuildTabard(FrameId frameId) : m_frameId(frameId) {}

    void Create(const CharTransactionOpen& open) {
        ASSERT_TEXT(open.service == CHAR_TRANSACTION_GUILD_TABARD, "service == CHAR_TRANSACTION_GUILD_TABARD");
        // Set before building, because BuildFull shows the fee and its Refresh compares the
        // player's gold with it.
        m_fee = open.value;
        if (GuildCliGetPlayerGuildId())
            BuildFull();
        else
            BuildEmpty();
    }
    void Notify(const FrameMsgNotify& notify) {
        switch (notify.childCode) {
        case VN_TABARD_CHILD_CANCEL:
            // The page does not destroy itself; it asks its parent to close it.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_TABARD_CHILD_ACCEPT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Buy();
            break;
        case VN_TABARD_CHILD_RANDOM:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Randomize();
            break;
        case VN_TABARD_CHILD_ZOOM:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Zoom();
            break;
        case VN_TABARD_CHILD_COLOR:
        case VN_TABARD_CHILD_EMBLEM:
        case VN_TABARD_CHILD_PATTERN:
            if (notify.notifyId != VN_TABARD_PICKER_NOTIFY_CHANGED) break;
            // Collecting the one picker that changed is enough, since the other fields of m_cape
            // still hold what was collected or copied earlier.
            Collect(notify.childCode);
            Dress();
            Refresh();
            break;
        }
    }
    void OnMessage(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_GUILD_UPDATE:
            if (m_mode != MODE_EMPTY) break;
            // The old children go first because both layouts use the codes VN_TABARD_CHILD_HELP
            // and VN_TABARD_CHILD_CANCEL.
            FrameDestroyChildren(m_frameId);
            FrameUnregisterMsg(m_frameId, UI_MSG_GUILD_UPDATE);
            m_mode = MODE_NONE;
            BuildFull();
            break;
        case UI_MSG_GUILD_RESET:
            if (m_mode != MODE_FULL) break;
            FrameDestroyChildren(m_frameId);
            for (unsigned msg : FULL_MESSAGES)
                FrameUnregisterMsg(m_frameId, msg);
            m_mode = MODE_NONE;
            BuildEmpty();
            break;
        case UI_MSG_GUILD_PLAYER_RANK:
        case UI_MSG_GOLD_CHANGED:
            // Rank and gold affect nothing but whether Accept is enabled, so the design and the
            // doll are left alone.
            if (m_mode == MODE_FULL) Refresh();
            break;
        case UI_MSG_TRANSACTION_UPDATE: {
            const uint32_t* update = (const uint32_t*)data;
            // The first word is the service and the second the error. The update is dropped unless
            // it concerns this service and a purchase sent from this page is still pending.
            if (update[0] != CHAR_TRANSACTION_GUILD_TABARD || !(m_flags & VN_PAGE_FLAG_ISSUED)) break;
            // Cleared before Refresh, which keeps Accept disabled while the flag is set; the
            // player can then try again after an error.
            m_flags &= ~VN_PAGE_FLAG_ISSUED;
            Refresh();
            // The box takes the help text's code; an earlier box stays.
            UiMessageBoxCreate(m_frameId, VN_TABARD_CHILD_HELP,
                               TextEncodeId(VnTransactionErrorTextId(update[0], update[1])), false, false);
            break;
        }
        case UI_MSG_TRANSACTION_DONE:
            if (VnPageTakeDone(CHAR_TRANSACTION_GUILD_TABARD, &m_flags, (const uint32_t*)data))
                FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        }
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void Button(unsigned code, unsigned style, TextStringId text, const char16_t* name) {
        FrameCreate(m_frameId, style, code, UiCtlBtnProc, text ? (uintptr_t)TextEncodeId(text) : 0, name);
    }
    void BuildEmpty() {
        ASSERT(m_mode == MODE_NONE);
        m_mode = MODE_EMPTY;
        FrameId help = FrameCreate(m_frameId, 0x40000, VN_TABARD_CHILD_HELP, CtlTextProc, 0, u"TxtHelp");
        CtlTextSetCodedText(help, TextEncodeId(TEXT_HELP_EMPTY));
        Button(VN_TABARD_CHILD_CANCEL, 0x440000, TEXT_CANCEL, u"BtnCancel");
        FrameRegisterForm(m_frameId, u"VnGuildTabard-Empty", PAGE_WIDTH, PAGE_HEIGHT, std::size(kEmptyForm),
                          kEmptyForm);
        // Registered here alone and unregistered when the editor replaces this page.
        FrameRegisterMsg(m_frameId, UI_MSG_GUILD_UPDATE);
    }
    void BuildFull() {
        ASSERT(m_mode == MODE_NONE);
        m_mode = MODE_FULL;
        for (unsigned msg : FULL_MESSAGES)
            FrameRegisterMsg(m_frameId, msg);
        const GuildCape* current = CurrentCape();
        FrameId help = FrameCreate(m_frameId, 0x40000, VN_TABARD_CHILD_HELP, CtlTextProc, 0, u"TxtHelp");
        FrameSetTextStyle(help, HELP_TEXT_STYLE);
        CtlTextSetCodedText(help, TextEncodeId(TEXT_HELP));
        FrameId doll = FrameCreate(m_frameId, 0, VN_TABARD_CHILD_DOLL, GmAgentDollProc, 0, u"Doll");
        FrameSetLayer(doll, -1);
        FrameAddClass(FrameCreate(m_frameId, 0x40000, VN_TABARD_CHILD_ZOOM, UiCtlBtnProc, 0, u"BtnZoom"),
                      VnArrowButtonSkinProc, VN_ARROW_ZOOM);
        // Each picker gets the same cape pointer as its create parameter, null when there is no
        // cape, so pickers and m_cape start from one source.
        FrameCreate(m_frameId, 0, VN_TABARD_CHILD_COLOR, VnGuildTabardColorProc, (uintptr_t)current, u"ColorPicker");
        FrameCreate(m_frameId, 0, VN_TABARD_CHILD_PATTERN, VnGuildTabardPatternProc, (uintptr_t)current,
                    u"PatternPicker");
        FrameCreate(m_frameId, 0, VN_TABARD_CHILD_EMBLEM, VnGuildTabardEmblemProc, (uintptr_t)current, u"EmblemPicker");
        FrameId fee = FrameCreate(m_frameId, 0x20000, VN_TABARD_CHILD_FEE, GmGoldProc, 0, u"Gold");
        FrameSendMsg(fee, GM_GOLD_MSG_SET_AMOUNT, (void*)(uintptr_t)m_fee, nullptr);
        Button(VN_TABARD_CHILD_ACCEPT, 0x40000, TEXT_ACCEPT, u"BtnAccept");
        Button(VN_TABARD_CHILD_RANDOM, 0x40000, TEXT_RANDOM, u"BtnRandom");
        Button(VN_TABARD_CHILD_CANCEL, 0x40000, TEXT_CANCEL, u"BtnCancel");
        FrameSendMsg(doll, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)CharCliAgentGetControlled(), nullptr);
        // The doll starts whole, which matches m_zoom starting true: the first click zooms in.
        const uint32_t viewMode[2] = {VIEW_MODE_WHOLE, 0};
        FrameSendMsg(doll, GM_AGENT_DOLL_MSG_VIEW_MODE, (void*)viewMode, nullptr);
        FrameRegisterForm(m_frameId, u"VnGuildTabard-Full", PAGE_WIDTH, PAGE_HEIGHT, std::size(kFullForm), kFullForm);
        if (current) {
            // Copied straight from the guild's cape instead of collected from the pickers, so the
            // comparison in Refresh finds no difference and Accept stays disabled until the player
            // changes something.
            m_cape = *current;
            Dress();
            Refresh();
        } else {
            // Without a cape there is nothing to copy; randomizing fills the pickers, m_cape and
            // the doll in one go.
            Randomize();
        }
    }
    void Collect(unsigned picker) { FrameSendMsg(Child(picker), VN_TABARD_PICKER_MSG_WRITE, nullptr, &m_cape); }
    void Dress() { FrameSendMsg(Child(VN_TABARD_CHILD_DOLL), GM_AGENT_DOLL_MSG_CAPE, &m_cape, nullptr); }
    // The colour picker sends no change notification when it is randomized, so the page collects
    // the new values itself, then dresses the doll and updates Accept once for the whole design.
    void Randomize() {
        for (unsigned picker : kPickers)
            FrameSendMsg(Child(picker), VN_TABARD_PICKER_MSG_RANDOMIZE, nullptr, nullptr);
        for (unsigned picker : kPickers)
            Collect(picker);
        Dress();
        Refresh();
    }
    // m_zoom tells what the next click does, not what is shown: true sends view mode 6 and turns
    // false, and the following click sends 1 and turns it true again.
    void Zoom() {
        const uint32_t viewMode[2] = {m_zoom ? VIEW_MODE_ZOOMED : VIEW_MODE_WHOLE, 0};
        FrameSendMsg(Child(VN_TABARD_CHILD_DOLL), GM_AGENT_DOLL_MSG_VIEW_MODE, (void*)viewMode, nullptr);
        m_zoom = !m_zoom;
    }
    void Refresh() {
        const GuildCape* current = CurrentCape();
        // The comparison covers every byte of the struct, so a difference in one field is enough
        // to count as a change.
        bool changed = !current || MemCmp(current, &m_cape, sizeof m_cape) != 0;
        // All five conditions must hold: no purchase pending, a guild, enough gold, sufficient
        // rank and a changed design. Gold equal to the fee is enough: a fee of 100 passes with 100
        // gold and fails with 99.
        bool possible = !(m_flags & VN_PAGE_FLAG_ISSUED) && GuildCliGetPlayerGuildId() && VnPlayerGold() >= m_fee &&
                        GuildCliGetPlayerRank() >= LEADER_RANK && changed;
        FrameEnable(Child(VN_TABARD_CHILD_ACCEPT), possible);
    }
    void Buy() {
        // The position in the record carries the meaning, and the pattern colour comes before the
        // emblem colour. Elements beyond the seven listed are zero.
        const uint32_t record[CHAR_APPEARANCE_CHOICE_VALUES] = {
            m_cape.backgroundColor, m_cape.patternColor, m_cape.emblemColor, m_cape.shape,
            m_cape.pattern,         m_cape.emblem,       m_cape.style,
        };
        CharCliSendAppearanceChoice(m_fee, record);
        // Accept goes off at once and the flag keeps Refresh from turning it on again when gold or
        // rank changes before the answer arrives.
        FrameEnable(Child(VN_TABARD_CHILD_ACCEPT), 0);
        m_flags |= VN_PAGE_FLAG_ISSUED;
    }

    FrameId m_frameId;
    uint32_t m_flags = 0;
    uint32_t m_fee = 0;
    uint32_t m_mode = MODE_NONE;
    // The design as last gathered from the pickers or copied from the guild; it becomes the
    // guild's cape only through a purchase.
    GuildCape m_cape = {};
    bool m_zoom = true;
};

} // namespace

unsigned VnGuildTabardProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Checked before the next line reads through hdr.param, so a message without a frame goes
    // straight to the default handler.
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    CVnGuildTabard* page = (CVnGuildTabard*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The data points to a word that holds the create parameter, hence the two steps to reach
        // the transaction.
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        // The pointer is stored in the frame before Create runs, so a notification from a child
        // being built would already find the page.
        page = new (ALLOC(sizeof(CVnGuildTabard))) CVnGuildTabard(hdr.frameId);
        *hdr.param = page;
        page->Create(*open);
        break;
    }
    case FRAME_MSG_DESTROY: {
        // The default handling runs while the page still exists, and its answer is kept to be
        // returned after the object is freed.
        unsigned answer = FrameDefProc(header, data, result);
        if (page) {
            page->~CVnGuildTabard();
            FREE(page);
            *hdr.param = nullptr;
        }
        return answer;
    }
    // These cases use the page without a null test, so they rely on FRAME_MSG_CREATE having come
    // first.
    case FRAME_MSG_CHILD_NOTIFY: page->Notify(*(const FrameMsgNotify*)data); return 0;
    case UI_MSG_TRANSACTION_UPDATE:
    case UI_MSG_TRANSACTION_DONE:
    case UI_MSG_GOLD_CHANGED:
    case UI_MSG_GUILD_PLAYER_RANK:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_UPDATE: page->OnMessage(hdr.msgId, data); return 0;
    }
    return FrameDefProc(header, data, result);
}
