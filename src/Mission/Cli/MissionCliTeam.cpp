// Teams and scores of a game map: team parties keyed by party id and by the team token that agents and gadgets
// name, with their account or guild details; the score records with their timers; and the server's team events
// shown as coloured labels. Team messages for a party the client holds no fitting record of, or with names that
// cannot be text parameters, are refused.
#include <new>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstColor.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCli.h"

namespace {

// Server records enter through MissionCliTeamMsg, which picks a handler by the message id in the
// first word. The party message creates a team, held in the table by party id and linked in the
// one by token; the account and guild messages only fill in details, so they must come after it.
// Scores sit in a table by index, and a change to one is broadcast to the windows. The queries
// read these tables and answer with defaults when there is no team. MissionCliTeamsReset frees the
// teams and scores, so pointers handed out earlier end there.
constexpr uint32_t GREEN = 0xff00ff00, RED = 0xffff0000, WHITE = 0xffffffff;
constexpr uint32_t NO_TEAM_TEXT = 3;
// While SCORE_RUNNING is set, the record's timer holds the clock time at which it would have read
// zero; while clear, it holds the elapsed milliseconds.
constexpr uint32_t SCORE_TIMER = 0x2, SCORE_RUNNING = 0x8;

// Records as the mission rows unpack them.
struct TeamPartyMsg {
    // These structs are laid over the raw record by a cast, so the order and size of their fields
    // must match what the unpacker writes.
    uint32_t msgId, partyId, token, flags, colour, territory;
    char16_t name[20];
};
struct TeamAccountMsg {
    uint32_t msgId, partyId, rank, rating;
    char16_t name[20];
};
struct TeamGuildMsg {
    uint32_t msgId, partyId;
    GuildCape cape;
    uint32_t rank, rating;
    char16_t name[32], tag[6];
};
struct ScoreMsg {
    uint32_t msgId, index, flags, goal;
    char16_t text1[122];
    uint32_t value1;
    char16_t text2[122];
    uint32_t value2, value3, value4;
};

MissionCliContext* Context() {
    return MissionCliContextGet();
}

void Refuse(uint32_t msgId, uint32_t partyId, const char* what) {
    MissionCliContext* c = Context();
    // Messages 427 to 429 take three adjacent bits, 427 the lowest. A bit stands for the message
    // and not the party, so once it is set, further refusals of that message are not logged, even
    // for another party.
    uint32_t bit = MISSION_REFUSED_TEAM << (msgId - 427);
    if (!(c->refusedMsgs & bit)) LogMsgA(LOG_TYPE_ERROR, "Mission: message %u: party %u %s", msgId, partyId, what);
    c->refusedMsgs |= bit;
}

unsigned TokenHash(uint32_t token) {
    return HashDword(&token);
}

MissionCliTeamParty* ByParty(uint32_t partyId) {
    const TArray<MissionCliTeamParty*>& table = Context()->teamsByParty;
    // The table has null gaps for ids that were skipped, so null means no team both inside and
    // past its end.
    return partyId < table.Count() ? table[partyId] : nullptr;
}

// Teams exist on a game map alone. The map kind is the server's, and it may change it while an observer's windows
// are up: elsewhere the queries answer no team.
bool GameMap() {
    return Context()->mapKind == MISSION_MAP_GAME;
}

const MissionCliTeamParty* Team(uint32_t partyId) {
    return GameMap() ? ByParty(partyId) : nullptr;
}

MissionCliTeamParty* ByToken(uint32_t token, unsigned n) {
    // n drops only on a token match, because && stops early. With n 1 the first match fails and
    // leaves n at 0, and the second is taken; too few matches give null.
    return Context()->teamsByToken.FindIf(TokenHash(token),
                                          [&](const MissionCliTeamParty* t) { return t->token == token && !n--; });
}

void TeamParty(const TeamPartyMsg& m) {
    MissionCliContext* c = Context();
    // A second message for the same party is refused, as replacing the pointer would lose the
    // first record while the token table still links it.
    if (ByParty(m.partyId)) return Refuse(428, m.partyId, "has a team");
    if (!TextIsLiteral(m.name)) return Refuse(428, m.partyId, "has a name with a control character");
    MissionCliTeamParty* t = new (ALLOCZERO(sizeof(MissionCliTeamParty))) MissionCliTeamParty();
    t->token = m.token;
    t->partyId = m.partyId;
    t->flags = m.flags;
    t->colour = m.colour;
    t->territory = m.territory;
    StrCopy(t->name, m.name, 20);
    c->teamsByToken.Add(t, TokenHash(m.token));
    ++c->teamCount;
    // Fills the gap with nulls up to the id: party 5 on an empty table adds slots 0 to 5.
    while (c->teamsByParty.Count() <= m.partyId)
        c->teamsByParty.Add(nullptr);
    c->teamsByParty[m.partyId] = t;
}

MissionCliTeamParty* FlaggedTeam(uint32_t msgId, uint32_t partyId, uint32_t flag) {
    MissionCliTeamParty* t = ByParty(partyId);
    // A missing team and one without the flag are refused alike.
    if (!t || !(t->flags & flag)) Refuse(msgId, partyId, "has no team of that kind");
    return t && (t->flags & flag) ? t : nullptr;
}

void TeamAccount(const TeamAccountMsg& m) {
    if (!TextIsLiteral(m.name)) return Refuse(427, m.partyId, "has a name with a control character");
    MissionCliTeamParty* t = FlaggedTeam(427, m.partyId, TEAM_PARTY_FLAG_ACCOUNT);
    if (!t) return;
    // Allocated once and overwritten by later messages, so the record stays at the same address
    // until the reset.
    if (!t->accountInfo) t->accountInfo = (MissionCliTeamAccount*)ALLOCZERO(sizeof(MissionCliTeamAccount));
    t->accountInfo->rank = m.rank;
    t->accountInfo->rating = m.rating;
    StrCopy(t->accountInfo->name, m.name, 20);
}

void TeamGuild(const TeamGuildMsg& m) {
    if (!TextIsLiteral(m.name) || !TextIsLiteral(m.tag))
        return Refuse(429, m.partyId, "has a name with a control character");
    MissionCliTeamParty* t = FlaggedTeam(429, m.partyId, TEAM_PARTY_FLAG_GUILD);
    if (!t) return;
    if (!t->guildInfo) t->guildInfo = (MissionCliTeamGuild*)ALLOCZERO(sizeof(MissionCliTeamGuild));
    t->guildInfo->rank = m.rank;
    t->guildInfo->rating = m.rating;
    t->guildInfo->cape = m.cape;
    StrCopy(t->guildInfo->name, m.name, 32);
    StrCopy(t->guildInfo->tag, m.tag, 5);
}

void ScoreFree(MissionCliScore* s) {
    if (!s) return;
    MemFree(s->text1);
    MemFree(s->text2);
    MemFree(s);
}

MissionCliScore* Score(uint32_t index) {
    const TArray<MissionCliScore*>& scores = Context()->scores;
    return index < scores.Count() ? scores[index] : nullptr;
}

// The box tints its icon in the team's colour, which names a team from 1.
void ScoreSet(const ScoreMsg& m) {
    // Refused before the table is touched, so a score already at this index stays as it was.
    if (!m.value4) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: message 421: score %u without a team colour", m.index);
        return;
    }
    TArray<MissionCliScore*>& scores = Context()->scores;
    while (scores.Count() <= m.index)
        scores.Add(nullptr);
    ScoreFree(scores[m.index]);
    MissionCliScore* s = (MissionCliScore*)ALLOCZERO(sizeof(MissionCliScore));
    const char16_t* text1 = MissionCliCodedText(421, m.text1);
    const char16_t* text2 = MissionCliCodedText(421, m.text2);
    *s = {m.flags, m.goal, StrDup(text1), m.value1, StrDup(text2), m.value2, m.value3, m.value4, 0};
    // A timed score starts running on arrival, counting from zero at the current clock time.
    if (s->flags & SCORE_TIMER) {
        s->flags |= SCORE_RUNNING;
        s->timer = TimeGetMs();
    }
    scores[m.index] = s;
    // The windows get the fields without the timer and ask MissionCliGetScoreTime for the time.
    // Both structs are locals and the texts belong to the record, so a receiver must copy what it
    // wants to keep.
    struct {
        uint32_t flags, goal;
        const char16_t* text1;
        uint32_t value1;
        const char16_t* text2;
        uint32_t value2, value3, value4;
    } words = {s->flags, s->goal, s->text1, s->value1, s->text2, s->value2, s->value3, s->value4};
    struct {
        uint32_t index;
        const void* words;
    } payload = {m.index, &words};
    FrameBroadcastMsg(UI_MSG_MISSION_SCORE, &payload, nullptr);
}

// The slot is empty during the broadcast; the record goes after it.
void ScoreRemove(uint32_t index) {
    TArray<MissionCliScore*>& scores = Context()->scores;
    MissionCliScore* s = index < scores.Count() ? scores[index] : nullptr;
    if (s) scores[index] = nullptr;
    // Sent even when the index held no score.
    FrameBroadcastMsg(UI_MSG_MISSION_SCORE_REMOVED, &index, nullptr);
    ScoreFree(s);
}

// The label's text ids by kind: not observing and own, not observing and other, observing; 0: no label.
struct EventTexts {
    uint32_t own, other, observing;
    bool named; // the observer's text names the team
};
// Indexed by the event kind, so the order of the rows matters. Kind 13 is all zeros and shows
// nothing.
const EventTexts kEventTexts[] = {
    {2628, 0, 0, false},          {2629, 0, 0, false},      {2630, 2631, 2632, true},     {37712, 54519, 54520, true},
    {2636, 2638, 2638, true},     {2633, 2634, 2635, true}, {2639, 0, 2640, true},        {2641, 2641, 2641, false},
    {2642, 2642, 2642, false},    {2643, 2644, 2645, true}, {28139, 28139, 28139, false}, {54746, 54745, 54747, true},
    {58608, 58608, 58608, false}, {0, 0, 0, false},         {2646, 2646, 2646, false},    {2647, 2647, 2647, false},
    {2648, 0, 2649, true},        {2650, 0, 2651, true},
};

// A team is named by its colour.
const char16_t* TeamName(const MissionCliTeamParty* team) {
    return TextEncodeId(team && team->colour ? ConstColorGetTeamName(team->colour) : NO_TEAM_TEXT);
}

} // namespace

void MissionCliTeamsInit(MissionCliContext* c) {
    c->teamsByParty.SetGrowthStep(64);
    c->teamsByToken.SetSlotCount(8);
    c->scores.SetGrowthStep(64);
}

void MissionCliTeamsReset(MissionCliContext* c) {
    for (unsigned i = 0; i < c->teamsByParty.Count(); ++i) {
        MissionCliTeamParty* t = c->teamsByParty[i];
        if (!t) continue;
        // Has to leave the token table before it is freed, or that table would keep a link to dead
        // memory.
        c->teamsByToken.Remove(t);
        MemFree(t->accountInfo);
        MemFree(t->guildInfo);
        t->~MissionCliTeamParty();
        MemFree(t);
    }
    c->teamsByParty.Free();
    c->teamCount = 0;
    for (unsigned i = 0; i < c->scores.Count(); ++i)
        ScoreFree(c->scores[i]);
    c->scores.Free();
}

void MissionCliTeamMsg(const uint32_t* record) {
    MissionCliScore* s;
    switch (record[0]) {
    case 399: return MissionCliShowTeamEvent(record[1], record[2]);
    case 421: return ScoreSet(*(const ScoreMsg*)record);
    case 422: return ScoreRemove(record[1]);
    case 423:
        s = Score(record[1]);
        if (s && (s->flags & SCORE_TIMER) && !(s->flags & SCORE_RUNNING)) {
            // Turns the elapsed time back into a start time: with 5000 elapsed at clock 90000 it
            // becomes 85000, and 2000 ms later the score reads 7000. The test above keeps a
            // running timer from being converted twice.
            s->timer = TimeGetMs() - s->timer;
            s->flags |= SCORE_RUNNING;
        }
        return;
    case 424:
        s = Score(record[1]);
        if (s && (s->flags & SCORE_TIMER) && (s->flags & SCORE_RUNNING)) {
            // The elapsed time kept is the server's, not one worked out from the local clock.
            s->timer = record[2];
            s->flags &= ~SCORE_RUNNING;
        }
        return;
    case 427: return TeamAccount(*(const TeamAccountMsg*)record);
    case 428: return TeamParty(*(const TeamPartyMsg*)record);
    case 429: return TeamGuild(*(const TeamGuildMsg*)record);
    }
}

const char16_t* MissionCliGetPartyTeamName(uint32_t partyId) {
    const MissionCliTeamParty* t = Team(partyId);
    if (!t) return TextEncodeId(NO_TEAM_TEXT);
    // The account name comes first, then the guild's name and tag. Until the details arrive, the
    // name from the party message is used.
    if ((t->flags & TEAM_PARTY_FLAG_ACCOUNT) && t->accountInfo) return TextEncode(8, 7u, t->accountInfo->name, 0u);
    if ((t->flags & TEAM_PARTY_FLAG_GUILD) && t->guildInfo)
        return TextEncode(2654, 7u, t->guildInfo->name, 8u, t->guildInfo->tag, 0u);
    return TextEncode(2656, 7u, t->name, 0u);
}

uint32_t MissionCliGetPartyTeamColor(uint32_t partyId) {
    const MissionCliTeamParty* t = Team(partyId);
    return t ? t->colour : 0;
}

// A team flagged for details that have not come yet reads 0.
uint32_t MissionCliGetPartyTeamRank(uint32_t partyId) {
    const MissionCliTeamParty* t = Team(partyId);
    // The account flag decides alone: without account details the answer is 0, and the guild is
    // not tried.
    if (t && (t->flags & TEAM_PARTY_FLAG_ACCOUNT)) return t->accountInfo ? t->accountInfo->rank : 0;
    if (t && (t->flags & TEAM_PARTY_FLAG_GUILD)) return t->guildInfo ? t->guildInfo->rank : 0;
    return 0;
}

uint32_t MissionCliGetPartyTeamRating(uint32_t partyId) {
    const MissionCliTeamParty* t = Team(partyId);
    if (t && (t->flags & TEAM_PARTY_FLAG_ACCOUNT)) return t->accountInfo ? t->accountInfo->rating : 0;
    if (t && (t->flags & TEAM_PARTY_FLAG_GUILD)) return t->guildInfo ? t->guildInfo->rating : 0;
    return 0;
}

const GuildCape* MissionCliGetPartyTeamCape(uint32_t partyId) {
    const MissionCliTeamParty* t = Team(partyId);
    // The pointer leads into the team's own record, which a later guild message overwrites in
    // place.
    return t && (t->flags & TEAM_PARTY_FLAG_CAPE) && t->guildInfo ? &t->guildInfo->cape : nullptr;
}

uint32_t MissionCliGetPartyTeamTerritory(uint32_t partyId) {
    const MissionCliTeamParty* t = Team(partyId);
    return t ? t->territory : MISSION_TEAM_TERRITORY_NONE;
}

unsigned MissionCliGetTeamCount() {
    return GameMap() ? Context()->teamCount : 0;
}

uint32_t MissionCliGetTeamPartyId(uint32_t token, unsigned n) {
    // Callers can count n up from 0 to walk the parties that share a token.
    const MissionCliTeamParty* t = GameMap() ? ByToken(token, n) : nullptr;
    return t ? t->partyId : 0;
}

void MissionCliGetTeamTokens(TArray<uint32_t>* tokens) {
    if (!GameMap()) return;
    const auto& table = Context()->teamsByToken;
    // Adds one token per team, so a token shared by two parties appears twice, and what the array
    // already holds is kept.
    for (const MissionCliTeamParty* t = table.Head(); t; t = table.Next(t))
        tokens->Add(t->token);
}

bool MissionCliValidateTeam(uint32_t token) {
    return ByToken(token, 0) != nullptr;
}

uint32_t MissionCliGetScoreTime(uint32_t index) {
    const MissionCliScore* s = Score(index);
    if (!s || !(s->flags & SCORE_TIMER)) return 0;
    uint32_t elapsed = (s->flags & SCORE_RUNNING) ? TimeGetMs() - s->timer : s->timer;
    if (!s->goal) return elapsed;
    // With a goal the score counts down: 600000 with 45000 elapsed leaves 555000, and past the
    // goal it stays at 0 instead of wrapping.
    return elapsed < s->goal ? s->goal - elapsed : 0;
}

void MissionCliShowTeamEvent(uint32_t kind, uint32_t token) {
    MissionCliContext* c = Context();
    const MissionCliTeamParty* team = token ? ByToken(token, 0) : nullptr;
    // Token 0 is an event without a team and goes on; a token that matches no team drops the
    // event.
    if (token && !team) return;
    if (kind >= arrsize(kEventTexts)) return;
    bool observing = (c->playerFlags & PLAYER_FLAG_OBSERVER) != 0;
    uint32_t ownParty = PartyCliGetPlayerPartyId();
    const MissionCliTeamParty* ownTeam = ownParty ? ByParty(ownParty) : nullptr;
    // Compared by token and not by party, so another party on the player's team counts as own.
    bool own = team && ownTeam && ownTeam->token == team->token;
    uint32_t color = own || observing ? GREEN : RED;
    // An observer sees the light shade of the team's colour, or green if the team has none.
    if (observing && team) color = team->colour ? ConstColorGetTeamLightColor(team->colour) : GREEN;
    const EventTexts& e = kEventTexts[kind];
    uint32_t id = observing ? e.observing : own ? e.own : e.other;
    bool named = observing && e.named;
    if (kind == 4) {
        // Another team's text names it, also for a player.
        id = own ? 2636 : 2638;
        named = !own;
    }
    // Kinds such as 6, 16 and 17 have no text for another team's event, so a player sees no label
    // for those.
    if (!id) return;
    const char16_t* second = nullptr;
    if (!observing) {
        // These kinds turn the usual colours round: red for the player's own team and, for 11 and
        // 12, green for another.
        if ((kind <= 1 || kind == 6 || kind == 11 || kind == 12) && own) color = RED;
        if ((kind == 11 || kind == 12) && !own) color = GREEN;
        if (kind == 16 || kind == 17) {
            uint32_t type = MissionCliGetMissionType();
            // Only the player's own team gets here with kinds 16 and 17, since their other text is
            // 0. Mission types 0, 3 and 16 go without the second line.
            if (type != 0 && type != 3 && type != 16) second = TextEncode(2652, 1u, c->labelValue, 0u);
        }
    } else if (kind == 11 || kind == 12) {
        color = own ? RED : WHITE;
    }
    // Comes after the other colour rules because it overrides them for players and observers
    // alike.
    if (kind == 7 || kind == 8 || kind == 14 || kind == 15) color = WHITE;
    if (kind == 14) second = TextEncodeId(2653);
    const char16_t* text = named ? TextEncode(id, 10u, TeamName(team), 0u) : TextEncodeId(id);
    MissionCliShowLabel(text, second, color);
}
