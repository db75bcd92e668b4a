// The match frame and its team panels.
#include "Ui/Game/Mission/GmMatch.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/CtlText.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Ui.h"

namespace {

// The style words go to FrameCreate, the text styles below them to FrameSetTextStyle.
constexpr unsigned MATCH_STYLE = 0xA0, PANEL_STYLE = 0x100, NAME_STYLE = 0x100, REGION_STYLE = 0x80100,
                   RANK_STYLE = 0x100, DOLL_STYLE = 0xF100;
constexpr unsigned NAME_TEXT_STYLE = 8, REGION_TEXT_STYLE = 7, RANK_TEXT_STYLE = 0;
constexpr TextStringId TEXT_RANK = 4, TEXT_UNRANKED = 537, TEXT_RANK_RATING = 531, TEXT_RANK_RATING_TYPE_16 = 61746;
constexpr uint32_t RATING_UNRATED = 1000;
// Each bit set except bit 7 (0x80); MakeDoll sends it as the doll's part mask.
constexpr uint32_t DOLL_PART_MASK = 0xFFFFFF7F;
// The text column starts 4 units right of the 96 unit doll, which leaves 200 of the 300 units of
// panel width for it.
constexpr float DOLL_SIDE = 96, TEXT_LEFT = 100, TEXT_GAP = 4, PANEL_WIDTH = 300;
// The show time counts from the start of the fade-in, not from its end. A panel with delay 2.0 is
// fully visible at 3.0 s, starts to fade out at 12.0 s and is gone at 12.5 s.
constexpr float FIRST_DELAY = 2.0f, DELAY_STEP = 0.2f, FADE_IN_SECONDS = 1, SHOW_SECONDS = 10, FADE_OUT_SECONDS = 0.5f;
constexpr unsigned TIMER_FADE_IN = 0, TIMER_FADE_OUT = 1;
constexpr float TWO_PI = 6.2831855f;

bool MatchMission(uint32_t type) {
    return type == 3 || type == 12 || type == 16;
}

// One team's panel. It learns its team from its own child code, which the match frame sets to the
// team token, and then lives by two timers: the first fades it in and starts the second, which
// fades it out and destroys it.
class CGmMatchTeam : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The create parameter is the address of a float in the match frame's create loop. It has
        // to be read here and not kept, since the loop changes the value for the next panel.
        const float* delay = (const float*)*(const uintptr_t*)data;
        ASSERT_TEXT(delay, "data.createParam");
        uint32_t party = MissionCliGetTeamPartyId(FrameGetChildCode(m_frameId), 0);
        ASSERT(party);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        MakeText(GM_MATCH_TEAM_NAME, NAME_STYLE, NAME_TEXT_STYLE, MissionCliGetPartyTeamName(party));
        MakeText(GM_MATCH_TEAM_REGION, REGION_STYLE, REGION_TEXT_STYLE,
                 TextEncodeId(UiGetRegionTextId((int32_t)MissionCliGetPartyTeamTerritory(party))));
        // The rank line is encoded into its own buffer because it goes as a parameter into the
        // text below; the buffer has to live until that TextEncode call is done.
        TArray<CodedString> rank;
        // Rank 0 means unranked and gets a text without a number.
        if (uint32_t value = MissionCliGetPartyTeamRank(party))
            TextEncodeTo(&rank, TEXT_RANK, 1u, value, 0u);
        else
            TextEncodeIdTo(&rank, TEXT_UNRANKED);
        uint32_t rating = MissionCliGetPartyTeamRating(party);
        TextStringId rankText = MissionCliGetMissionType() == 16 ? TEXT_RANK_RATING_TYPE_16 : TEXT_RANK_RATING;
        // A rating of 0 is shown as 1000.
        MakeText(GM_MATCH_TEAM_RANK, RANK_STYLE, RANK_TEXT_STYLE,
                 TextEncode(rankText, 10u, rank.Ptr(), 1u, rating ? rating : RATING_UNRATED, 0u));
        MakeDoll(party);
        // The panel stays invisible until its first timer fires; the update message registered
        // next lets the doll follow the later fades.
        FrameSetOpacity(m_frameId, 0);
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
        FrameSetTimer(m_frameId, TIMER_FADE_IN, *delay);
    }

    // The doll's model fades with the panel.
    void OnFrameUpdate(void*) override {
        float opacity = FrameGetOpacity(m_frameId);
        FrameSendMsg(Child(GM_MATCH_TEAM_DOLL), GM_DOLL_MSG_OPACITY, &opacity, nullptr);
    }

    void OnFrameTimer(void* data) override {
        const FrameMsgTimer& timer = *(const FrameMsgTimer*)data;
        if (timer.code == TIMER_FADE_IN) {
            FrameFadeOpacity(m_frameId, 0, 1, FADE_IN_SECONDS, 0);
            // Set together with the fade-in, so the second of fading is part of the ten seconds.
            FrameSetTimer(m_frameId, TIMER_FADE_OUT, SHOW_SECONDS);
        } else if (timer.code == TIMER_FADE_OUT) {
            FrameFadeOpacity(m_frameId, 1, 0, FADE_OUT_SECONDS, FRAME_FADE_DESTROY);
        }
    }

    // The doll at the left; the name, region and rank from the upper edge down beside it.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(Child(GM_MATCH_TEAM_DOLL), {0, 0}, {DOLL_SIDE, DOLL_SIDE});
        // At the measured width of 300 the texts get 200 units; a panel narrower than the doll
        // gives 0 instead of a negative width.
        Vec2 within = {std::max(0.0f, layout.width - TEXT_LEFT), 0};
        // Heights count upward from the lower edge, so the texts start at 96 and move down. A name
        // 20 high is placed at 76 and the region text then starts from 72.
        float top = DOLL_SIDE;
        for (unsigned code : {GM_MATCH_TEAM_NAME, GM_MATCH_TEAM_REGION, GM_MATCH_TEAM_RANK}) {
            FrameId text = Child(code);
            Vec2 size = FrameGetPreferredSizeWithin(text, within);
            // A long name is cut to two lines so that the region and rank keep their room.
            if (code == GM_MATCH_TEAM_NAME) size.y = std::min(size.y, 2 * FrameGetTextHeight(text));
            FrameSetRect(text, {TEXT_LEFT, top - size.y}, size);
            top -= size.y + TEXT_GAP;
        }
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = PANEL_WIDTH;
        measure.size[1] = DOLL_SIDE;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    void MakeText(unsigned code, unsigned style, unsigned textStyle, const CodedString* text) {
        FrameId frame = FrameCreate(m_frameId, style, code, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(frame, textStyle);
        CtlTextSetCodedText(frame, text);
    }

    void MakeDoll(uint32_t party) {
        FrameId doll = FrameCreate(m_frameId, DOLL_STYLE, GM_MATCH_TEAM_DOLL, GmDollProc, 0, nullptr);
        FrameAddClass(doll, UiCtlBorderProc, 1);
        FrameSetMouseFlags(doll, 0, ~0u);
        FrameSendMsg(doll, GM_DOLL_MSG_PART_MASK, (void*)(uintptr_t)DOLL_PART_MASK, nullptr);
        // Kept in the member, not in a local, because its address is handed to the doll below.
        m_teamColor = MissionCliGetPartyTeamColor(party);
        const uint32_t background[2] = {ConstColorGetTeamColor(m_teamColor), 1};
        FrameSendMsg(doll, GM_DOLL_MSG_BACKGROUND_COLOR, (void*)background, nullptr);
        FrameSendMsg(doll, GM_DOLL_MSG_CAPE, (void*)MissionCliGetPartyTeamCape(party), nullptr);
        // The doll keeps the pointer to the colour.
        FrameSendMsg(doll, GM_DOLL_MSG_TEAM_COLOR, &m_teamColor, nullptr);
        const uint32_t view[2] = {1, 1};
        FrameSendMsg(doll, GM_DOLL_MSG_VIEW_MODE, (void*)view, nullptr);
        // The doll has an opacity of its own and has to start at 0 like the panel; from then on
        // OnFrameUpdate copies the panel's value.
        float opacity = 0;
        FrameSendMsg(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
        FrameSetRect(doll, {0, 0}, {DOLL_SIDE, DOLL_SIDE});
    }

    uint32_t m_teamColor = 0;
};

// The container of the panels: it sorts the teams, creates one panel for each and spreads them
// evenly on a circle.
class CGmMatch : public CUiCtlFrame {
public:
    // Ranked teams first in rank order, unranked ones last; past two teams each panel shows 0.2 s after the one
    // before.
    void OnFrameCreate(void* data) override {
        // The token array belongs to GmMatchShow's stack and is used only during creation.
        const TArray<uint32_t>* tokens = (const TArray<uint32_t>*)*(const uintptr_t*)data;
        ASSERT_TEXT(tokens, "data.createParam");
        unsigned count = tokens->Count();
        ASSERT(count);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        struct Pair {
            uint32_t token, key;
        };
        TArray<Pair> pairs;
        for (unsigned i = 0; i < count; ++i) {
            uint32_t rank = MissionCliGetPartyTeamRank(MissionCliGetTeamPartyId((*tokens)[i], 0));
            // Rank 0 becomes the largest key: ranks 0, 5, 2 sort as 2, 5, unranked.
            pairs.Add({(*tokens)[i], rank ? rank : 0xFFFFFFFF});
        }
        // The stable sort leaves teams with equal keys, such as several unranked ones, in token
        // order.
        std::stable_sort(pairs.Ptr(), pairs.Term(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
        float delay = FIRST_DELAY;
        for (unsigned i = 0; i < count; ++i) {
            // The token becomes the panel's child code. The panel reads the delay while it is
            // being created, so the step added afterwards reaches only the later ones: four teams
            // start at 2.0, 2.2, 2.4 and 2.6 s, two teams both at 2.0 s.
            FrameCreate(m_frameId, PANEL_STYLE, pairs[i].token, GmMatchTeamProc, (uintptr_t)&delay, nullptr);
            if (count > 2) delay += DELAY_STEP;
        }
        // Count is asserted to be nonzero above; four teams give a quarter turn each.
        m_angleStep = TWO_PI / (float)count;
        m_radius = count <= 2 ? 100.0f : count <= 4 ? 200.0f : 240.0f;
    }

    // The first panel straight above the centre, the others clockwise.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        TArray<FrameId> panels;
        FrameGetChildren(m_frameId, &panels);
        float angle = 0;
        for (unsigned i = 0; i < panels.Count(); ++i) {
            Vec2 size = FrameGetPreferredSizeWithin(panels[i], {layout.width, layout.height});
            // Sine for x and cosine for y put angle 0 at the top. In a 1000 by 800 view two panels
            // of 300 by 96 are centred at (500, 500) and (500, 300), so their lower left corners
            // lie at (350, 452) and (350, 252).
            Vec2 place = {layout.width / 2 + std::sin(angle) * m_radius - size.x / 2,
                          layout.height / 2 + std::cos(angle) * m_radius - size.y / 2};
            FrameSetRect(panels[i], place, size);
            angle += m_angleStep;
        }
    }

    // The frame goes with its last panel.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != FRAME_NOTIFY_CHILD_DESTROYING) return;
        TArray<FrameId> panels;
        FrameGetChildren(m_frameId, &panels);
        // The panel that announces its end is still in the list, so equal first and last entries
        // mean that it is the only one left.
        if (panels.Count() && panels[0] == panels[panels.Count() - 1])
            FrameFadeOpacity(m_frameId, 0, 0, 0, FRAME_FADE_DESTROY);
    }

private:
    float m_angleStep = 0, m_radius = 0;
};

} // namespace

void GmMatchShow(FrameId parent) {
    if (MissionCliGetMap() != MISSION_MAP_GAME || !MatchMission(MissionCliGetMissionType())) return;
    TArray<uint32_t> all, tokens;
    MissionCliGetTeamTokens(&all);
    for (unsigned i = 0; i < all.Count(); ++i) {
        // A panel asserts that its team has a party, so teams without one are dropped before the
        // count is checked.
        if (MissionCliGetTeamPartyId(all[i], 0))
            tokens.Add(all[i]);
        else
            LogMsgA(LOG_TYPE_ERROR, "Match: team %u without a party left out", all[i]);
    }
    // The address of a local array is enough here, as the match frame reads it during FrameCreate.
    if (tokens.Count() >= 2) FrameCreate(parent, MATCH_STYLE, 0, GmMatchProc, (uintptr_t)&tokens, nullptr);
}

unsigned GmMatchProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CGmMatch>(hdr, data, result);
}

unsigned GmMatchTeamProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Answered before any instance exists: it names UiCtlTipProc as the base proc of the class.
    // The other messages go to the instance.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)data)->baseProc = UiCtlTipProc;
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CGmMatchTeam>(hdr, data, result);
}
