// The current map, the cinematic and account clients, the composites' file lists, the agent view
// and the preferences are reached through these seams until their modules can be linked here; each call adds a
// call-log line.
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/File.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCli.h"
#include "Trade/Cli/TradeCli.h"

namespace MissionSeam {

static bool s_mapCreated;
static void (*s_cinematicReset)();

bool MapIsCreated() {
    return s_mapCreated;
}
bool MapIsPathInSync() {
    return true;
}
void MapEnvFade(uint32_t fromTag, uint32_t toTag, float seconds) {
    CallLogAdd("MapEnvFade %u %u %g", fromTag, toTag, seconds);
}
void MapFireworksStart(const char16_t paths[6][3], uint32_t mode) {
    CallLogAdd("MapFireworksStart %u %u %u %u %u %u %u", FileIdFromPath(paths[0]), FileIdFromPath(paths[1]),
               FileIdFromPath(paths[2]), FileIdFromPath(paths[3]), FileIdFromPath(paths[4]), FileIdFromPath(paths[5]),
               mode);
}
void MapFireworksStop() {
    CallLogAdd("MapFireworksStop");
}
void AgentPathOutOfSync() {
    CallLogAdd("AgentPathOutOfSync");
}
// The account, chat and character resets are logged; the cinematic, parties, items, guilds and trade reset for real.
void GameLeftResets() {
    CallLogAdd("GameLeftResets");
    if (s_cinematicReset) s_cinematicReset();
    PartyCliReset();
    ItemCliReset();
    GuildCliLeaveGame();
    TradeCliReset();
}
void AvSetMusicState(uint32_t value) {
    CallLogAdd("AvSetMusicState %u", value);
}
uint32_t LanguagePref(bool) {
    return 0;
}
#ifdef VANDREL_TEST_HOOKS
void SetMapCreatedForTest(bool created) {
    s_mapCreated = created;
}
#endif

} // namespace MissionSeam

void MissionCliSetCinematicReset(void (*reset)()) {
    MissionSeam::s_cinematicReset = reset;
}
