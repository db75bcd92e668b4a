// The instances shown last, per tournament, while the in-game UI context lives. Tournament ids come from the
// server, so they key a sorted array and never size one.
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Ui/Game/AutoTourn/AtnLocal.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"

namespace {

struct Remembered {
    uint32_t tournamentId, instance;
};
struct Context {
    TArray<Remembered> instances;
};
Context* s_context;

Context& Get() {
    ASSERT(s_context);
    return *s_context;
}

} // namespace

void AtnContextCreate() {
    ASSERT(!s_context);
    s_context = new (ALLOCZERO(sizeof(Context))) Context();
    s_context->instances.SetGrowthStep(64);
}

void AtnContextDestroy() {
    if (!s_context) return;
    s_context->~Context();
    MemFree(s_context);
    s_context = nullptr;
}

void AtnContextReset() {
    Get().instances.Free();
}

uint32_t IAtn::ContextGetInstance(uint32_t tournamentId) {
    const Remembered* found = Get().instances.FindSorted(tournamentId, nullptr);
    return found ? found->instance : 0;
}

void IAtn::ContextSetInstance(uint32_t tournamentId, uint32_t instance) {
    TArray<Remembered>& instances = Get().instances;
    unsigned index = 0;
    if (Remembered* found = instances.FindSorted(tournamentId, &index)) {
        found->instance = instance;
        return;
    }
    *instances.InsertAt(index) = {tournamentId, instance};
}
