#include "Ui/Game/Controls/GmCtlSkImageSeam.h"

#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCliLocal.h"
#include "Item/Cli/ItemCli.h"

// FIXME: the item windows' GmItemGetAgentEquipment replaces this; until then heroes' equipment is not known.
uint32_t GmItemGetAgentEquipment(AgentId agent) {
    ASSERT(agent);
    if (agent != CharCliAgentGetControlled() || !ItemCliHasPlayerInventory()) return 0;
    return ItemCliGetPlayerInventory();
}
