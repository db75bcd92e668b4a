// The in-game view's calls that the shell makes before the view exists: each does nothing until the part of the
// view named beside it replaces it.
#include "Ui/UiViewSeam.h"

// FIXME: the in-game UI context (its tournaments, guild, help guide, observation and persons sub-contexts).
void GmContextCreate() {}
void GmContextDestroy() {}
void GmContextReset() {}
