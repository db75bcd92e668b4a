// The detail of a tournament: title, description with its map rotation, schedule, party limits, the extra number
// and the entry ticket, stacked from the top.
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/AutoTourn/AtnLocal.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"

namespace {

// Turns a tournament record into a stack of texts and supplies helpers for its phase and
// description. A set message stores the id and nothing more; a refresh then looks the tournament
// up, rewrites the texts and hides those that do not apply. Layout and measure walk the same child
// order and skip what is hidden, so the two agree. The party list picks its categories by the
// phase worked out here.
constexpr unsigned TITLE_TEXT_STYLE = 8;
constexpr unsigned MARGINS_TOP = TOP | FILL_H | STACK_V;
constexpr TextStringId TEXT_NONE = 100298, TEXT_EXTRA = 63452, TEXT_TICKET = 69946, TEXT_SCHEDULE = 62465,
                       TEXT_ROTATION = 88057;
constexpr TextStringId TEXT_TYPE[2] = {59856, 61748};
constexpr TextStringId TEXT_TYPE0_PARAMS[3] = {76871, 76873, 76875};
constexpr unsigned CLOCK_FLAGS = 2;
constexpr float PAD = 2;
// The order the children stack in; a text line follows the description.
constexpr unsigned STACK[] = {ATN_DETAIL_CHILD_TITLE, ATN_DETAIL_CHILD_DESCRIPTION, ATN_DETAIL_CHILD_SCHEDULE,
                              ATN_DETAIL_CHILD_TYPE,  ATN_DETAIL_CHILD_EXTRA,       ATN_DETAIL_CHILD_TICKET};

// The map rotation of a month: r, p, q, b, c.
constexpr TextStringId ROTATION[12][5] = {
    {10666, 10690, 10696, 41160, 39732}, {10696, 22078, 22072, 39738, 22084}, {10690, 39732, 41564, 10660, 10666},
    {39738, 22084, 22078, 10702, 41564}, {10666, 10690, 22072, 39738, 22078}, {39732, 22078, 10690, 22066, 22084},
    {39738, 41564, 39732, 10660, 22078}, {41160, 10666, 22072, 10702, 10690}, {39732, 22066, 41160, 41564, 10696},
    {41564, 10702, 22084, 22072, 39732}, {22084, 22072, 10678, 41160, 22078}, {39732, 10666, 10690, 10660, 10696},
};
// Fills the five places when the month lies outside 1 to 12.
constexpr TextStringId ROTATION_OTHER = 10666;

uint64_t FileTime(uint32_t seconds) {
    return TimeSecondsToFileTime(seconds);
}

// The texts of the detail pad 2 above and below.
unsigned PaddedProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Just bottom and top are written; left and right keep the values the array came with. Other
    // messages go on to FrameDefProc.
    if (hdr->msgId == FRAME_MSG_GET_PADDING) {
        float* padding = (float*)result; // left, bottom, right, top
        padding[1] = padding[3] = PAD;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Keeps the id, not the tournament, and looks it up at each refresh, so no pointer into the
// mission client's data is held in between.
class CTournamentDetail : public CUiCtlFrame {
public:
    // The title is a plain text control and the others are markup controls, so the title is set
    // with CtlTextSetCodedText and the rest through Markup.
    void OnFrameCreate(void*) override {
        for (unsigned code : STACK) {
            bool title = code == ATN_DETAIL_CHILD_TITLE;
            FrameId child = FrameCreate(m_frameId, 0, code, title ? CtlTextProc : CtlTextMlProc, 0, nullptr);
            FrameAddClass(child, PaddedProc, 0);
            if (title) FrameSetTextStyle(child, TITLE_TEXT_STYLE);
        }
    }
    void Set(uint32_t id) { m_tournamentId = id; }

    // A tournament gone from the mission client leaves the detail as it was.
    void Refresh() {
        const MissionCliTournament* t = MissionCliGetTournament(m_tournamentId);
        if (!t) return;
        uint32_t extra = IAtn::ExtraNumber(*t);
        // Show returns the flag it was given, so one condition both switches the child and guards
        // the text that goes with it.
        if (Show(ATN_DETAIL_CHILD_EXTRA, extra != 0))
            Markup(ATN_DETAIL_CHILD_EXTRA, TextEncode(TEXT_EXTRA, 1u, extra, 0u));
        uint32_t ticketType = IAtn::TicketType(*t);
        // The bound keeps an unknown ticket type away from the name lookup and hides the line
        // instead.
        bool ticketed = ticketType < CONST_TOURNAMENT_TICKETS;
        if (Show(ATN_DETAIL_CHILD_TICKET, ticketed)) {
            TextStringId ticket = ConstTournamentGetTicketName(ticketType);
            Markup(ATN_DETAIL_CHILD_TICKET,
                   TextEncode(TEXT_TICKET, 1u, IAtn::TicketCount(*t), 10u, TextEncodeId(ticket), 0u));
        }
        const CodedString* description = nullptr;
        // Null has two sources, a format of TEXT_NONE here or a type other than 0 and 1 in
        // TournGetDescription; either hides the description.
        if (IAtn::DescriptionFormat(*t) != TEXT_NONE) description = IAtn::TournGetDescription(*t);
        if (Show(ATN_DETAIL_CHILD_DESCRIPTION, description != nullptr))
            Markup(ATN_DETAIL_CHILD_DESCRIPTION, description);
        CtlTextSetCodedText(Child(ATN_DETAIL_CHILD_TITLE), IAtn::TournGetTitle(*t));
        // Guards the index into the two entries of TEXT_TYPE below.
        bool typed = t->type < 2;
        if (Show(ATN_DETAIL_CHILD_TYPE, typed)) {
            Markup(ATN_DETAIL_CHILD_TYPE,
                   TextEncode(TEXT_TYPE[t->type], 1u, IAtn::PartyNumber(*t, 0), 2u, IAtn::PartyNumber(*t, 1), 0u));
        }
        const CodedString* schedule = Schedule(*t);
        if (Show(ATN_DETAIL_CHILD_SCHEDULE, schedule != nullptr))
            Markup(ATN_DETAIL_CHILD_SCHEDULE, TextEncode(TEXT_SCHEDULE, 10u, schedule, 0u));
        // Remembering the id keeps repeated refreshes from logging the same tournament again.
        // Going from tournament 7 to 8 and back does log 7 a second time if both lack something.
        if ((!typed || !schedule || !ticketed) && m_loggedId != t->tournamentId) {
            m_loggedId = t->tournamentId;
            LogMsgA(LOG_TYPE_ERROR, "AtnTournamentDetailProc: tournament %u: type %u, period %u, ticket %u not shown",
                    t->tournamentId, t->type, IAtn::Period(*t), ticketType);
        }
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        for (unsigned code : STACK) {
            FrameId child = Child(code);
            if (!FrameIsShown(child)) continue;
            FrameSetMargins(child, MARGINS_TOP, &rect, nullptr);
            // The blank line belongs to the description: when that is hidden, the loop has already
            // moved on and leaves no gap.
            if (code == ATN_DETAIL_CHILD_DESCRIPTION) FrameMarginsInset(FrameGetTextHeight(m_frameId), TOP, &rect);
        }
    }
    // Mirrors OnFrameLayout step by step, blank line included; change both together, or the
    // measured height no longer fits the stack.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect rect = {0, 0, measure.width, measure.height};
        Vec2 size = {};
        for (unsigned code : STACK) {
            FrameId child = Child(code);
            if (!FrameIsShown(child)) continue;
            FrameMarginsOccupy(child, MARGINS_TOP, &rect, &size, nullptr);
            if (code == ATN_DETAIL_CHILD_DESCRIPTION)
                FrameMarginsInsetOccupy(FrameGetTextHeight(m_frameId), TOP, &rect, &size);
        }
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void Markup(unsigned code, const CodedString* text) { CtlTextMlSetCodedText(Child(code), text); }
    // Shows or hides a child; a change of what is shown asks for a new layout.
    bool Show(unsigned code, bool show) {
        FrameId child = Child(code);
        // Any nonzero result counts as shown. When the state stays the same, no new layout is
        // asked for.
        if ((FrameIsShown(child) != 0) != show) {
            FrameShow(child, show);
            FrameUpdateRect(m_frameId);
        }
        return show;
    }
    // Null for a period the client does not know.
    static const CodedString* Schedule(const MissionCliTournament& t) {
        // Period 0 uses the start's clock and date and the end's clock, period 1 the next time.
        // Periods 2 to 4 use the kind text, 2 and 3 with the same format, and 5 is a fixed text.
        switch (IAtn::Period(t)) {
        case 0:
            return TextEncode(59861, 10u, ConstTimeGetClockText(FileTime(IAtn::StartTime(t)), CLOCK_FLAGS), 11u,
                              ConstTimeGetShortDateText(FileTime(IAtn::StartTime(t)), true), 12u,
                              ConstTimeGetClockText(FileTime(IAtn::EndTime(t)), CLOCK_FLAGS), 0u);
        case 1:
            return TextEncode(59862, 10u, ConstTimeGetClockText(FileTime(IAtn::NextTime(t)), CLOCK_FLAGS), 11u,
                              ConstTimeGetShortDateText(FileTime(IAtn::NextTime(t)), true), 0u);
        case 2:
        case 3: return TextEncode(73510, 10u, IAtn::KindText(t), 0u);
        case 4: return TextEncode(73511, 10u, IAtn::KindText(t), 0u);
        case 5: return TextEncodeId(59879);
        default: return nullptr;
        }
    }

    uint32_t m_tournamentId = 0;
    uint32_t m_loggedId = 0;
};

} // namespace

const CodedString* IAtn::KindText(const MissionCliTournament& t) {
    return ConstTournamentGetText(t.bytes[0], RoundCount(t), CurrentRound(t));
}

// The first match wins, so period 1 is phase 0 whatever its rounds say. Otherwise, with 5 rounds,
// current round 0 gives phase 1, rounds 1 to 4 give phase 2, and 5 or more gives phase 3.
uint32_t IAtn::TournGetPhase(const MissionCliTournament& t) {
    if (Period(t) == 1) return 0;
    if (CurrentRound(t) == 0) return 1;
    return CurrentRound(t) < RoundCount(t) ? 2 : 3;
}

// Type 1 rotates its maps by the month of the tournament's end, taken in UTC.
const CodedString* IAtn::TournGetDescription(const MissionCliTournament& t) {
    uint32_t format = DescriptionFormat(t);
    if (t.type == 0) {
        return TextEncode(format, 10u, TextEncodeId(TEXT_TYPE0_PARAMS[0]), 11u, TextEncodeId(TEXT_TYPE0_PARAMS[1]), 12u,
                          TextEncodeId(TEXT_TYPE0_PARAMS[2]), 0u);
    }
    if (t.type != 1) return nullptr;
    // Starts zeroed, so if it is left unfilled, month 0 falls back to ROTATION_OTHER.
    OsTimeDesc desc = {};
    OsTimeToDesc(FileTime(EndTime(t)), &desc);
    TextStringId r = ROTATION_OTHER, p = ROTATION_OTHER, q = ROTATION_OTHER, b = ROTATION_OTHER, c = ROTATION_OTHER;
    if (desc.month >= 1 && desc.month <= 12) {
        // Months count from 1 and rows from 0: March is row 2, giving r 10690, p 39732, q 41564, b
        // 10660 and c 10666.
        const TextStringId* row = ROTATION[desc.month - 1];
        r = row[0], p = row[1], q = row[2], b = row[3], c = row[4];
    }
    // Table order is not the order of use: for March this text gets 10666, 41564 and 39732, and
    // the outer format gets 10660, then this text, then 10690.
    const CodedString* maps =
        TextEncode(TEXT_ROTATION, 10u, TextEncodeId(c), 11u, TextEncodeId(q), 12u, TextEncodeId(p), 0u);
    return TextEncode(format, 10u, TextEncodeId(b), 11u, maps, 12u, TextEncodeId(r), 0u);
}

// Set carries the id in the pointer value itself; a refresh must follow before the texts change.
unsigned AtnTournamentDetailProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case ATN_DETAIL_MSG_REFRESH: static_cast<CTournamentDetail*>(UiCtlInstanceGet(*hdr))->Refresh(); return 0;
    case ATN_DETAIL_MSG_SET:
        static_cast<CTournamentDetail*>(UiCtlInstanceGet(*hdr))->Set((uint32_t)(uintptr_t)data);
        return 0;
    }
    return UiCtlInstanceProc<CTournamentDetail>(hdr, data, result);
}
