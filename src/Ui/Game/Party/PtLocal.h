// What the party window's files share beyond Party.h.
#pragma once
#include "Const/ConstMission.h"
#include "Ui/Game/Party/Party.h"

struct HeroData;

// The first game-logic message: the broadcasts of the game state.
constexpr unsigned PT_UI_MSG_FIRST = 0x10000000;

// Whether the own party has invitations pending, either way.
bool PtUtilInvitationsPending();
// The current map's mission record; a zero record off the table.
const MissionClientData& PtUtilMission();
// The monster class flags of an agent, 0 without a class.
uint32_t PtUtilClassFlags(uint32_t agentId);
// Sizes the party window or the minion window to its content: at least 200 wide and as tall as the content asks.
void PtFrameUpdateSize(FrameId frame);
// The preferred size of the first child among 0, 1 and 2.
void PtFrameMeasure(FrameId frame, const FrameMsgMeasure& measure);
unsigned PtSend(FrameId frame, unsigned msg, const void* data);
// A hero of the pool as a line: its professions and level, then its own name or its kind's.
const CodedString* PtHeroName(const HeroData& hero);

// Children stacked from the top over the whole width, in the order each hands them to its place argument; lift
// raises the stack by that many units.
template <typename Each> void PtStackLayout(const FrameMsgLayout& layout, Each each, float lift = 0) {
    MathRect rect = {0, 0, layout.width, layout.height + lift};
    each([&](FrameId child) { FrameSetMargins(child, FILL_H | TOP | STACK_V, &rect, nullptr); });
}
template <typename Each> void PtStackMeasure(const FrameMsgMeasure& measure, Each each) {
    MathRect rect = {0, 0, measure.width, measure.height};
    Vec2 size = {};
    each([&](FrameId child) { FrameMarginsOccupy(child, FILL_H | TOP | STACK_V, &rect, &size, nullptr); });
    measure.size[0] = measure.width;
    measure.size[1] = size.y;
}
