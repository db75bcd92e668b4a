/*
 * Keeps the single zero-filled UiContext, and creates and destroys the district counts, the
 * in-game context and the proximity interaction along with it. UiContextCreate must run before the
 * account is set or the context is fetched, as both assert that it exists.
 */
#include "Ui/UiContext.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Ui/Game/Agents/GmAgentDialogue.h"
#include "Ui/Game/Common/GmContext.h"

static UiContext* s_context;

void UiContextCreate() {
    ASSERT(!s_context);
    s_context = (UiContext*)MemAlloc(sizeof(UiContext), MEM_ZERO, __FILE__, __LINE__);
    s_context->startMinutes = s_context->noticeMinutes = TimeGetMinutes();
    DistrictCounts::Create();
    GmContextCreate();
    GmProximityInteractionInit();
}

void UiContextDestroy() {
    if (!s_context) return;
    DistrictCounts::Destroy();
    GmContextDestroy();
    GmProximityInteractionDestroy();
    MemFree(s_context);
    s_context = nullptr;
}

void UiContextSetAccount(const uint8_t key[UI_ACCOUNT_KEY_BYTES]) {
    ASSERT(s_context);
    // The same account logging in again keeps its counts and its running clock.
    if (!MemCmp(s_context->accountKey, key, UI_ACCOUNT_KEY_BYTES)) return;
    DistrictCounts::Clear();
    GmContextReset();
    MemCopy(s_context->accountKey, key, UI_ACCOUNT_KEY_BYTES);
    s_context->startMinutes = s_context->noticeMinutes = TimeGetMinutes();
}

UiContext* UiContextGet() {
    ASSERT(s_context);
    return s_context;
}
