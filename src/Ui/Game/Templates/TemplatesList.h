// The template list: the templates of one type as a folder tree below the type's template folder, one folder at a
// time, with a ".." entry to go up and a line naming the folder shown. Templates that do not fit the target agent are
// drawn grey and sorted after the others. It reads the account client's template store and never writes it; its
// owner (the load, save and manager windows) drives it with messages and hears selection and activation. UI thread
// only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// A selection: a template's id, or a folder's (0: the ".." entry).
struct TemplatesListSelection {
    uint32_t id;
    uint32_t isTemplate;
};

enum : unsigned {
    TEMPLATES_LIST_MSG_GET_PATH = FRAME_MSG_EX, // result: MAX_PATH characters, the folder shown ("" or "A\B\")
    TEMPLATES_LIST_MSG_GET_SELECTION,           // result: TemplatesListSelection, {0, 1} for none
    TEMPLATES_LIST_MSG_OPEN_SELECTED,           // enters the selected folder
    TEMPLATES_LIST_MSG_RELOAD,                  // reads the type's templates from disk again
    TEMPLATES_LIST_MSG_SELECT,                  // data: TemplatesListSelection; {0, 0} the ".." entry
    TEMPLATES_LIST_MSG_SET_TARGET,              // data: the agent templates must fit, 0 for none
    TEMPLATES_LIST_MSG_SET_TYPE,                // data: the template type, ACCOUNT_TEMPLATE_TYPES for none
};
enum : unsigned {
    TEMPLATES_LIST_NOTIFY_LEFT = FRAME_NOTIFY_EX, // data: the template the selection left; 0: a folder opened
    TEMPLATES_LIST_NOTIFY_ACTIVATED,              // data: the child code of a double-clicked template entry
    TEMPLATES_LIST_NOTIFY_SELECTED,               // data: TemplatesListSelection
};
unsigned TemplatesListProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned { TEMPLATES_LIST_CHILD_WAIT = 2 };

// The list's child 2 while the store loads its type: the tip-window look and nothing else. Create parameter a
// TemplatesWaitCreate.
enum : uint32_t {
    TEMPLATES_WAIT_LOADING = 0,
    TEMPLATES_WAIT_TYPES = 1,
};
struct TemplatesWaitCreate {
    uint32_t templateType; // below ACCOUNT_TEMPLATE_TYPES
    uint32_t waitType;     // below TEMPLATES_WAIT_TYPES
};
unsigned TemplatesWaitProc(const FrameMsgHdr* hdr, void* data, void* result);
