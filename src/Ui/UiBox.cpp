#include "Ui/UiBox.h"

#include <iterator>

#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Class messages of the skinned message box: its text and the labels of buttons 2 and 5.
enum : unsigned {
    BOX_MSG_SET_TEXT = FRAME_MSG_EX + 2,
    BOX_MSG_BUTTON_LABEL = FRAME_MSG_EX + 3,
    BOX_MSG_FIRST_LABEL = FRAME_MSG_EX + 7,
};

enum : TextStringId {
    TEXT_OK = 23,
    TEXT_CANCEL = 24,
    TEXT_NET_WAIT = 342,
    TEXT_ERROR_WITH_CODE = 1240, // {10: the text, 8: the code}
    TEXT_ERROR_GENERAL = 1272,
    TEXT_UPDATE = 79557,
};

constexpr uint32_t ERROR_UPDATE = 58;
constexpr uint32_t ERROR_CONFIRM = 104;
constexpr uint32_t ERROR_WIDE = 227;

constexpr unsigned BOX_STYLE = (unsigned)FRAME_STYLE_FILL_PARENT | FRAME_STYLE_TOPLEVEL;
constexpr unsigned BOX_STYLE_NO_ICON = 0x1000;
constexpr unsigned BOX_STYLE_WIDE = 0x2000;
constexpr unsigned INNER_STYLE = DLG_MSG_STYLE_KEEP_OPEN | DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_BTN_SET_A;
constexpr unsigned INNER_STYLE_TWO_BUTTONS = DLG_MSG_STYLE_ICON_1 | DLG_MSG_STYLE_BTN_SET_A | DLG_MSG_STYLE_BTN_THIRD;

// The links of a box's text open these addresses (link 1 first).
constexpr unsigned LINK_URLS[] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

struct CodeText {
    uint32_t code;
    TextStringId text;
    TextStringId argument; // argument 10 of the text, 0: none
};
constexpr CodeText CODE_TEXTS[] = {
    {3, 1262, 0},    {4, 1262, 0},    {5, 1258, 0},    {6, 1255, 0},        {7, 1257, 0},    {9, 1283, 0},
    {10, 1262, 0},   {11, 1265, 0},   {12, 1256, 0},   {13, 1262, 0},       {15, 1262, 0},   {16, 1262, 0},
    {17, 1279, 0},   {19, 1262, 0},   {20, 1262, 0},   {24, 1262, 0},       {26, 1264, 0},   {34, 1302, 0},
    {35, 1282, 0},   {40, 1262, 0},   {41, 1266, 0},   {42, 1262, 0},       {43, 1267, 0},   {44, 1268, 0},
    {45, 1271, 0},   {46, 1262, 0},   {47, 1281, 0},   {48, 1262, 0},       {49, 1263, 0},   {50, 1262, 0},
    {56, 1262, 0},   {57, 1262, 0},   {58, 79601, 0},  {72, 1262, 0},       {93, 1284, 0},   {94, 1299, 0},
    {95, 1300, 0},   {102, 1244, 0},  {103, 1243, 0},  {104, 1246, 0},      {105, 1247, 0},  {107, 1254, 0},
    {109, 1262, 0},  {116, 1288, 0},  {119, 1250, 0},  {120, 1248, 0},      {121, 1249, 0},  {122, 1251, 0},
    {125, 1297, 0},  {126, 1298, 0},  {127, 1262, 0},  {128, 81872, 81862}, {133, 1245, 0},  {140, 1306, 0},
    {141, 1305, 0},  {164, 1259, 0},  {165, 1260, 0},  {167, 31413, 31412}, {180, 61773, 0}, {181, 41983, 0},
    {186, 47358, 0}, {207, 59815, 0}, {223, 81475, 0}, {241, 1262, 0},      {247, 99707, 0}, {253, 79604, 0},
};

FrameId Inner(FrameId box) {
    return FrameGetChild(box, 0);
}

// The skinned message dialog inside a box, its first button labelled; the second button's label when it has one.
FrameId CreateInner(FrameId box, unsigned style, const CodedString* text, TextStringId first, TextStringId second) {
    FrameId dialog = FrameCreate(box, style, 0, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    FrameSendMsg(dialog, BOX_MSG_FIRST_LABEL, (void*)TextEncodeId(first), nullptr);
    if (second) FrameSendMsg(dialog, BOX_MSG_BUTTON_LABEL, (void*)TextEncodeId(second), nullptr);
    return dialog;
}

const CodedString* CreateText(void* data) {
    return (const CodedString*)*(const uintptr_t*)data;
}

// Tells the parent, then closes the box unless the parent closed it already.
void Close(FrameId box, unsigned notifyId) {
    if (notifyId) FrameNotify(box, notifyId, nullptr, nullptr);
    if (FrameIsValid(box)) FrameDestroy(box);
}

unsigned UiMessageBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId box = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        unsigned style = INNER_STYLE;
        if (FrameTestStyles(box, BOX_STYLE_NO_ICON)) style &= ~DLG_MSG_STYLE_ICON_0;
        if (FrameTestStyles(box, BOX_STYLE_WIDE)) style |= DLG_MSG_STYLE_WIDE;
        CreateInner(box, style, CreateText(data), TEXT_OK, 0);
        break;
    }
    case FRAME_MSG_ACTIVATE:
        if (data && Inner(box)) FrameActivate(Inner(box));
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != 0) break;
        if (notify.notifyId == DLG_MSG_NOTIFY_LINK) {
            uintptr_t link = (uintptr_t)notify.data;
            if (link >= 1 && link <= std::size(LINK_URLS)) UrlOpenId(LINK_URLS[link - 1]);
        } else if (notify.notifyId == DLG_MSG_NOTIFY_BTN_5) {
            Close(box, UI_BOX_NOTIFY_OK);
            return 0;
        }
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned UiConfirmBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId box = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE)
        CreateInner(box, INNER_STYLE_TWO_BUTTONS, CreateText(data), TEXT_OK, TEXT_CANCEL);
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == DLG_MSG_NOTIFY_BTN_5) return Close(box, UI_BOX_NOTIFY_CONFIRM), 0;
        if (notify.notifyId == DLG_MSG_NOTIFY_BTN_2) return Close(box, UI_BOX_NOTIFY_OK), 0;
    }
    return FrameDefProc(hdr, data, result);
}

// The update's first button starts the self-update and quits; where there is none the box only closes.
unsigned UiPatchBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId box = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE)
        CreateInner(box, INNER_STYLE_TWO_BUTTONS, CreateText(data), TEXT_UPDATE, TEXT_CANCEL);
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == DLG_MSG_NOTIFY_BTN_5) {
            if (OsPatchStartSelf())
                EventQuit();
            else
                LogMsgA(LOG_TYPE_ERROR, "Ui: self-update is not available");
            return Close(box, 0), 0;
        }
        if (notify.notifyId == DLG_MSG_NOTIFY_BTN_2) return Close(box, UI_BOX_NOTIFY_OK), 0;
    }
    return FrameDefProc(hdr, data, result);
}

constexpr unsigned NET_WAIT_STYLE = (unsigned)FRAME_STYLE_HIDDEN | DLG_MSG_STYLE_BTN_THIRD | DLG_MSG_STYLE_KEEP_OPEN;
constexpr unsigned NET_WAIT_TIMER = 0;
constexpr float NET_WAIT_SHOW_SECONDS = 3.0f;

} // namespace

FrameId UiMessageBoxCreate(FrameId parent, unsigned childCode, const CodedString* text, bool first, bool second) {
    unsigned style = BOX_STYLE | (first ? BOX_STYLE_NO_ICON : 0) | (second ? BOX_STYLE_WIDE : 0);
    return FrameCreate(parent, style, childCode, UiMessageBoxProc, (uintptr_t)text, nullptr);
}

const CodedString* UiErrorTextForCode(uint32_t errorCode) {
    for (const CodeText& entry : CODE_TEXTS) {
        if (entry.code != errorCode) continue;
        return entry.argument ? TextEncode(entry.text, 10, TextEncodeId(entry.argument), 0) : TextEncodeId(entry.text);
    }
    return TextEncodeId(TEXT_ERROR_GENERAL);
}

FrameId UiErrorBoxCreateForCode(FrameId parent, unsigned childCode, uint32_t errorCode) {
    return UiErrorBoxCreateWithText(parent, childCode, UiErrorTextForCode(errorCode), errorCode);
}

FrameId UiErrorBoxCreateWithText(FrameId parent, unsigned childCode, const CodedString* text, uint32_t errorCode) {
    FrameProc proc = UiMessageBoxProc;
    if (errorCode == ERROR_UPDATE) proc = UiPatchBoxProc;
    if (errorCode == ERROR_CONFIRM) {
        proc = UiConfirmBoxProc;
    } else {
        char16_t number[16];
        StrPrintf(number, std::size(number), u"%03d", (int)errorCode);
        text = TextEncode(TEXT_ERROR_WITH_CODE, 10, text, 8, number, 0);
    }
    unsigned style = errorCode == ERROR_WIDE ? BOX_STYLE | BOX_STYLE_WIDE : BOX_STYLE;
    return FrameCreate(parent, style, childCode, proc, (uintptr_t)text, nullptr);
}

unsigned DlgNetCancelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= NET_WAIT_STYLE;
        *create.baseProc = UiCtlDlgMsgProc;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        unsigned answer = FrameDefProc(hdr, data, result);
        FrameSendMsg(dialog, BOX_MSG_BUTTON_LABEL, (void*)TextEncodeId(TEXT_CANCEL), nullptr);
        FrameSendMsg(dialog, BOX_MSG_SET_TEXT, (void*)TextEncodeId(TEXT_NET_WAIT), nullptr);
        FrameSetTimer(dialog, NET_WAIT_TIMER, NET_WAIT_SHOW_SECONDS);
        FrameAddClass(dialog, UiCtlDlgProc, 0);
        return answer;
    }
    case FRAME_MSG_TIMER:
        ASSERT_TEXT(((const FrameMsgTimer*)data)->code == NET_WAIT_TIMER, "((FrameMsgTimer const *)msg)->code == 0");
        FrameShow(dialog, 1);
        FrameSetFocus(dialog);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}
