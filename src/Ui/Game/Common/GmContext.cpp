/*
 * Keeps one shared context object and runs the lifetime of the window groups' sub-contexts with
 * it. Creation must come first, since get and reset assert that the object exists. A reset keeps
 * the same object, so pointers to it stay valid.
 */
#include "Ui/Game/Common/GmContext.h"

#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Help/GmHelpGuide.h"
#include "Ui/Game/Observe/Observe.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Social/GmPerson.h"

static GmContext* s_context;

void GmContextClear(GmContext* context) {
    context->deckBuilderPos = 0;
    for (unsigned i = 0; i < DLG_AGENT_COMMANDERS; ++i)
        context->heroDeckBuilderPos[i] = context->heroCommanderSlot[i] = 0;
    context->heroCommanders.Trunc(0);
    context->mapWindowZoom = 1.0f;
    context->battleGuideSelection = GM_CONTEXT_BATTLE_GUIDE_START;
    for (TArray<char16_t>& text : context->battleGuideSearchText) {
        // Each text keeps one 0, so it reads as an empty string.
        text.Trunc(0);
        text.Add(0);
    }
    context->partySearchTab = 0;
}

void GmContextCreate() {
    ASSERT(!s_context);
    GmContext* context = new (MemAlloc(sizeof(GmContext), MEM_ZERO, __FILE__, __LINE__)) GmContext();
    context->heroCommanders.SetGrowthStep(GM_CONTEXT_HERO_COMMANDER_GROWTH);
    // The clear below sets the count back to 0, so there are no commanders at the start.
    context->heroCommanders.SetCount(GM_CONTEXT_HERO_COMMANDER_ROOM, 0);
    for (TArray<char16_t>& text : context->battleGuideSearchText)
        text.SetGrowthStep(GM_CONTEXT_SEARCH_TEXT_GROWTH);
    GmContextClear(context);
    s_context = context;
    AtnContextCreate();
    GuildContextCreate();
    GmHelpGuideContextCreate();
    ObContextCreate();
    GmPersonInit();
}

void GmContextDestroy() {
    AtnContextDestroy();
    GuildContextDestroy();
    GmHelpGuideContextDestroy();
    ObContextDestroy();
    GmPersonDestroy();
    if (!s_context) return;
    // Placement new built the object, so its destructor is called by hand before the memory is
    // freed.
    s_context->~GmContext();
    MemFree(s_context);
    s_context = nullptr;
}

void GmContextReset() {
    AtnContextReset();
    GuildContextReset();
    GmHelpGuideContextReset();
    ObContextReset();
    GmPersonClear();
    GmCtlSkListContextClear();
    ASSERT(s_context);
    GmContextClear(s_context);
}

GmContext* GmContextGet() {
    ASSERT(s_context);
    return s_context;
}

void GmContextSetMapZoom(float zoom) {
    // The negated test also catches a NaN, for which every comparison is false.
    GmContextGet()->mapWindowZoom = !(zoom >= 1.0f) ? 1.0f : zoom > 3.5f ? 3.5f : zoom;
}
