// FIXME: the tournaments, guild, observe and persons windows, the help guide and the skill list keep their own
// contexts; until they are built their life calls keep nothing.
#include "Ui/Game/GmSeam.h"

#ifdef VANDREL_TEST_HOOKS
static void (*s_record)(const char* call);
void GmSeamSetRecorderForTest(void (*record)(const char* call)) {
    s_record = record;
}
#define GM_SEAM(name)                                                                                                  \
    void name() {                                                                                                      \
        if (s_record) s_record(#name);                                                                                 \
    }
#else
#define GM_SEAM(name)                                                                                                  \
    void name() {}
#endif

GM_SEAM(AtnContextCreate)
GM_SEAM(AtnContextDestroy)
GM_SEAM(AtnContextReset)
GM_SEAM(GuildContextCreate)
GM_SEAM(GuildContextDestroy)
GM_SEAM(GuildContextReset)
GM_SEAM(GmHelpGuideContextCreate)
GM_SEAM(GmHelpGuideContextDestroy)
GM_SEAM(GmHelpGuideContextReset)
GM_SEAM(ObContextCreate)
GM_SEAM(ObContextDestroy)
GM_SEAM(ObContextReset)
GM_SEAM(PersonCreate)
GM_SEAM(PersonDestroy)
GM_SEAM(PersonReset)
GM_SEAM(GmCtlSkListContextClear)
