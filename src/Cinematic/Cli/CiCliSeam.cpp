// The agent views' animation and sound calls, three post-processing controls and the terrain's update flag are
// not built yet: each adds a call-log line.
#include "Base/Rtl/CallLog.h"
#include "Cinematic/Cli/CinematicCliLocal.h"

namespace CinematicSeam {

// The line keeps the argument order, and %g drops trailing zeros: agent 7 at opacity 0.5 over 250
// ms logs "AvSetAlpha 7 0.5 250".
void AvSetAlpha(AgentId agent, float opacity, unsigned ms) {
    CallLogAdd("AvSetAlpha %u %g %u", agent, (double)opacity, ms);
}
void AvSetLinkedItemsFlag(AgentId agent, uint32_t flag) {
    CallLogAdd("AvSetLinkedItemsFlag %u %u", agent, flag);
}
void AvPlayAction(AgentId agent, uint32_t action, uint32_t loop, uint32_t offset) {
    CallLogAdd("AvPlayAction %u %u %u %u", agent, action, loop, offset);
}
void AvStopAction(AgentId agent) {
    CallLogAdd("AvStopAction %u", agent);
}
void AvPlaySequence(AgentId agent, uint32_t sequence, uint32_t flag) {
    CallLogAdd("AvPlaySequence %u %u %u", agent, sequence, flag);
}
void AvStopSequence(AgentId agent, uint32_t sequence) {
    CallLogAdd("AvStopSequence %u %u", agent, sequence);
}
// %g keeps six significant digits, so rates that differ only beyond them log alike: 1.0000001 is
// written as 1.
void AvSetSequenceRate(AgentId agent, uint32_t sequence, float rate) {
    CallLogAdd("AvSetSequenceRate %u %u %g", agent, sequence, (double)rate);
}
// The handle is unnamed and left out of the line, so two sounds attached to one agent log
// identically; nothing here keeps or closes it.
void AvAttachSound(AgentId agent, HSound) {
    CallLogAdd("AvAttachSound %u", agent);
}
void AvDetachSounds(AgentId agent) {
    CallLogAdd("AvDetachSounds %u", agent);
}
void PostProcSetIntensity(float seconds) {
    CallLogAdd("PostProcSetIntensity %g", (double)seconds);
}
void PostProcSetRange(float a, float b) {
    CallLogAdd("PostProcSetRange %g %g", (double)a, (double)b);
}
void PostProcFadeIntensity(float seconds) {
    CallLogAdd("PostProcFadeIntensity %g", (double)seconds);
}
// The value is logged whole, not reduced to 0 or 1: 2 is written as 2.
void MapTerrainSetUpdate(uint32_t value) {
    CallLogAdd("MapTerrainSetUpdate %u", value);
}

} // namespace CinematicSeam
