// What the tournament window's files share: the roles of the mission client's tournament record words, the phase,
// the title and description texts and the remembered instances.
#pragma once
#include <cstdint>

#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"

namespace IAtn {

// The record keeps the server's fields in message order; these are the words the windows read.
inline uint32_t DescriptionFormat(const MissionCliTournament& t) {
    return t.field4;
}
inline uint32_t StartTime(const MissionCliTournament& t) {
    return t.field6;
}
inline uint32_t EndTime(const MissionCliTournament& t) {
    return t.field7;
}
inline uint32_t NextTime(const MissionCliTournament& t) {
    return t.startTime;
}
inline uint32_t RoundCount(const MissionCliTournament& t) {
    return t.bytes[2];
}
inline uint32_t CurrentRound(const MissionCliTournament& t) {
    return t.bytes[4];
}
inline uint32_t InstanceCount(const MissionCliTournament& t) {
    return t.words[1];
}
inline uint32_t PartyNumber(const MissionCliTournament& t, unsigned n) {
    return t.words[2 + n];
}
inline uint32_t ExtraNumber(const MissionCliTournament& t) {
    return t.field19;
}
inline uint32_t TicketCount(const MissionCliTournament& t) {
    return t.field21;
}
inline uint32_t TicketType(const MissionCliTournament& t) {
    return t.field20;
}
inline uint32_t Period(const MissionCliTournament& t) {
    return t.state;
}
// The tournament's own description text of its kind, with its round numbers.
const CodedString* KindText(const MissionCliTournament& t);

constexpr uint32_t PHASE_NONE = 4;
// 0 before the start, 1 before the first round, 2 during the rounds, 3 after them.
uint32_t TournGetPhase(const MissionCliTournament& t);
const CodedString* TournGetTitle(const MissionCliTournament& t);
const CodedString* TournGetDescription(const MissionCliTournament& t);

// The instance shown last for a tournament, 0 when none.
uint32_t ContextGetInstance(uint32_t tournamentId);
void ContextSetInstance(uint32_t tournamentId, uint32_t instance);

} // namespace IAtn
