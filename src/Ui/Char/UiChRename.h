// The rename dialogs of character selection: the rename of a character whose name must change before it plays, and
// the paid rename that the player asks for, which also wants the current name retyped and a confirmation. The new
// name comes from the name entry and goes out with the rename transaction. Create parameter: the old name. Each
// tells its parent 7 with a PregameRename once the server renamed the character, or 8 when cancelled, and then
// closes. UI thread only.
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
// The paid rename's own children besides cancel, rename, wait and error.
enum : unsigned {
    UI_CH_PAID_RENAME_CHILD_RETYPED = 4,
    UI_CH_PAID_RENAME_CHILD_NAME = 5,
    UI_CH_PAID_RENAME_CHILD_TEXT = 6,
    UI_CH_PAID_RENAME_CHILD_RETYPED_LABEL = 7,
    UI_CH_PAID_RENAME_CHILD_NAME_LABEL = 8,
    UI_CH_PAID_RENAME_CHILD_MATCH_ICON = 11,
    UI_CH_PAID_RENAME_CHILD_MATCH_TEXT = 12,
    UI_CH_PAID_RENAME_CHILD_CONFIRM = 13,
};

unsigned UiChRenameProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiChPaidRenameProc(const FrameMsgHdr* hdr, void* data, void* result);
