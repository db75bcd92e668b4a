// The rename dialog of character selection, for a character whose name must change before it plays: the new name
// in the name entry, sent with the rename transaction. Create parameter: the old name. It tells its parent 7 with a
// PregameRename once the server renamed the character, or 8 when cancelled, and then closes. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    UI_CH_RENAME_CHILD_CANCEL = 0,
    UI_CH_RENAME_CHILD_RENAME = 1,
    UI_CH_RENAME_CHILD_WAIT = 2,
    UI_CH_RENAME_CHILD_ERROR = 3,
    UI_CH_RENAME_CHILD_NAME = 4,
    UI_CH_RENAME_CHILD_TEXT = 5,
};

unsigned UiChRenameProc(const FrameMsgHdr* hdr, void* data, void* result);
