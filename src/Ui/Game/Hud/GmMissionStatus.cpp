// The mission status frame and its notice items.
#include "Ui/Game/Hud/GmMissionStatus.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Char/Cli/CharCli.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Score/Score.h"

namespace {

constexpr unsigned ITEM_STYLE = 0x300, SCORE_STYLE = 0x300, BUTTON_STYLE = 0x40300, CLOCK_STYLE = 0x80300,
                   TEXT_STYLE = 0x4300;
constexpr unsigned ITEM_TEXT_STYLE = 8;
constexpr uintptr_t ITEM_FONT_FLAGS = 8;
constexpr TextStringId TEXT_ENTER = 1210, TEXT_CANCEL = 24, TEXT_TOURNAMENT = 63139, TEXT_LEADER_WAIT = 59834,
                       TEXT_NO_NAME = 3;
constexpr uint32_t ALERT_COLOR = 0x40FF0000;
constexpr unsigned CLOCK_TIMER = 0;
// The clock text holds whole seconds but is looked at again four times a second, so a change of
// second shows with little delay. FLASH_SECONDS goes to the Enter button with its flash message.
constexpr float TICK_SECONDS = 0.25f, FLASH_SECONDS = 0.5f;
// In whole shown seconds and inclusive: the Enter button flashes at 30 and below, not at 31.
constexpr unsigned FLASH_FROM = 30;
constexpr float MESSAGE_MAX_WIDTH = 300, ITEM_GAP = 4, BUTTON_MIN_WIDTH = 100;
// PAIR_GAP is half of ROW_GAP, and the layout of a pair relies on that to keep the centre line in
// the middle of the gap.
constexpr float ROW_GAP = 10, PAIR_GAP = 5;
constexpr uint32_t MISSION_TYPE_NO_CANCEL = 4;

// The payloads of the mission and party clients' broadcasts.
struct PartyWaitMsg {
    // Null or empty text takes the notice away, whatever the other fields hold.
    const CodedString* text;
    uint32_t cancel, seconds;
};
struct TournamentStatusMsg {
    const CodedString* text;
    // The low three bits of options choose the alert colour and the buttons; action comes back as
    // the payload of the Enter or tournament click.
    uint32_t options, action, seconds;
};
struct MissionClockMsg {
    // A nonzero noTime leaves the clock line out and shows the text alone.
    uint32_t tip, noTime;
    const CodedString* text;
};

// The plain box behind a notice that is not a tip window: padding only.
unsigned BoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_PADDING) {
        float* padding = (float*)result;
        padding[0] = 7, padding[1] = 9, padding[2] = 7, padding[3] = 9;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// One notice box, driven by the record that Apply receives. Apply stores the flags, picks the
// background, sets up the clock and text children and builds the buttons; from then on the timer
// calls Tick, which refreshes the clock and may rebuild the buttons when flashing starts. Children
// are looked up by code each time instead of being kept in fields, so a destroyed child leaves no
// stale id behind.
class CMissionStatusItem : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // Without this registration the tournament button would keep the enabled state it was
        // built with.
        FrameRegisterMsg(m_frameId, UI_MSG_AUTO_TOURN_SHOWN);
    }

    // Can be called again on a live item: text and clock children are reused, created or destroyed
    // to match the new record. The flags must be stored first, because the background, the tick
    // and the buttons all read them.
    void Apply(const MissionStatusItemMsg& msg) {
        ASSERT(msg.clockSeconds == 0 || msg.timerType != TIMER_TYPE_NONE);
        m_flags = msg.flags;
        m_actionParam = msg.actionParam;
        SetBackground((m_flags & MISSION_STATUS_FLAG_TIP) != 0);
        // A timer left from the previous record would go on ticking under a notice without a
        // clock. Tick arms it again where one is wanted.
        FrameKillTimer(m_frameId, CLOCK_TIMER);
        m_timerType = msg.timerType;
        if (m_timerType == TIMER_TYPE_COUNTDOWN && !msg.clockSeconds) {
            // The server's countdown that is already over: the notice shows without a clock.
            LogMsgA(LOG_TYPE_ERROR, "Mission status: countdown of 0 seconds shown without its clock");
            m_timerType = TIMER_TYPE_NONE;
        }
        if (m_timerType != TIMER_TYPE_NONE) {
            // Only a countdown takes its start from the record. Counting up begins at 0, and the
            // mission clock replaces this 0 in the forced tick below.
            m_timeSec = m_timerType == TIMER_TYPE_COUNTDOWN ? msg.clockSeconds : 0;
            if (!Child(MISSION_STATUS_ITEM_CLOCK)) MakeText(MISSION_STATUS_ITEM_CLOCK, CLOCK_STYLE);
            // Forced, because the new child has no text yet although the time has not changed; it
            // also arms the first timer. The clock child must exist by now, since Tick looks it
            // up.
            Tick(true, 0);
        } else if (FrameId clock = Child(MISSION_STATUS_ITEM_CLOCK)) {
            FrameDestroy(clock);
        }
        FrameId text = Child(MISSION_STATUS_ITEM_TEXT);
        // Null and empty both count as no text, and an old text child is then removed so that it
        // takes no room in the layout.
        if (msg.codedText && msg.codedText[0]) {
            if (!text) text = MakeText(MISSION_STATUS_ITEM_TEXT, TEXT_STYLE);
            CtlTextSetCodedText(text, msg.codedText);
        } else if (text) {
            FrameDestroy(text);
        }
        // Comes after the tick, which may have switched the flashing flag, so the buttons are
        // built from the final flags.
        RebuildButtons();
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        uint32_t action = m_actionParam;
        switch (notify.childCode) {
        case MISSION_STATUS_ITEM_ENTER: FrameBroadcastMsg(UI_MSG_PARTY_ENTER_MISSION, &action, nullptr); break;
        case MISSION_STATUS_ITEM_CANCEL:
            // At once, so that a second click cannot ask again before the server answers.
            FrameEnable(notify.childId, 0);
            PartyCliCancelTransfer();
            break;
        case MISSION_STATUS_ITEM_TOURNAMENT: FrameBroadcastMsg(UI_MSG_OPEN_TOURNAMENT, &action, nullptr); break;
        }
    }

    void OnFrameTimer(void* data) override {
        const FrameMsgTimer& timer = *(const FrameMsgTimer*)data;
        // The timer is armed again inside Tick, so the clock runs for as long as each tick sets
        // the next.
        if (timer.code == CLOCK_TIMER) Tick(false, timer.elapsed);
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // The same routine serves layout and measuring, so the measured size and the actual
        // placement follow the same order, gaps and widths.
        Arrange(layout.width, layout.height, false, nullptr);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {};
        Arrange(measure.width, measure.height, true, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    void OnTournamentShown(uint32_t shown) {
        // A nonzero value disables the button. The notice may have no such button, in which case
        // nothing happens.
        if (FrameId button = Child(MISSION_STATUS_ITEM_TOURNAMENT)) FrameEnable(button, shown == 0);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    FrameId MakeText(unsigned code, unsigned style) {
        FrameId text = FrameCreate(m_frameId, style, code, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(text, ITEM_TEXT_STYLE);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_FLAGS, (void*)ITEM_FONT_FLAGS, nullptr);
        return text;
    }

    // The child code doubles as the button's identity: OnFrameChildNotify chooses the action by
    // it.
    FrameId MakeButton(unsigned code, TextStringId label) {
        FrameId button = FrameCreate(m_frameId, BUTTON_STYLE, code, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(button, TextEncodeId(label));
        return button;
    }

    // The background is a class added to the item's own frame. It is swapped only when the kind
    // changes or none is set yet, and the old one is popped first so that tip and plain box never
    // lie on each other.
    void SetBackground(bool tip) {
        if (!m_backgroundClass || m_isTip != tip) {
            if (m_backgroundClass) FramePopClass(m_frameId, m_backgroundClass);
            m_backgroundClass = FrameAddClass(m_frameId, tip ? UiCtlTipProc : BoxProc, 0);
            m_isTip = tip;
        }
        // The alert colour is a message for the tip class, so it is sent after that class is in
        // place and not at all for a plain box.
        if (tip && (m_flags & MISSION_STATUS_FLAG_ALERT))
            FrameSendMsg(m_frameId, UI_CTL_MSG_SET_BACKGROUND, (void*)(uintptr_t)ALERT_COLOR, nullptr);
        FrameInvalidateRect(m_frameId);
    }

    // Destroys whichever buttons exist and creates those the flags ask for, so it can run at any
    // time after m_flags is set. The order of creation does not matter on screen, as Arrange
    // places the buttons in its own order.
    void RebuildButtons() {
        for (unsigned code : {MISSION_STATUS_ITEM_ENTER, MISSION_STATUS_ITEM_CANCEL, MISSION_STATUS_ITEM_TOURNAMENT})
            if (FrameId button = Child(code)) FrameDestroy(button);
        if (m_flags & MISSION_STATUS_FLAG_TOURNAMENT_BUTTON) {
            FrameId button = MakeButton(MISSION_STATUS_ITEM_TOURNAMENT, TEXT_TOURNAMENT);
            uint32_t shown = 0;
            // Asks by broadcast whether the tournament window is shown. With no answer the preset
            // 0 stands and the button is enabled; later changes arrive through OnTournamentShown.
            FrameBroadcastMsg(UI_MSG_AUTO_TOURN_IS_SHOWN, nullptr, &shown);
            FrameEnable(button, shown == 0);
        }
        if (m_flags & MISSION_STATUS_FLAG_ENTER_BUTTON) {
            FrameId button = MakeButton(MISSION_STATUS_ITEM_ENTER, TEXT_ENTER);
            if (m_flags & MISSION_STATUS_FLAG_FLASHING) {
                float seconds = FLASH_SECONDS;
                FrameSendMsg(button, CTL_BTN_MSG_SET_FLASH, &seconds, nullptr);
            }
        }
        if (m_flags & MISSION_STATUS_FLAG_CANCEL_BUTTON) MakeButton(MISSION_STATUS_ITEM_CANCEL, TEXT_CANCEL);
    }

    // Moves the time on by elapsed seconds, rewrites the clock only when the rounded second
    // changes or force is set, and arms the next timer. From 12.25 to 12.0 the shown value stays
    // 12 and no text is set.
    void Tick(bool force, float elapsed) {
        double next = m_timeSec;
        switch (m_timerType) {
        // Stops at 0, so that a late timer cannot take the time below zero before it is converted
        // to unsigned.
        case TIMER_TYPE_COUNTDOWN: next = std::max(0.0, m_timeSec - elapsed); break;
        case TIMER_TYPE_COUNT_UP: next = m_timeSec + elapsed; break;
        // Read afresh from the mission client instead of adding up elapsed, so timer delays do not
        // build up. The client's milliseconds become seconds here: 90500 gives 90.5.
        case TIMER_TYPE_MISSION_CLOCK: {
            uint32_t ms = 0;
            MissionCliGetClock(&ms);
            next = ms / 1000.0;
            break;
        }
        }
        unsigned shown = MathRoundUnsigned((float)next);
        if (force || shown != MathRoundUnsigned((float)m_timeSec)) {
            // Flashing belongs to a countdown with an Enter button. The buttons are rebuilt only
            // when the wanted state differs from the flag: a countdown from 45 builds them plain,
            // switches once when 30 is first shown, and leaves them alone after that.
            if ((m_flags & MISSION_STATUS_FLAG_ENTER_BUTTON) && m_timerType == TIMER_TYPE_COUNTDOWN) {
                bool flash = shown <= FLASH_FROM;
                if (flash != ((m_flags & MISSION_STATUS_FLAG_FLASHING) != 0)) {
                    // Toggling is enough, since this point is reached only when the flag is the
                    // opposite of the wanted state.
                    m_flags ^= MISSION_STATUS_FLAG_FLASHING;
                    RebuildButtons();
                }
            }
            if (FrameId clock = Child(MISSION_STATUS_ITEM_CLOCK))
                CtlTextSetCodedText(clock, ConstTimeGetDurationText(shown));
        }
        // Stored after the comparison, which needs the old value, and without rounding. Storing
        // the rounded second would lose the quarter seconds, and a countdown could stick at one
        // number.
        m_timeSec = next;
        FrameSetTimer(m_frameId, CLOCK_TIMER, TICK_SECONDS);
    }

    // The message on top, the clock under it, then the buttons, each centred and taking its height off the top.
    void Arrange(float width, float height, bool measure, Vec2* size) {
        // The area still free. Each placed child and each gap takes its height off the top, so the
        // order of the calls below is the order on screen.
        MathRect rect = {0, 0, width, height};
        constexpr unsigned PLACE = CENTER | TOP | STACK_V;
        // Places one child, or when measuring adds its room to size without moving it. A missing
        // or hidden child takes neither height nor gap, so a notice without a clock closes up.
        // size is used only when measuring and may be null otherwise.
        auto place = [&](unsigned code, FrameMarginsParams* params, float gap) {
            FrameId child = Child(code);
            if (!child || !FrameIsShown(child)) return;
            if (measure)
                FrameMarginsOccupy(child, PLACE, &rect, size, params);
            else
                FrameSetMargins(child, PLACE, &rect, params);
            if (!gap) return;
            if (measure)
                FrameMarginsInsetOccupy(gap, TOP, &rect, size);
            else
                FrameMarginsInset(gap, TOP, &rect);
        };
        if (FrameId text = Child(MISSION_STATUS_ITEM_TEXT)) {
            // The text gets exactly its preferred width up to the cap: 180 stays 180, 420 becomes
            // 300. The child is checked first because its preferred size is needed before place is
            // called.
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT,
                                         std::min(FrameGetPreferredSize(text).x, MESSAGE_MAX_WIDTH), 0};
            place(MISSION_STATUS_ITEM_TEXT, &params, ITEM_GAP);
        }
        place(MISSION_STATUS_ITEM_CLOCK, nullptr, ITEM_GAP);
        // The stacking order, which differs from the order of the child codes. The width is a
        // minimum, so a longer label can widen its button.
        for (unsigned code : {MISSION_STATUS_ITEM_TOURNAMENT, MISSION_STATUS_ITEM_ENTER, MISSION_STATUS_ITEM_CANCEL}) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_MIN_WIDTH, 0};
            place(code, &params, 0);
        }
    }

    // The id from FrameAddClass, kept because FramePopClass needs it to take the background off
    // again.
    unsigned m_backgroundClass = 0; // 0: none
    uint32_t m_actionParam = 0;
    uint32_t m_flags = 0;
    bool m_isTip = false;
    // This and m_timeSec are set by Apply before the first Tick reads them; the initial values are
    // not shown.
    uint32_t m_timerType = TIMER_TYPE_MISSION_CLOCK;
    // Seconds with their fraction; rounding is done only for display.
    double m_timeSec = 0;
};

// Keeps at most one item per notice code and arranges the items with the score box. A broadcast
// reaches MissionStatusProc, which turns it into Show, Remove, Notice, OnPartyState or OnClock;
// these create or destroy item children and then call UpdateScore, which settles the score box's
// visibility and updates the frame's rectangle. No list of notices is kept: a notice is up exactly
// when its child exists.
class CMissionStatus : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // Created once and afterwards only hidden or shown, never destroyed here, because Wide
        // measures it on every layout and measure.
        FrameCreate(m_frameId, SCORE_STYLE, MISSION_STATUS_CHILD_SCORE, ScoreBoxListProc, 0, nullptr);
        for (unsigned msgId : {UI_MSG_PARTY_STATE, UI_MSG_PARTY_WAIT, UI_MSG_PARTY_DISTRICT_CHANGE,
                               UI_MSG_TOURNAMENT_STATUS, UI_MSG_MISSION_CLOCK_CLEARED, UI_MSG_MISSION_CLOCK})
            FrameRegisterMsg(m_frameId, msgId);
    }

    // Replaces any item with the same code, so nothing of the old notice carries over. The record
    // is taken by value because the tip flag is added to it; every notice that comes through here
    // is therefore a tip window.
    void Show(unsigned code, MissionStatusItemMsg msg) {
        if (FrameId old = Child(code)) FrameDestroy(old);
        FrameId item = FrameCreate(m_frameId, ITEM_STYLE, code, MissionStatusItemProc, 0, nullptr);
        msg.flags |= MISSION_STATUS_FLAG_TIP;
        FrameSendMsg(item, FRAME_MSG_EX, &msg, nullptr);
        UpdateScore();
    }

    void Remove(unsigned code) {
        if (FrameId item = Child(code)) FrameDestroy(item);
        UpdateScore();
    }

    // With a text the notice shows, with a start value it counts down; without a text it goes.
    void Notice(unsigned code, const CodedString* text, uint32_t flags, uint32_t seconds, uint32_t action) {
        if (!text || !text[0]) return Remove(code);
        // The timer type follows from seconds, which satisfies the item's assertion that a nonzero
        // start value comes with a timer. With 0 seconds there is no clock at all.
        Show(code, {seconds, 0, flags, text, seconds ? TIMER_TYPE_COUNTDOWN : TIMER_TYPE_NONE, action});
    }

    void OnPartyState(uint32_t state) {
        // Once the party is formed the call changes nothing: neither is the wait notice shown, nor
        // is an existing one removed.
        if (PartyCliIsPartyFormed()) return;
        if (!state) return Remove(MISSION_STATUS_CHILD_REDIRECT);
        const PartyCliPlayer* leader = PartyCliGetPlayer(0, 0);
        if (!leader) {
            LogMsgA(LOG_TYPE_ERROR, "Mission status: party state %u without a first player", state);
            return;
        }
        const CodedString* name = CharCliPlayerGetName(leader->playerId);
        // A missing name is replaced by a stock text, so the sentence is never encoded with a null
        // or empty parameter.
        if (!name || !name[0]) name = TextEncodeId(TEXT_NO_NAME);
        TArray<CodedString> text;
        TextEncodeTo(&text, TEXT_LEADER_WAIT, 10u, name, 0u);
        Show(MISSION_STATUS_CHILD_REDIRECT, {0, 0, 0, text.Ptr(), TIMER_TYPE_NONE, 0});
    }

    // Builds the item directly instead of through Show, because this notice may be a plain box:
    // tip decides, where Show would force the tip flag on.
    void OnClock(uint32_t tip, uint32_t noTime, const CodedString* text) {
        Remove(MISSION_STATUS_CHILD_CLOCK);
        FrameId item =
            FrameCreate(m_frameId, ITEM_STYLE, MISSION_STATUS_CHILD_CLOCK, MissionStatusItemProc, 0, nullptr);
        FrameUpdateRect(m_frameId);
        uint32_t flags = tip ? MISSION_STATUS_FLAG_TIP : 0;
        // Cancel is offered only when all four conditions hold: an outpost map, a mission type
        // other than the excluded one, a transfer under way and a formed party. The click then
        // calls PartyCliCancelTransfer.
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST && MissionCliGetMissionType() != MISSION_TYPE_NO_CANCEL &&
            PartyCliIsTransferring() && PartyCliIsPartyFormed())
            flags |= MISSION_STATUS_FLAG_CANCEL_BUTTON;
        const MissionStatusItemMsg msg = {0, 0, flags, text, noTime ? TIMER_TYPE_NONE : TIMER_TYPE_MISSION_CLOCK, 0};
        FrameSendMsg(item, FRAME_MSG_EX, (void*)&msg, nullptr);
        UpdateScore();
    }

    // Heights count from the bottom, so height - size.y puts an item against the top edge. The
    // items are placed first, and row gathers the height they take, gap included, so that the
    // score box can go directly under them.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float width = layout.width, height = layout.height;
        bool wide = Wide(width, height);
        Items items = Existing(wide);
        float row = 0;
        if (wide) {
            Vec2 sizes[3] = {};
            float total = 0;
            for (unsigned i = 0; i < items.count; ++i) {
                sizes[i] = FrameGetPreferredSize(items.ids[i]);
                row = std::max(row, sizes[i].y);
                total += sizes[i].x;
            }
            // A pair meets at the centre; one or three stand centred as a whole.
            float x = items.count == 2 ? width / 2 - PAIR_GAP - sizes[0].x
                                       : width / 2 - (total + ROW_GAP * (items.count ? items.count - 1 : 0)) / 2;
            for (unsigned i = 0; i < items.count; ++i) {
                FrameSetRect(items.ids[i], {x, height - sizes[i].y}, sizes[i]);
                x += sizes[i].x + ROW_GAP;
            }
            // Without items row stays 0 and the score box moves up to the top edge.
            if (items.count) row += ROW_GAP;
        } else {
            float top = height;
            for (unsigned i = 0; i < items.count; ++i) {
                Vec2 size = FrameGetPreferredSize(items.ids[i]);
                top -= size.y;
                FrameSetRect(items.ids[i], {width / 2 - size.x / 2, top}, size);
                // The gap is taken after each item, the last included, and row grows by the same
                // amount, so the score box keeps its distance from the lowest one.
                top -= ROW_GAP;
                row += size.y + ROW_GAP;
            }
        }
        FrameId score = Child(MISSION_STATUS_CHILD_SCORE);
        if (score && FrameIsShown(score)) {
            Vec2 size = FrameGetPreferredSizeWithin(score, {width, height});
            FrameSetRect(score, {width / 2 - size.x / 2, height - row - size.y}, size);
        }
    }

    // Uses the same Wide and Existing choices as the layout. Items add up along the direction of
    // the arrangement and the largest counts across it: 120 x 40 and 100 x 60 give 230 x 60 in a
    // row, 120 x 110 in a column.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        bool wide = Wide(measure.width, measure.height);
        Items items = Existing(wide);
        Vec2 size = {};
        for (unsigned i = 0; i < items.count; ++i) {
            Vec2 item = FrameGetPreferredSize(items.ids[i]);
            float gap = i ? ROW_GAP : 0;
            size = wide ? Vec2{size.x + gap + item.x, std::max(size.y, item.y)}
                        : Vec2{std::max(size.x, item.x), size.y + gap + item.y};
        }
        FrameId score = Child(MISSION_STATUS_CHILD_SCORE);
        if (score && FrameIsShown(score))
            size.y += FrameGetPreferredSizeWithin(score, {measure.width, measure.height}).y + ROW_GAP;
        // The result is never smaller than the area offered; only larger contents raise it.
        measure.size[0] = std::max(size.x, measure.width);
        measure.size[1] = std::max(size.y, measure.height);
    }

private:
    struct Items {
        FrameId ids[3];
        unsigned count;
    };

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // The score box shows only while no notice of the party does.
    void UpdateScore() {
        // The mission clock is left out on purpose of the rule: it can stand together with the
        // score box.
        bool notice = Child(MISSION_STATUS_CHILD_REDIRECT) || Child(MISSION_STATUS_CHILD_PARTY_WAIT);
        FrameShow(Child(MISSION_STATUS_CHILD_SCORE), !notice);
        FrameUpdateRect(m_frameId);
    }

    // The notices in the order they stand in a row or a column: the redirect, the clock, then the party wait, which
    // in a row stands left of the clock when no redirect notice precedes it.
    Items Existing(bool wide) const {
        Items items = {};
        FrameId redirect = Child(MISSION_STATUS_CHILD_REDIRECT), clock = Child(MISSION_STATUS_CHILD_CLOCK),
                wait = Child(MISSION_STATUS_CHILD_PARTY_WAIT);
        // Missing notices are skipped, so the ids lie without holes from index 0 and count is at
        // most 3.
        for (FrameId id : {redirect, clock, wait})
            if (id) items.ids[items.count++] = id;
        // Here the list holds exactly the clock and the wait, so writing both entries swaps them
        // and count stays 2.
        if (wide && !redirect && clock && wait) items.ids[0] = wait, items.ids[1] = clock;
        return items;
    }

    // The arrangement follows the score box's shape in the area: a row when it is wider than tall.
    bool Wide(float width, float height) const {
        // Measured even while the score box is hidden, so the direction does not depend on its
        // visibility. Equal sides give a column.
        Vec2 score = FrameGetPreferredSizeWithin(Child(MISSION_STATUS_CHILD_SCORE), {width, height});
        return score.y < score.x;
    }
};

CMissionStatus* Status(const FrameMsgHdr* hdr) {
    return static_cast<CMissionStatus*>(UiCtlInstanceGet(*hdr));
}

} // namespace

unsigned MissionStatusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const uint32_t* words = (const uint32_t*)data;
    switch (hdr->msgId) {
    // The state word is the data pointer's own value here, while the broadcast below passes a
    // pointer to it. Reading this one through words would follow a number as an address.
    case FRAME_MSG_EX: Status(hdr)->OnPartyState((uint32_t)(uintptr_t)data); break;
    case UI_MSG_PARTY_STATE: Status(hdr)->OnPartyState(words[0]); break;
    case UI_MSG_PARTY_WAIT: {
        const PartyWaitMsg& wait = *(const PartyWaitMsg*)data;
        uint32_t flags = wait.cancel ? MISSION_STATUS_FLAG_CANCEL_BUTTON : 0;
        // Shares its child with the leader wait of OnPartyState, so whichever message comes later
        // replaces the other's notice.
        Status(hdr)->Notice(MISSION_STATUS_CHILD_REDIRECT, wait.text, flags, wait.seconds, 0);
        break;
    }
    case UI_MSG_TOURNAMENT_STATUS: {
        const TournamentStatusMsg& notice = *(const TournamentStatusMsg*)data;
        // Options 5, for example, gives the alert colour, an Enter button and a tournament button,
        // flags 0x43, and no Cancel.
        uint32_t flags = (notice.options & 1 ? MISSION_STATUS_FLAG_ALERT | MISSION_STATUS_FLAG_ENTER_BUTTON : 0) |
                         (notice.options & 2 ? MISSION_STATUS_FLAG_CANCEL_BUTTON : 0) |
                         (notice.options & 4 ? MISSION_STATUS_FLAG_TOURNAMENT_BUTTON : 0);
        Status(hdr)->Notice(MISSION_STATUS_CHILD_PARTY_WAIT, notice.text, flags, notice.seconds, notice.action);
        break;
    }
    case UI_MSG_PARTY_DISTRICT_CHANGE:
        // Acts only on a zero first word. The old notice goes, and a party that is still enlisted
        // gets the leader wait back through state 1.
        if (words[0]) break;
        Status(hdr)->Remove(MISSION_STATUS_CHILD_REDIRECT);
        if (PartyCliIsEnlisted()) Status(hdr)->OnPartyState(1);
        break;
    case UI_MSG_MISSION_CLOCK_CLEARED: Status(hdr)->Remove(MISSION_STATUS_CHILD_CLOCK); break;
    case UI_MSG_MISSION_CLOCK: {
        const MissionClockMsg& clock = *(const MissionClockMsg*)data;
        Status(hdr)->OnClock(clock.tip, clock.noTime, clock.text);
        break;
    }
    default: return UiCtlInstanceProc<CMissionStatus>(hdr, data, result);
    }
    // The broadcasts handled above still go on to the default procedure; the other messages went
    // through the instance procedure and have returned already.
    return FrameDefProc(hdr, data, result);
}

unsigned MissionStatusItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    CMissionStatusItem* item = nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_EX:
        item = static_cast<CMissionStatusItem*>(UiCtlInstanceGet(*hdr));
        item->Apply(*(const MissionStatusItemMsg*)data);
        // The new record may change the item's size, so its rectangle is updated after Apply has
        // finished with the children.
        FrameUpdateRect(hdr->frameId);
        return 0;
    case UI_MSG_AUTO_TOURN_SHOWN:
        item = static_cast<CMissionStatusItem*>(UiCtlInstanceGet(*hdr));
        item->OnTournamentShown(*(const uint32_t*)data);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CMissionStatusItem>(hdr, data, result);
}
