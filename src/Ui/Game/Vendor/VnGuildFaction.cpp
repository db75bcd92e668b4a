// The guild faction page: a player donates 5000 points of one faction to the standing of their guild's alliance,
// confirming by typing their own name. The page follows the player's points, allegiance and guild live.
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlEditFocusRelease.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/UiBox.h"

namespace {

// Length of a name without its end mark: the buffers hold NAME_CHARS + 1 characters, the edit
// accepts NAME_CHARS, and the comparison in Match covers the same number. The three must change
// together.
constexpr unsigned NAME_CHARS = 20;
// DONATION is both the threshold and the amount sent. LOW_POINTS splits the refusals below it: 0
// to 2499 points get one text, 2500 to 4999 another.
constexpr uint32_t DONATION = 5000, LOW_POINTS = 2499;
// The allegiance value that goes with either faction. Another value has to equal the page's own
// faction, or the donation is refused.
constexpr uint32_t ALLEGIANCE_NONE = 4;
// FLAG_NAME_MATCHES mirrors what the confirm frame last reported; FLAG_ISSUED marks a request that
// is still unanswered. Donating needs the first set and the second clear.
constexpr uint32_t FLAG_NAME_MATCHES = 0x1, FLAG_ISSUED = 0x2;
constexpr unsigned BORDER_FLAGS = 4, LABEL_TEXT_STYLE = 3, CONFIRM_LABEL_TEXT_STYLE = 8;
constexpr TextStringId TEXT_DONATE = 1010, TEXT_EXIT = 967, TEXT_HINT = 1009;

// What differs between the two factions: the ids of the two point stats, then the texts. The
// page's logic is the same for both and picks its row through Texts.
struct FactionTexts {
    unsigned ownStat, otherStat;
    TextStringId requirement, canDonate, allegianceElsewhere, lowPoints, otherFaction, fewPoints, noGuild;
    TextStringId confirmLabel, confirmText;
};
// The row index is the faction number, and the values follow the field order of FactionTexts, so a
// new field needs a value in the same position of both rows. The stat ids are mirrored: what is
// own for faction 0 is other for faction 1.
const FactionTexts kTexts[2] = {
    {1, 3, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 1, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};
// Factions 0 and 1 index the table directly; another number ends in the switch assertion.
const FactionTexts& Texts(uint32_t faction) {
    switch (faction) {
    case 0:
    case 1: return kTexts[faction];
    default: ASSERT_SWITCH(faction);
    }
}
// Gives an empty string both when the alliance has no leader and when the leader guild's name is
// not to be had, so the result can go into TextEncode without a null test.
const char16_t* LeaderGuildName() {
    uint32_t leader = GuildCliGetAllianceLeaderId();
    const char16_t* name = leader ? GuildCliGetName(leader) : nullptr;
    return name ? name : u"";
}
// The client call fills two values; the total is asked for because the call wants a place for it,
// and is then dropped.
uint32_t AllianceFaction() {
    uint32_t faction = 0, total = 0;
    GuildCliGetAllianceFaction(&faction, &total);
    return faction;
}

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 272, PAGE_HEIGHT = 340;
constexpr FrameFormControl kForm[] = {
    {VN_GUILD_FACTION_CHILD_STATUS, 6, 6, 260, 90, PLACED, 0, 0},
    {VN_GUILD_FACTION_CHILD_REQUIREMENT, 6, 100, 260, 20, PLACED, 0, 0},
    {VN_GUILD_FACTION_CHILD_CONFIRM, 6, 126, 260, 170, PLACED, 0, 0},
    {VN_GUILD_FACTION_CHILD_DONATE, 22, 308, 120, 24, PLACED, 0, 0},
    {VN_GUILD_FACTION_CHILD_EXIT, 146, 308, 120, 24, PLACED, 0, 0},
};
// Laid out for 260 by 170, the size kForm gives the confirm child. Changing one means changing the
// other.
constexpr FrameFormControl kConfirmForm[] = {
    {VN_GUILD_FACTION_CONFIRM_CHILD_LABEL, 4, 4, 252, 40, PLACED, 0, 0},
    {VN_GUILD_FACTION_CONFIRM_CHILD_TEXT, 4, 50, 252, 80, PLACED, 0, 0},
    {VN_GUILD_FACTION_CONFIRM_CHILD_EDIT, 4, 136, 252, 24, PLACED, 0, 0},
};

// The name check inside the page. The page hands over the player's name with SetName, Match
// compares it with the typed text, and the outcome goes back to the page as a notification.
// Pressing Enter on a matching name asks the page to donate; this frame sends no request itself.
class CVnGuildAdjustConfirm : public CUiCtlFrame {
public:
    // The create parameter is the faction number itself, not a pointer to a record, so one
    // dereference of data yields it.
    void OnFrameCreate(void* data) override {
        m_faction = (uint32_t) * (const uintptr_t*)data;
        const FactionTexts& texts = Texts(m_faction);
        FrameId label = FrameCreate(m_frameId, 0x300, VN_GUILD_FACTION_CONFIRM_CHILD_LABEL, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(label, 0, ~0u);
        FrameSetTextStyle(label, CONFIRM_LABEL_TEXT_STYLE);
        CtlTextMlSetCodedText(label, TextEncodeId(texts.confirmLabel));
        FrameId text = FrameCreate(m_frameId, 0x300, VN_GUILD_FACTION_CONFIRM_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        FrameId edit =
            FrameCreate(m_frameId, 0x92E300, VN_GUILD_FACTION_CONFIRM_CHILD_EDIT, UiCtlEditProc, 0, u"EditName");
        FrameAddClass(edit, GmCtlEditFocusReleaseProc, 0);
        // Keeps the typed text within the NAME_CHARS + 1 buffer that Match reads it into.
        CtlEditSetMaxLength(edit, NAME_CHARS);
        CtlSendValue90(edit, TextEncodeId(TEXT_HINT));
        FrameRegisterForm(m_frameId, u"VnGuildAdjustConfirm", 260, 170, std::size(kConfirmForm), kConfirmForm);
    }
    // Passes the state on to the edit. Through this the page's Controls locks the typed name while
    // a request is out.
    void OnFrameEnable(void* data) override { FrameEnable(Edit(), (int)(uintptr_t)data); }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != VN_GUILD_FACTION_CONFIRM_CHILD_EDIT) return;
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) Match();
        // Enter counts only with a matching name; the page tests its donate button as well before
        // it acts on this.
        if (notify.notifyId == CTL_EDIT_NOTIFY_ENTER && Matches())
            FrameNotify(m_frameId, VN_GUILD_FACTION_CONFIRM_NOTIFY_DONATE, nullptr, nullptr);
    }

    // The outcome of the last comparison lives in the edit's user data, not in a member. Match is
    // the one place that writes it.
    bool Matches() const { return FrameGetUserData(Edit()) != 0; }
    // Fills the paragraph with the player's name under key 7 and the leader guild under key 8, the
    // closing 0 ending the list. Match runs afterwards because text typed before the name was
    // known may match now.
    void SetName(const char16_t* name) {
        const FactionTexts& texts = Texts(m_faction);
        CtlTextMlSetCodedText(FrameGetChild(m_frameId, VN_GUILD_FACTION_CONFIRM_CHILD_TEXT),
                              TextEncode(texts.confirmText, 7, name, 8, LeaderGuildName(), 0));
        Match();
    }

private:
    FrameId Edit() const { return FrameGetChild(m_frameId, VN_GUILD_FACTION_CONFIRM_CHILD_EDIT); }
    // Compares the typed text with the name the page holds. Both buffers start zeroed, and an
    // empty name is no match, otherwise an empty edit would confirm a player whose name is not yet
    // known.
    void Match() {
        char16_t name[NAME_CHARS + 1] = {}, typed[NAME_CHARS + 1] = {};
        // The page answers during this call by copying its m_name through the result pointer, so
        // the buffer must have room for NAME_CHARS + 1 characters.
        FrameNotify(m_frameId, VN_GUILD_FACTION_CONFIRM_NOTIFY_GET_NAME, nullptr, name);
        CtlEditGetText(Edit(), NAME_CHARS + 1, typed);
        // Exactly as written: another letter case is another name.
        bool matches = name[0] && StrCmp(typed, name, NAME_CHARS) == 0;
        // Stops here when the outcome is unchanged, so the page hears of changes rather than of
        // every keystroke.
        if (matches == Matches()) return;
        // Stored before the notification, so that a call to Matches made while the page handles it
        // sees the new outcome.
        FrameSetUserData(Edit(), matches);
        FrameNotify(m_frameId, VN_GUILD_FACTION_CONFIRM_NOTIFY_MATCH, (void*)(uintptr_t)matches, nullptr);
    }

    uint32_t m_faction = 0;
};

// The page itself. Stat and guild messages lead to Recompute, which rewrites the status line and
// the controls from the client's current values. Donate sets FLAG_ISSUED, and the answer, refusal
// or success, clears it. The player's name arrives separately through OnFrameTextDecoded.
class CVnGuildAdjustFaction : public CUiCtlFrame {
public:
    // Creates the children first, since Recompute looks them up by code, and registers for
    // messages last.
    void OnFrameCreate(void* data) override {
        const CharTransactionOpen* open = *(const CharTransactionOpen* const*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_GUILD_ADJUST_FACTION,
                    "service == CHAR_TRANSACTION_GUILD_ADJUST_FACTION");
        // For this service the record's first value is the faction. It must be set before the
        // confirm frame is made, which receives it as its create parameter.
        m_faction = open->a;
        const FactionTexts& texts = Texts(m_faction);
        FrameId requirement =
            FrameCreate(m_frameId, 0x8300, VN_GUILD_FACTION_CHILD_REQUIREMENT, CtlTextProc, 0, u"TxtRequirement");
        FrameSetTextStyle(requirement, LABEL_TEXT_STYLE);
        // The text has two number places, keys 1 and 2, and both get 5000.
        CtlTextSetCodedText(requirement, TextEncode(texts.requirement, 1, DONATION, 2, DONATION, 0));
        FrameId status = FrameCreate(m_frameId, 0x300, VN_GUILD_FACTION_CHILD_STATUS, CtlTextMlProc, 0, u"TxtStatus");
        FrameSetMouseFlags(status, 0, ~0u);
        FrameId confirm = FrameCreate(m_frameId, 0x300, VN_GUILD_FACTION_CHILD_CONFIRM, VnGuildAdjustConfirmProc,
                                      m_faction, u"Confirm");
        FrameAddClass(confirm, UiCtlBorderProc, BORDER_FLAGS);
        FrameId donate = FrameCreate(m_frameId, 0x40300, VN_GUILD_FACTION_CHILD_DONATE, UiCtlBtnProc,
                                     (uintptr_t)TextEncodeId(TEXT_DONATE), u"BtnDonate");
        FrameEnable(donate, 0);
        FrameCreate(m_frameId, 0x40300, VN_GUILD_FACTION_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_EXIT),
                    u"BtnExit");
        // Without the player's name nothing can be confirmed: the donate button stays disabled.
        if (const char16_t* name = CharCliPlayerGetName(MissionCliGetPlayerId()))
            FrameDecodeText(m_frameId, name, 0); // coded
        else
            LogMsgA(LOG_TYPE_ERROR, "VnGuildAdjustFactionProc: player %u has no name", MissionCliGetPlayerId());
        // If the name is not decoded by now, m_name is still empty in this first status text;
        // OnFrameTextDecoded writes the line again.
        Recompute();
        FrameRegisterForm(m_frameId, u"VnGuildAdjustFaction", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
        // VnGuildAdjustFactionProc has a case for the same six messages. One added here needs a
        // case there too, or OnMessage does not see it.
        for (unsigned msg : {UI_MSG_CHAR_STAT_CHANGED, UI_MSG_TRANSACTION_UPDATE, UI_MSG_TRANSACTION_DONE,
                             UI_MSG_GUILD_UPDATE, UI_MSG_GUILD_RESET, UI_MSG_GUILD_FACTION})
            FrameRegisterMsg(m_frameId, msg);
    }
    void OnFrameTextDecoded(void* data) override {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        // Must come before SET_NAME below: that message makes the confirm frame ask back for the
        // name, and the answer is read from m_name.
        ChatCopyPlayerName(m_name, decoded.text, NAME_CHARS + 1);
        Status();
        FrameSendMsg(Confirm(), VN_GUILD_FACTION_CONFIRM_MSG_SET_NAME, m_name, nullptr);
        // The confirm frame notifies only when its outcome changes, so the page asks for the
        // present one and sets its flag from that.
        uint32_t matches = 0;
        FrameSendMsg(Confirm(), VN_GUILD_FACTION_CONFIRM_MSG_MATCHES, nullptr, &matches);
        // Sets or clears the one bit and leaves FLAG_ISSUED as it was.
        m_flags = matches ? m_flags | FLAG_NAME_MATCHES : m_flags & ~FLAG_NAME_MATCHES;
        Controls();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case VN_GUILD_FACTION_CHILD_DONATE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Donate();
            break;
        case VN_GUILD_FACTION_CHILD_EXIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_GUILD_FACTION_CHILD_CONFIRM:
            if (notify.notifyId == VN_GUILD_FACTION_CONFIRM_NOTIFY_MATCH) {
                m_flags = notify.data ? m_flags | FLAG_NAME_MATCHES : m_flags & ~FLAG_NAME_MATCHES;
                Controls();
            }
            // Enter is turned into a click on the donate button, so both ways reach Donate under
            // the same condition. The enabled test keeps Enter from running into Donate's
            // assertion while a request is out.
            if (notify.notifyId == VN_GUILD_FACTION_CONFIRM_NOTIFY_DONATE) {
                FrameId donate = FrameGetChild(m_frameId, VN_GUILD_FACTION_CHILD_DONATE);
                if (FrameIsEnabled(donate)) CtlBtnClick(donate);
            }
            // Serves Match in the confirm frame; the receiver's buffer has to hold NAME_CHARS + 1
            // characters.
            if (notify.notifyId == VN_GUILD_FACTION_CONFIRM_NOTIFY_GET_NAME && notify.result)
                StrCopy((char16_t*)notify.result, m_name, NAME_CHARS + 1);
            break;
        }
    }

    void OnMessage(unsigned msgId, const void* data) {
        const FactionTexts& texts = Texts(m_faction);
        switch (msgId) {
        case UI_MSG_CHAR_STAT_CHANGED: {
            // The stat's id travels in the pointer value itself; there is nothing to dereference.
            uintptr_t stat = (uintptr_t)data;
            if (stat == texts.ownStat || stat == texts.otherStat) Recompute();
            break;
        }
        // Any of these may change the player's guild, the alliance's leader or its faction, so
        // everything is read anew.
        case UI_MSG_GUILD_UPDATE:
        case UI_MSG_GUILD_RESET:
        case UI_MSG_GUILD_FACTION: Recompute(); break;
        case UI_MSG_TRANSACTION_UPDATE: {
            const uint32_t* update = (const uint32_t*)data;
            // The message carries the service it answers in its first value. Answers for other
            // services, or ones that come with no request of this page out, are left alone.
            if (update[0] != CHAR_TRANSACTION_GUILD_ADJUST_FACTION || !(m_flags & FLAG_ISSUED)) break;
            m_flags &= ~FLAG_ISSUED;
            Controls();
            // The result box has a fixed child code, so an earlier one is removed before another
            // takes that code.
            if (FrameId box = FrameGetChild(m_frameId, VN_GUILD_FACTION_CHILD_RESULT)) FrameDestroy(box);
            UiMessageBoxCreate(m_frameId, VN_GUILD_FACTION_CHILD_RESULT,
                               TextEncodeId(VnTransactionErrorTextId(update[0], update[1])), false, false);
            break;
        }
        // Success lifts the lock and nothing more. The status line is rewritten by Recompute when
        // the stat message arrives.
        case UI_MSG_TRANSACTION_DONE:
            if (*(const uint32_t*)data != CHAR_TRANSACTION_GUILD_ADJUST_FACTION || !(m_flags & FLAG_ISSUED)) break;
            m_flags &= ~FLAG_ISSUED;
            Controls();
            break;
        }
    }

private:
    FrameId Confirm() const { return FrameGetChild(m_frameId, VN_GUILD_FACTION_CHILD_CONFIRM); }
    uint32_t Points() const { return CharCliGetStat(Texts(m_faction).ownStat); }
    // The conditions apart from points: the player is in a guild, has no allegiance or this one,
    // and the alliance stands with this faction. With m_faction 1, allegiance 4 or 1 passes and 0
    // fails.
    bool Structural() const {
        uint32_t allegiance = CharCliGetStatBalance();
        return GuildCliGetPlayerGuildId() && (allegiance == ALLEGIANCE_NONE || allegiance == m_faction) &&
               AllianceFaction() == m_faction;
    }
    // Adds the points: 4999 is refused, 5000 is enough.
    bool Eligible() const { return Structural() && Points() >= DONATION; }

    void Recompute() {
        FrameId requirement = FrameGetChild(m_frameId, VN_GUILD_FACTION_CHILD_REQUIREMENT);
        bool structural = Structural();
        // Compared before FrameShow, which would make both sides equal. The page is redrawn only
        // when the requirement line appears or goes.
        if (structural != (FrameIsShown(requirement) != 0)) FrameInvalidateRect(m_frameId);
        FrameShow(requirement, structural);
        Status();
        Controls();
    }
    void Status() {
        const FactionTexts& texts = Texts(m_faction);
        uint32_t allegiance = CharCliGetStatBalance(), points = Points(), alliance = AllianceFaction();
        // The text for a player who may donate; the chain below replaces it with the first
        // obstacle found.
        TextStringId text = texts.canDonate;
        // The order decides which reason is told when several hold: allegiance, then guild, then
        // the alliance's faction, and points last. With the rest in order, 2499 points give
        // lowPoints, 2500 give fewPoints and 5000 leave canDonate.
        if (allegiance != ALLEGIANCE_NONE && allegiance != m_faction)
            text = texts.allegianceElsewhere;
        else if (!GuildCliGetPlayerGuildId())
            text = texts.noGuild;
        else if (alliance != m_faction)
            text = texts.otherFaction;
        else if (points <= LOW_POINTS)
            text = texts.lowPoints;
        else if (points < DONATION)
            text = texts.fewPoints;
        // The same arguments go along with whichever text was chosen, so the keys must keep their
        // meaning across the status texts of both factions.
        CtlTextMlSetCodedText(
            FrameGetChild(m_frameId, VN_GUILD_FACTION_CHILD_STATUS),
            TextEncode(text, 1, alliance, 2, points, 3, DONATION, 7, m_name, 8, LeaderGuildName(), 0));
    }
    // Hides the confirm block and the button from a player who cannot donate, and locks both while
    // a request is out. To be called after each change of m_flags.
    void Controls() {
        bool eligible = Eligible();
        FrameShow(Confirm(), eligible);
        FrameEnable(Confirm(), eligible && !(m_flags & FLAG_ISSUED));
        FrameId donate = FrameGetChild(m_frameId, VN_GUILD_FACTION_CHILD_DONATE);
        FrameShow(donate, eligible);
        // Both bits are masked and compared with the name bit alone: flags 1 enable the button,
        // while 0 (no match) and 3 (match, but request out) do not.
        FrameEnable(donate, eligible && (m_flags & (FLAG_NAME_MATCHES | FLAG_ISSUED)) == FLAG_NAME_MATCHES);
    }
    void Donate() {
        ASSERT_TEXT(!(m_flags & FLAG_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
        // Set before the request goes out, so that Controls locks the page and the answer is
        // recognised as this page's own.
        m_flags |= FLAG_ISSUED;
        Controls();
        CharCliSendDialogRequest(0, m_faction, DONATION);
    }

    // Empty until the coded name has been decoded.
    char16_t m_name[NAME_CHARS + 1] = {};
    uint32_t m_faction = 0;
    uint32_t m_flags = 0;
};

} // namespace

// Answers the page's two messages itself and leaves the rest to the instance handler, which calls
// the On... methods.
unsigned VnGuildAdjustConfirmProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case VN_GUILD_FACTION_CONFIRM_MSG_MATCHES:
        ASSERT_TEXT(result, "canExecute");
        *(uint32_t*)result = static_cast<CVnGuildAdjustConfirm*>(UiCtlInstanceGet(hdr))->Matches();
        return 0;
    case VN_GUILD_FACTION_CONFIRM_MSG_SET_NAME:
        ASSERT_TEXT(data, "playerName");
        static_cast<CVnGuildAdjustConfirm*>(UiCtlInstanceGet(hdr))->SetName((const char16_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnGuildAdjustConfirm>(header, data, result);
}

unsigned VnGuildAdjustFactionProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // These go to OnMessage and stop here; the frame's own messages take the path through
    // UiCtlInstanceProc.
    case UI_MSG_CHAR_STAT_CHANGED:
    case UI_MSG_TRANSACTION_UPDATE:
    case UI_MSG_TRANSACTION_DONE:
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_FACTION:
        static_cast<CVnGuildAdjustFaction*>(UiCtlInstanceGet(hdr))->OnMessage(hdr.msgId, data);
        return 0;
    }
    return UiCtlInstanceProc<CVnGuildAdjustFaction>(header, data, result);
}
