#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Prop.h"
#include "Net/Msg/Msg.h"

// Each context's connections by player; the client enters none, so only removal is built on it.
struct MsgProp {
    TArray<MsgConn*> msgConns;
};

constexpr unsigned MSG_PROP_GROWTH = 64;

static void* MsgPropCreate() {
    MsgProp* prop = new (ALLOC(sizeof(MsgProp))) MsgProp();
    prop->msgConns.SetGrowthStep(MSG_PROP_GROWTH);
    return prop;
}

static void MsgPropDestroy(void* value) {
    MsgProp* prop = (MsgProp*)value;
    prop->~MsgProp();
    MemFree(prop);
}

[[maybe_unused]] static const bool s_registered = [] {
    PropRegisterCreate(PROP_SLOT_MSG, MsgPropCreate);
    PropRegisterDestroy(PROP_SLOT_MSG, MsgPropDestroy);
    return true;
}();

// clang-format off
void MsgPropRemove(MsgConn* msgConn, unsigned playerId) {
    MsgProp* prop = (MsgProp*)PropGet(PROP_SLOT_MSG);
    ASSERT(prop);
    ASSERT(playerId < prop->msgConns.Count());
    ASSERT(prop->msgConns[playerId] == msgConn);
    prop->msgConns[playerId] = nullptr;
}
// clang-format on
