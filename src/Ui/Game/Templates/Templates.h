// The template windows that the in-game view opens from its floating-window table: load (create parameter a
// UiMsgTemplateLoadOpen), save (a UiMsgTemplateSaveOpen), the manager (a pointer to the type of its first tab) and
// the template code (a UiMsgTemplateCodeOpen); the payloads are in Ui/Game/Templates/TemplatesStorageMenu.h. Each
// copies what it keeps of its parameter. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned TempltLoadProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned TempltSaveProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned TempltManageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned TempltCodeProc(const FrameMsgHdr* hdr, void* data, void* result);

// Children of the windows that their users and tests find by code.
enum : unsigned {
    TEMPLT_LOAD_CLOSE = 0,
    TEMPLT_LOAD_LOAD = 1,
    TEMPLT_LOAD_OPEN = 2,
    TEMPLT_LOAD_REFRESH = 3,
    TEMPLT_LOAD_LIST = 4,
    TEMPLT_LOAD_SUMMARY = 5,
    TEMPLT_LOAD_NOTICE = 6,
};
enum : unsigned {
    TEMPLT_SAVE_CLOSE = 0,
    TEMPLT_SAVE_OPEN = 1,
    TEMPLT_SAVE_SAVE = 2,
    TEMPLT_SAVE_REFRESH = 3,
    TEMPLT_SAVE_NAME = 4,
    TEMPLT_SAVE_LIST = 5,
    TEMPLT_SAVE_SUMMARY = 6,
    TEMPLT_SAVE_NOTICE = 7,
    TEMPLT_SAVE_LABEL = 8,
};
enum : unsigned {
    TEMPLT_CODE_CLOSE = 0,
    TEMPLT_CODE_APPLY = 1,
    TEMPLT_CODE_SAVE = 2,
    TEMPLT_CODE_LINK = 3,
    TEMPLT_CODE_CODE = 4,
    TEMPLT_CODE_NAME = 5,
    TEMPLT_CODE_SUMMARY = 6,
    TEMPLT_CODE_CODE_LABEL = 8,
    TEMPLT_CODE_NAME_LABEL = 9,
};
// The manager: child 0 the page control, whose pages (one per template type) hold these.
enum : unsigned {
    TEMPLT_MANAGE_CLOSE = 0,
    TEMPLT_MANAGE_DELETE = 1,
    TEMPLT_MANAGE_OPEN = 2,
    TEMPLT_MANAGE_REFRESH = 3,
    TEMPLT_MANAGE_RENAME = 4,
    TEMPLT_MANAGE_LIST = 5,
    TEMPLT_MANAGE_RENAME_DLG = 6,
};
// The rename dialog's children.
enum : unsigned {
    TEMPLT_RENAME_CANCEL = 0,
    TEMPLT_RENAME_OK = 1,
    TEMPLT_RENAME_NAME = 2,
    TEMPLT_RENAME_LABEL = 3,
};
