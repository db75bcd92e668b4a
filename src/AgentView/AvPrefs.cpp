/*
 * Reads and writes view preferences by number, forwarding the shadow mode to its owner; an unknown
 * number asserts, and reading it gives 0.
 */
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"

using namespace IAgentView;

uint32_t AvGetPref(unsigned pref) {
    switch (pref) {
    case AV_PREF_SHADOW_MODE: return AvShadowGetMode();
    default: ASSERT_SWITCH(pref); return 0;
    }
}

void AvSetPref(unsigned pref, uint32_t value) {
    switch (pref) {
    case AV_PREF_SHADOW_MODE: AvShadowSetMode(value); break;
    default: ASSERT_SWITCH(pref);
    }
}
