// The item unlock page: twelve item-type buttons choose which upgrade components the server offers, the list
// groups the components of base type 0 by profession, and Unlock buys the selected one for the account with reward
// points or an unlock feature. An unlock's result replaces the entry in place.
#include <algorithm>
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Items/GmTipItem.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Ui.h"

namespace {

// The upper byte marks a dialog answer as a list request and the low 24 bits carry the item type:
// the button of type 27 (0x1B) sends 0x0F00001B.
constexpr uint32_t ANSWER_LIST = 0x0F000000;
constexpr uint32_t SOUND_DONE = 144759;
constexpr uint32_t NAME_COLOR = 0xFFF0F0F0;
// The same number in two roles: NO_HEADER is a group's create parameter, ANY_PROFESSION a value
// read from an item. OnList turns ANY_PROFESSION into 0 before it becomes a parameter, so the two
// do not collide.
constexpr unsigned NO_HEADER = 11, ANY_PROFESSION = 11;
constexpr unsigned TYPE_BUTTONS = 12, CHILD_STYLE = 0x300;
constexpr unsigned ENTRY_TIP_FLAGS = 95, NAME_FLAG_PRICE = 0x1;
constexpr float MIN_LIST_HEIGHT = 60, BUTTON_MIN_WIDTH = 100;
constexpr TextStringId TEXT_UNLOCK = 1072, TEXT_CLOSE = 967, TEXT_HELP = 1073, TEXT_UNLOCKED = 1076;
constexpr TextStringId TEXT_ANY_PROFESSION = 61766, TEXT_TYPE_NAME = 54505, TEXT_TYPE_NAMES = 54506;

// By child code from VN_UNLOCK_ITEM_CHILD_TYPE.
constexpr unsigned kButtonType[TYPE_BUTTONS] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 12, 22, 40};

// Must cover every type in kButtonType, because TypeImageOf falls back to the picture of type 0
// for a type without a row.
struct TypeImage {
    unsigned type;
    unsigned image; // the released look; the pressed one follows it
};
constexpr TypeImage kTypeImages[] = {{0, 0},   {27, 2},  {2, 4},   {15, 6},  {5, 8},   {26, 10},
                                     {32, 12}, {35, 14}, {36, 16}, {40, 18}, {12, 20}, {22, 22}};
constexpr uint32_t TYPE_ART = 152635, TYPE_HIGHLIGHT_ART = 152636;
// Two pictures for each of the twelve rows above; the last pair is 22 and 23. A new type needs
// both this count and a row raised along with it.
constexpr unsigned TYPE_IMAGES = 24;
VnPictureButtonArt s_typeArt = {};

// Guards the item lookups of this page: id 0, an id that does not validate and an item without
// detail all fail here, before its data is read.
bool Known(uint32_t itemId) {
    return itemId && ItemCliValidate(itemId) && ItemCliHasDetail(itemId);
}
bool IsComponent(uint32_t itemId) {
    return Known(itemId) && ItemCliGetData(itemId)->type == ITEM_TYPE_UPGRADE;
}
// Zero stands both for an unlock value of 0 and for an item that is not Known. Callers treat the
// two alike: no price in the name, no cost shown and the Unlock button off.
uint32_t UnlockCost(uint32_t itemId) {
    return Known(itemId) ? ItemCliGetUnlockValue(itemId) : 0;
}

// The item unlock entry: the item's row or detail pane, marked and in its own form once the account owns it.
class CVnUnlockItemEntry : public CVnItem {
public:
    using CVnItem::CVnItem;
    // Runs the base first and then only takes the price flag away, so an entry with nothing left
    // to pay has no price in its name.
    void AdjustShowFlags(unsigned* flags) override {
        CVnItem::AdjustShowFlags(flags);
        if (!UnlockCost(m_itemId)) *flags &= ~NAME_FLAG_PRICE;
    }
    // Switches form and tag only when the unlocked state differs from the one bound. An empty
    // entry (item 0) counts as not unlocked, so a cleared detail pane goes back to the plain form.
    // The base refresh follows the switch and so works on the form that is now bound.
    void Refresh(bool justSet) override {
        int unlocked = m_itemId && !UnlockCost(m_itemId);
        if (unlocked != m_unlockedForm) {
            m_unlockedForm = unlocked;
            FrameShow(FrameGetChild(m_frameId, VN_UNLOCK_ITEM_ENTRY_CHILD_TAG), unlocked);
            BindForm(IsDetail() ? (unlocked ? u"VnUnlockItem-Item-Unlocked-Detail" : u"VnUnlockItem-Item-Detail")
                                : (unlocked ? u"VnUnlockItem-Item-Unlocked" : u"VnUnlockItem-Item"));
        }
        CVnItem::Refresh(justSet);
    }
    void SetTooltip() override {
        const uint32_t record[2] = {m_itemId, ENTRY_TIP_FLAGS};
        FrameSetTooltip(m_frameId, 0, GmTipItemProc, record, sizeof record);
    }
    void BindForm(const char16_t* name) {
        constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
        // The tag stays inside the entry: 200 + 116 = 316 of the width of 320, and in a row 12 +
        // 20 = 32 of the height of 40.
        const FrameFormControl tag[] = {
            {VN_UNLOCK_ITEM_ENTRY_CHILD_TAG, 200, IsDetail() ? 10 : 12, 116, 20, PLACED, 0, 0}};
        VnItemBindForm(m_frameId, name, tag, std::size(tag));
    }

    // Starts at -1, which equals neither state, so the first Refresh binds a form whichever way
    // the item stands.
    int m_unlockedForm = -1; // the form bound: the unlocked one (1) or not (0)
};

// Puts its own entry object in the frame's slot on create and then passes the message on.
// VnItemProc makes a plain CVnItem only when the slot is empty, and it deletes the object after
// FRAME_MSG_DESTROY, so nothing is freed here.
unsigned EntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        ASSERT(!*hdr.param);
        CVnUnlockItemEntry* entry = new (ALLOC(sizeof(CVnUnlockItemEntry))) CVnUnlockItemEntry(hdr.frameId);
        *hdr.param = static_cast<CVnItem*>(entry);
        // The tag is created before CreateChildren, which may already set an item; Refresh looks
        // the tag up to show or hide it and places it in the form.
        FrameId tag = FrameCreate(hdr.frameId, 0x88000, VN_UNLOCK_ITEM_ENTRY_CHILD_TAG, CtlTextProc, 0, u"TxtTag");
        CtlTextSetCodedText(tag, TextEncodeId(TEXT_UNLOCKED));
        FrameShow(tag, 0);
        entry->CreateChildren((const VnItemInfo*)*(const uintptr_t*)data);
        FrameSendMsg(FrameGetChild(hdr.frameId, VN_ITEM_CHILD_NAME), CTL_TEXTML_MSG_SET_COLOR, (void*)&NAME_COLOR,
                     nullptr);
        // Without an item in the create parameter, as with the page's detail pane, the form is
        // bound by this explicit refresh.
        if (!entry->m_itemId) entry->Refresh(true);
    }
    return VnItemProc(header, data, result);
}

// A group of the list: an optional profession header over the entries, one of which may be the page's selection.
class CVnUnlockItemGroup : public CUiCtlFrame {
public:
    // The create parameter is a profession number, 0 for the group open to any profession, or
    // NO_HEADER. Without a header there is nothing to fold the group with, and the layout and
    // measure code check for that child.
    void OnFrameCreate(void* data) override {
        unsigned profession = (unsigned)*(const uintptr_t*)data;
        FrameRegisterMsg(m_frameId, UI_MSG_ITEM_UNLOCK_RESULT);
        if (profession != NO_HEADER) {
            TextStringId name = profession ? ConstCharGetProfessionName(profession) : TEXT_ANY_PROFESSION;
            FrameCreate(m_frameId, CHILD_STYLE, VN_UNLOCK_ITEM_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                        (uintptr_t)TextEncodeId(name), nullptr);
        }
        FrameCreate(m_frameId, CHILD_STYLE, VN_UNLOCK_ITEM_GROUP_CHILD_LIST, CtlFrameListSelectProc, 0, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == VN_UNLOCK_ITEM_GROUP_CHILD_HEADER &&
            notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            Open(notify.data != nullptr);
        } else if (notify.childCode == VN_UNLOCK_ITEM_GROUP_CHILD_LIST) {
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
                // A selection is told in two steps: first that this group has one, then which item
                // it is. The page acts on the second, whose data is the entry's list code and
                // therefore the item id. A handler of the first may destroy this frame, hence the
                // check between them.
                FrameNotify(m_frameId, VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECTED, nullptr, nullptr);
                if (FrameIsValid(m_frameId))
                    FrameNotify(m_frameId, VN_UNLOCK_ITEM_GROUP_NOTIFY_ITEM, notify.data, nullptr);
            } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED) {
                FrameNotify(m_frameId, VN_UNLOCK_ITEM_GROUP_NOTIFY_CLEARED, nullptr, nullptr);
            } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
                       ((const FrameMsgNotify*)notify.data)->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK) {
                // Passed on without the item, because the page works from its current selection
                // when it handles a double click.
                FrameNotify(m_frameId, VN_UNLOCK_ITEM_GROUP_NOTIFY_DOUBLE_CLICK, nullptr, nullptr);
            }
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        if (FrameId header = FrameGetChild(m_frameId, VN_UNLOCK_ITEM_GROUP_CHILD_HEADER))
            FrameSetMargins(header, TOP | LEFT | STACK_V, &rect, nullptr);
        FrameSetMargins(List(), FILL_H | FILL_V, &rect, nullptr);
    }
    // Has to agree with OnFrameLayout: the header on top, the list below it. A hidden list adds
    // nothing, so a folded group asks for the height of its header alone.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect rect = {0, 0, measure.width, measure.height};
        Vec2 size = {};
        if (FrameId header = FrameGetChild(m_frameId, VN_UNLOCK_ITEM_GROUP_CHILD_HEADER))
            FrameMarginsOccupy(header, TOP | LEFT | STACK_V, &rect, &size, nullptr);
        if (FrameIsShown(List())) FrameMarginsOccupy(List(), FILL_H | TOP | STACK_V, &rect, &size, nullptr);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    FrameId List() const { return FrameGetChild(m_frameId, VN_UNLOCK_ITEM_GROUP_CHILD_LIST); }
    // Hiding or showing the list changes the size OnFrameMeasure reports, so the frame is
    // invalidated and its rectangle updated afterwards.
    void Open(bool open) {
        FrameShow(List(), open);
        FrameInvalidate(m_frameId);
        FrameUpdateRect(m_frameId);
    }
    // The item id doubles as the entry's code in the list. Selection, OnResult and the
    // notifications to the page all rely on this to address an entry by its item.
    void Add(uint32_t itemId) {
        const VnItemInfo info = {itemId};
        CtlFrameListAddItem(List(), 0, itemId, EntryProc, (uintptr_t)&info);
    }
    // 0 can mean "none" because OnList admits no item with id 0 and OnResult adds none.
    uint32_t Selection() const {
        unsigned code = 0;
        return CtlFrameListGetSelection(List(), &code) ? code : 0;
    }
    // The words are the service, the old item and the new item. Each group receives the message,
    // and those that do not hold the old item leave it alone. With entries 10, 20, 30 and the
    // result 20 to 25, the previous neighbour is 10; 20 is removed, 25 is added and moved behind
    // 10, giving 10, 25, 30.
    void OnResult(const uint32_t* words) {
        if (words[0] != CHAR_TRANSACTION_UNLOCK_ITEM) return;
        uint32_t oldItem = words[1], newItem = words[2];
        FrameId list = List();
        if (!oldItem || !CtlFrameListGetItemFrameId(list, oldItem)) return;
        unsigned previous = 0, next = 0;
        // The neighbour must be found while the old entry still exists. The next one is needed
        // only when the old entry is first; an entry that was alone has neither, and the new one
        // then needs no move.
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_PREV, oldItem, nullptr, &previous);
        if (!previous) CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, oldItem, nullptr, &next);
        // Read before the removal, after which the old item can no longer be the selection.
        bool selected = Selection() == oldItem;
        CtlSendValue86(list, oldItem);
        // Without a new item the old entry simply goes. The frame is checked because removing an
        // entry can send notifications to parents before control returns here.
        if (!newItem || !FrameIsValid(m_frameId)) return;
        // An entry that already carries the new id is removed first, since the id is the code and
        // has to stay unique within the list.
        if (CtlFrameListGetItemFrameId(list, newItem)) CtlSendValue86(list, newItem);
        Add(newItem);
        if (previous)
            CtlFrameListMoveItem(list, newItem, CTL_FRAME_LIST_NEXT, previous);
        else if (next)
            CtlFrameListMoveItem(list, newItem, CTL_FRAME_LIST_PREV, next);
        if (selected) CtlFrameListSelectItem(list, newItem);
    }
};

// Handles the messages that need the group object and leaves the rest, creation included, to
// UiCtlInstanceProc. ADD takes a pointer to the item id, not the id itself.
unsigned GroupProc(const FrameMsgHdr* header, void* data, void* result) {
    auto group = [&] { return static_cast<CVnUnlockItemGroup*>(UiCtlInstanceGet(*header)); };
    switch (header->msgId) {
    case VN_UNLOCK_ITEM_GROUP_MSG_CLEAR_SELECTION: CtlFrameListClearSelection(group()->List()); return 0;
    case VN_UNLOCK_ITEM_GROUP_MSG_ADD: group()->Add(*(const uint32_t*)data); return 0;
    case VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTION:
        ASSERT(result);
        *(uint32_t*)result = group()->Selection();
        return 0;
    case UI_MSG_ITEM_UNLOCK_RESULT: group()->OnResult((const uint32_t*)data); return 0;
    }
    return UiCtlInstanceProc<CVnUnlockItemGroup>(header, data, result);
}

// The item type's tooltip: its one or two names.
const CodedString* TypeTip(unsigned type) {
    // Types 40 and 12 have fixed names; the others ask for two names, either of which may be
    // GM_API_TEXT_NONE. For type 0 the two change places. With both present they are joined in one
    // text, with one it stands alone, and with none the result is null, which the caller must
    // check.
    TextStringId a, b = GM_API_TEXT_NONE;
    if (type == 40) {
        a = 39906;
    } else if (type == 12) {
        a = 39659;
        b = 39661;
    } else {
        a = GmApiItemTypeTextId(type, 0x10000);
        b = GmApiItemTypeTextId(type, 0x100000);
        if (type == 0) std::swap(a, b);
    }
    const CodedString* first = a != GM_API_TEXT_NONE ? TextEncode(TEXT_TYPE_NAME, 10, TextEncodeId(a), 0) : nullptr;
    const CodedString* second = b != GM_API_TEXT_NONE ? TextEncode(TEXT_TYPE_NAME, 10, TextEncodeId(b), 0) : nullptr;
    if (first && second) return TextEncode(TEXT_TYPE_NAMES, 10, first, 11, second, 0);
    return first ? first : second;
}

// Gives the index of the released picture: type 26 gives 10, and its pressed picture is 11. An
// unlisted type gives 0, which is also what a button shows before its type is set.
unsigned TypeImageOf(unsigned type) {
    for (const TypeImage& row : kTypeImages)
        if (row.type == type) return row.image;
    return 0;
}

// A picture button that keeps its item type in the frame's user data. The pictures belong to the
// class, loaded when it is initialised and released when it ends, so all the buttons share
// s_typeArt. Whatever is not handled here goes on to CtlBtnProc, the base class.
unsigned TypeButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // A button class of its own, so that the radio group finds it among its siblings.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case FRAME_MSG_CLASS_INIT: VnPictureButtonArtCreate(&s_typeArt, TYPE_ART, TYPE_IMAGES, TYPE_HIGHLIGHT_ART); break;
    case FRAME_MSG_CLASS_TERM: VnPictureButtonArtRelease(&s_typeArt); break;
    // ITEM_TYPES means that no type is set yet; VN_UNLOCK_ITEM_TYPE_MSG_SET accepts only smaller
    // values, so a set type cannot be mistaken for it.
    case FRAME_MSG_CREATE: FrameSetUserData(hdr.frameId, ITEM_TYPES); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = 32;
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS:
        VnPictureButtonBuildLayers(hdr.frameId, s_typeArt, TypeImageOf((unsigned)FrameGetUserData(hdr.frameId)),
                                   *(const FrameMsgBuildLayers*)data);
        return 0;
    case VN_UNLOCK_ITEM_TYPE_MSG_GET:
        ASSERT(result);
        *(unsigned*)result = (unsigned)FrameGetUserData(hdr.frameId);
        return 0;
    case VN_UNLOCK_ITEM_TYPE_MSG_SET: {
        // The type travels in the data pointer itself, not behind it.
        unsigned type = (unsigned)(uintptr_t)data;
        ASSERT_TEXT(type < ITEM_TYPES, "itemType < ITEM_TYPES");
        FrameSetUserData(hdr.frameId, type);
        CtlBtnSetImage(hdr.frameId, s_typeArt.images, TypeImageOf(type));
        FrameInvalidate(hdr.frameId);
        if (const CodedString* tip = TypeTip(type)) {
            UiTipSetText(hdr.frameId, 0, tip);
            FrameSetTooltipStyle(hdr.frameId, 8, 1, {0, 0});
        }
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// The page object. A checked type button sends a list request, the server's answer fills the
// groups through OnList, a group's selection fills the detail pane and the cost through
// OnSelection, and Unlock sends the purchase. The Unlock button is re-evaluated by UpdateUnlock
// after each of these steps that can change its conditions, except right after sending, when it is
// switched off directly.
class CVnUnlockItem : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_UNLOCK_ITEM, "service == CHAR_TRANSACTION_UNLOCK_ITEM");
        FrameId summary =
            FrameCreate(m_frameId, 0x1100, VN_UNLOCK_ITEM_CHILD_SUMMARY, VnAccountFeaturesSummaryProc, 0, nullptr);
        FrameAddClass(summary, UiCtlBorderProc, 8);
        FrameCreate(m_frameId, 0x40100, VN_UNLOCK_ITEM_CHILD_UNLOCK, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_UNLOCK),
                    u"BtnUnlock");
        FrameCreate(m_frameId, 0x40100, VN_UNLOCK_ITEM_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CLOSE),
                    u"BtnExit");
        FrameCreate(m_frameId, 0x1100 | FRAME_STYLE_HIDDEN, VN_UNLOCK_ITEM_CHILD_DETAIL, EntryProc, 0, nullptr);
        // The view's content is itself a selecting list whose items are the groups, so there are
        // two levels of selection: the group here and the entry inside the group.
        const CtlViewFrame content = {0x18000, CtlFrameListSelectProc, 0};
        FrameId view = FrameCreate(m_frameId, 0x20100, VN_UNLOCK_ITEM_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content,
                                   u"ListItems");
        FrameAddClass(view, UiCtlBorderProc, 0);
        FrameCreate(m_frameId, 0x2100, VN_UNLOCK_ITEM_CHILD_POINTS, VnRewardPointsProc, 0, nullptr);
        FrameCreate(m_frameId, 0x1100 | FRAME_STYLE_HIDDEN, VN_UNLOCK_ITEM_CHILD_COST, VnRewardPointsProc, 0, nullptr);
        FrameCreate(m_frameId, 0x100, VN_UNLOCK_ITEM_CHILD_HELP, CtlTextMlProc, (uintptr_t)TextEncodeId(TEXT_HELP),
                    nullptr);
        // Created from the last to the first; the one created first, i = 11, alone has the
        // additional style bit 0x100000.
        for (unsigned i = TYPE_BUTTONS; i-- > 0;) {
            unsigned style = i == TYPE_BUTTONS - 1 ? 0x180000 : 0x80000;
            FrameId button = FrameCreate(m_frameId, style, VN_UNLOCK_ITEM_CHILD_TYPE + i, TypeButtonProc, 0, nullptr);
            FrameSendMsg(button, VN_UNLOCK_ITEM_TYPE_MSG_SET, (void*)(uintptr_t)kButtonType[i], nullptr);
        }
        // Comes after the other children, because the handling of a checked type button empties
        // the list, clears the detail pane and the cost, and updates the Unlock button.
        CtlSendValue85(Child(VN_UNLOCK_ITEM_CHILD_TYPE), 1);
        UpdateUnlock();
        // These six messages must match the cases in VnUnlockItemProc, which routes them to
        // OnMessage; one registered here but absent there would not reach it.
        for (unsigned msg : {UI_MSG_ACCOUNT_FEATURE_UPDATE, UI_MSG_CHAR_STAT_CHANGED, UI_MSG_TRANSACTION_UPDATE,
                             UI_MSG_ITEM_UNLOCK_LIST, UI_MSG_TRANSACTION_DONE, UI_MSG_ITEM_UNLOCK_RESULT})
            FrameRegisterMsg(m_frameId, msg);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        unsigned code = notify.childCode;
        if (code == VN_UNLOCK_ITEM_CHILD_EXIT && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
        } else if (code == VN_UNLOCK_ITEM_CHILD_UNLOCK && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            Unlock();
        } else if (code >= VN_UNLOCK_ITEM_CHILD_TYPE && code < VN_UNLOCK_ITEM_CHILD_TYPE + TYPE_BUTTONS &&
                   notify.notifyId == CTL_BTN_NOTIFY_CHECKED) {
            // The old list and detail go at once, and the new entries come later with
            // UI_MSG_ITEM_UNLOCK_LIST. The list is emptied before ClearDetail, whose closing
            // UpdateUnlock then finds no selection.
            unsigned type = ITEM_TYPES;
            FrameSendMsg(notify.childId, VN_UNLOCK_ITEM_TYPE_MSG_GET, nullptr, &type);
            CtlBtnClick(Groups()); // empties the list
            ClearDetail();
            CharCliSendDialogAnswer(ANSWER_LIST | (type & 0xFFFFFF));
        } else if (code == VN_UNLOCK_ITEM_CHILD_VIEW && notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM) {
            // A group's notification arrives wrapped: the list of groups reports it as an item
            // notification and the view hands that on, so the group's own one is in the data.
            const FrameMsgNotify& inner = *(const FrameMsgNotify*)notify.data;
            switch (inner.notifyId) {
            case VN_UNLOCK_ITEM_GROUP_NOTIFY_ITEM: OnSelection((uint32_t)(uintptr_t)inner.data); break;
            case VN_UNLOCK_ITEM_GROUP_NOTIFY_CLEARED: ClearDetail(); break;
            case VN_UNLOCK_ITEM_GROUP_NOTIFY_DOUBLE_CLICK: CtlBtnClick(Child(VN_UNLOCK_ITEM_CHILD_UNLOCK)); break;
            }
        }
    }
    void OnFrameLayout(void* data) override;

    void OnMessage(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_ITEM_UNLOCK_LIST: OnList(*(const CharTransactionLists*)data); break;
        case UI_MSG_CHAR_STAT_CHANGED:
            // For this message the data is the stat's code itself, not a pointer. Only a change of
            // the reward points can alter whether the price is payable.
            if ((uintptr_t)data == VN_STAT_REWARD_POINTS) UpdateUnlock();
            break;
        // The layout asks the summary whether it is empty, and a feature update can change that
        // answer.
        case UI_MSG_ACCOUNT_FEATURE_UPDATE: FrameInvalidateRect(m_frameId); break;
        case UI_MSG_TRANSACTION_DONE:
            if (VnPageTakeDone(CHAR_TRANSACTION_UNLOCK_ITEM, &m_flags, (const uint32_t*)data)) {
                UpdateUnlock();
                UiPlaySoundFile(SOUND_DONE);
            }
            break;
        case UI_MSG_TRANSACTION_UPDATE: {
            const uint32_t* update = (const uint32_t*)data;
            // Word 0 is the service. An update counts only while this page has a request under
            // way.
            if (update[0] != CHAR_TRANSACTION_UNLOCK_ITEM || !(m_flags & VN_PAGE_FLAG_ISSUED)) break;
            // The helper gets the address of m_flags and may change them, so the button is
            // evaluated again afterwards.
            VnPageShowUpdate(m_frameId, CHAR_TRANSACTION_UNLOCK_ITEM, &m_flags, update, VN_UNLOCK_ITEM_CHILD_RESULT);
            UpdateUnlock();
            break;
        }
        case UI_MSG_ITEM_UNLOCK_RESULT:
            // The groups replace their entries first; a selection that went with them is chosen again there.
            UpdateUnlock();
            break;
        }
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId Groups() const { return CtlViewGetContent(Child(VN_UNLOCK_ITEM_CHILD_VIEW)); }
    // Resolves both levels: the selected group from the outer list, then the selected item from
    // that group. The result is 0 when either level has no selection.
    uint32_t Selection() const {
        unsigned group = 0;
        if (!CtlFrameListGetSelection(Groups(), &group)) return 0;
        uint32_t itemId = 0;
        FrameSendMsg(CtlFrameListGetItemFrameId(Groups(), group), VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTION, nullptr,
                     &itemId);
        return itemId;
    }
    // The summary and the cost must agree on the kind of unlock, so both are set together here.
    void SetKind(unsigned kind) {
        FrameSendMsg(Child(VN_UNLOCK_ITEM_CHILD_SUMMARY), VN_FEATURES_SUMMARY_MSG_SET_KIND, (void*)(uintptr_t)kind,
                     nullptr);
        FrameSendMsg(Child(VN_UNLOCK_ITEM_CHILD_COST), VN_REWARD_POINTS_MSG_SET_KIND, (void*)(uintptr_t)kind, nullptr);
    }
    // Enabled only with no request under way, an item selected, a price above 0 and the means to
    // pay it. The last comes from the cost frame, so its kind and cost must be set before this
    // call; payable starts false, which leaves the button off if the frame gives no answer.
    void UpdateUnlock() {
        uint32_t itemId = Selection();
        bool payable = false;
        FrameSendMsg(Child(VN_UNLOCK_ITEM_CHILD_COST), VN_REWARD_POINTS_MSG_CAN_AFFORD, nullptr, &payable);
        bool enable = !(m_flags & VN_PAGE_FLAG_ISSUED) && itemId && UnlockCost(itemId) && payable;
        FrameEnable(Child(VN_UNLOCK_ITEM_CHILD_UNLOCK), enable);
    }
    void ClearDetail() {
        SetKind(VN_UNLOCK_KIND_NONE);
        FrameShow(Child(VN_UNLOCK_ITEM_CHILD_COST), 0);
        FrameId detail = Child(VN_UNLOCK_ITEM_CHILD_DETAIL);
        // Hiding the pane is not enough: OnFrameLayout shows it whenever it holds an item, so the
        // item must be cleared too.
        FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
        FrameShow(detail, 0);
        UpdateUnlock();
    }
    // An item without a price still gets its detail pane, only without cost and kind. UpdateUnlock
    // comes last because it asks the cost frame about the values set here.
    void OnSelection(uint32_t itemId) {
        FrameId cost = Child(VN_UNLOCK_ITEM_CHILD_COST);
        if (uint32_t price = UnlockCost(itemId)) {
            SetKind(VnUnlockItemKind(itemId));
            FrameShow(cost, 1);
            FrameSendMsg(cost, VN_REWARD_POINTS_MSG_SET_COST, (void*)(uintptr_t)price, nullptr);
        } else {
            SetKind(VN_UNLOCK_KIND_NONE);
            FrameShow(cost, 0);
        }
        FrameId detail = Child(VN_UNLOCK_ITEM_CHILD_DETAIL);
        const VnItemInfo info = {itemId};
        FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, (void*)&info, nullptr);
        FrameShow(detail, 1);
        FrameInvalidateRect(m_frameId);
        UpdateUnlock();
    }
    void OnList(const CharTransactionLists& lists) {
        if (lists.service != CHAR_TRANSACTION_UNLOCK_ITEM) return;
        // Empties the list, so a new answer replaces the earlier one instead of adding to it.
        CtlBtnClick(Groups());
        AgentId agent = CharCliAgentGetControlled();
        unsigned primary = agent ? CharCliAgentGetPrimaryProfession(agent) : 0;
        for (unsigned i = 0; i < lists.count0; ++i) {
            uint32_t itemId = lists.list0[i];
            // The server lists only components; anything else has no place on this page.
            if (!IsComponent(itemId)) {
                LogMsgA(LOG_TYPE_ERROR, "VnUnlockItem: listed item %u is not a known component", itemId);
                continue;
            }
            // Components of other base types share group 0 without a header. For base type 0 the
            // profession is both the group's code and its header: profession 3 gives group 3,
            // while 11 or an out-of-range value gives group 0 under the "any profession" title.
            unsigned code = 0, param = NO_HEADER;
            if (ItemCliGetUpgradeTarget(itemId) == 0) {
                unsigned profession = ItemCliGetProfession(itemId);
                code = param = profession == ANY_PROFESSION || profession >= CHAR_PROFESSIONS ? 0 : profession;
            }
            FrameId group = CtlFrameListGetItemFrameId(Groups(), code);
            // The item that creates a group decides its header; later items with the same code
            // just join it.
            if (!group) {
                group = CtlFrameListAddItem(Groups(), CHILD_STYLE, code, GroupProc, param);
                // Groups of professions other than the character's primary one start folded.
                // Without a controlled character primary is 0, so each group with a numbered
                // profession starts folded. Header and list are both set, so that the header's
                // state matches what is visible.
                if (param != NO_HEADER && param != 0 && param != primary) {
                    FrameSendMsg(FrameGetChild(group, VN_UNLOCK_ITEM_GROUP_CHILD_HEADER), UI_CTL_GROUP_HEADER_MSG_OPEN,
                                 (void*)0, nullptr);
                    FrameShow(FrameGetChild(group, VN_UNLOCK_ITEM_GROUP_CHILD_LIST), 0);
                }
            }
            FrameSendMsg(group, VN_UNLOCK_ITEM_GROUP_MSG_ADD, &itemId, nullptr);
        }
        UpdateUnlock();
    }
    // Checks the request flag and the selection itself, as a double click also leads here. The
    // flag is set after sending and keeps a second purchase from starting until the first is
    // settled.
    void Unlock() {
        if (m_flags & VN_PAGE_FLAG_ISSUED) return;
        uint32_t itemId = Selection();
        if (!itemId) return;
        CharCliSendTransactionQuote(CHAR_TRANSACTION_UNLOCK_ITEM, 0, 0, nullptr, nullptr, 0, 1, &itemId, nullptr);
        m_flags |= VN_PAGE_FLAG_ISSUED;
        FrameEnable(Child(VN_UNLOCK_ITEM_CHILD_UNLOCK), 0);
    }

    // Holds VN_PAGE_FLAG_ISSUED; the shared page helpers that process updates and completion work
    // on it through its address.
    uint32_t m_flags = 0;
};

// Cuts strips off one rectangle: help, points and type buttons from the top, then the buttons,
// cost, summary and detail from the bottom. The list gets what remains, so the order of the calls
// fixes the order on screen.
void CVnUnlockItem::OnFrameLayout(void* data) {
    const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
    if (layout.width <= 0 || layout.height <= 0) return;
    float h = FrameGetTextHeight(m_frameId);
    MathRect rect = {0, 0, layout.width, layout.height};
    FrameSetMargins(Child(VN_UNLOCK_ITEM_CHILD_HELP), TOP | LEFT | STACK_V, &rect, nullptr);
    FrameMarginsInset(h / 2, TOP, &rect);
    FrameSetMargins(Child(VN_UNLOCK_ITEM_CHILD_POINTS), TOP | RIGHT | STACK_V, &rect, nullptr);
    FrameMarginsInset(4, TOP, &rect);
    // The buttons stack sideways in a copy, so rect keeps its full width; afterwards it loses the
    // tallest button's height plus 4 in one step.
    MathRect row = rect;
    float tallest = 0;
    for (unsigned i = 0; i < TYPE_BUTTONS; ++i) {
        FrameMarginsParams params = {};
        FrameSetMargins(Child(VN_UNLOCK_ITEM_CHILD_TYPE + i), TOP | LEFT | STACK_H, &row, &params);
        FrameMarginsInset(4, LEFT, &row);
        tallest = std::max(tallest, params.placedHeight);
    }
    FrameMarginsInset(tallest + 4, TOP, &rect);
    MathRect buttons = rect;
    float taller = 0;
    // Stacking starts at the right edge, so the exit button is outermost and Unlock stands to its
    // left. A preferred width of 80 becomes 100, while 130 stays 130.
    for (unsigned code : {VN_UNLOCK_ITEM_CHILD_EXIT, VN_UNLOCK_ITEM_CHILD_UNLOCK}) {
        FrameId button = Child(code);
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT,
                                     std::max(BUTTON_MIN_WIDTH, FrameGetPreferredSize(button).x), 0};
        FrameSetMargins(button, BOTTOM | RIGHT | STACK_H, &buttons, &params);
        taller = std::max(taller, params.placedHeight);
    }
    FrameMarginsInset(taller, BOTTOM, &rect);
    FrameSetMargins(Child(VN_UNLOCK_ITEM_CHILD_COST), BOTTOM | RIGHT | STACK_V, &rect, nullptr);
    FrameMarginsInset(5, BOTTOM, &rect);
    // Kept, like beforeDetail below, so that the space can be given back if the list turns out too
    // low.
    MathRect beforeSummary = rect;
    FrameId summary = Child(VN_UNLOCK_ITEM_CHILD_SUMMARY);
    bool noneLeft = true;
    FrameSendMsg(summary, VN_FEATURES_SUMMARY_MSG_IS_EMPTY, nullptr, &noneLeft);
    FrameShow(summary, !noneLeft);
    if (!noneLeft) {
        FrameSetMargins(summary, BOTTOM | FILL_H | STACK_V, &rect, nullptr);
        FrameMarginsInset(2, BOTTOM, &rect);
    }
    FrameId detail = Child(VN_UNLOCK_ITEM_CHILD_DETAIL);
    MathRect beforeDetail = rect;
    // Visibility is decided afresh from the item in each layout, so a pane hidden for lack of room
    // returns once there is enough.
    bool detailShown = VnItemGetItemId(detail) != 0;
    FrameShow(detail, detailShown);
    auto placeDetail = [&] {
        if (!detailShown) return;
        FrameSetMargins(detail, BOTTOM | FILL_H | STACK_V, &rect, nullptr);
        FrameMarginsInset(8, BOTTOM, &rect);
    };
    placeDetail();
    // A small page keeps the list: the summary goes first, then the detail.
    if (rect.y1 - rect.y0 < MIN_LIST_HEIGHT && !noneLeft) {
        // With 200 left, a summary of 30 + 2 and a detail of 120 + 8 leave 40, below 60; without
        // the summary 72 remain and the detail stays. With 180 left that second try gives only 52,
        // so the detail goes too and the list gets all 180.
        FrameShow(summary, 0);
        rect = beforeSummary;
        // Moved to the larger rectangle, so that dropping the detail as well also returns the
        // summary's space.
        beforeDetail = rect;
        placeDetail();
    }
    if (rect.y1 - rect.y0 < MIN_LIST_HEIGHT && detailShown) {
        FrameShow(detail, 0);
        rect = beforeDetail;
    }
    FrameSetMargins(Child(VN_UNLOCK_ITEM_CHILD_VIEW), FILL_H | FILL_V, &rect, nullptr);
}

} // namespace

// The kind depends on what the component is for: target 0 has a kind of its own, while the listed
// targets and 35 to 41 share one, so 24 and 36 give the same kind and 33 gives none. An item that
// is not a known component also gives none.
unsigned VnUnlockItemKind(uint32_t itemId) {
    if (!IsComponent(itemId)) return VN_UNLOCK_KIND_NONE;
    unsigned target = ItemCliGetUpgradeTarget(itemId);
    switch (target) {
    case 0: return VN_UNLOCK_KIND_COMPONENT_TYPE_0;
    case 2:
    case 5:
    case 12:
    case 15:
    case 22:
    case 24:
    case 26:
    case 27:
    case 32: return VN_UNLOCK_KIND_COMPONENT;
    }
    // Targets the unlock service sells no components for are shown as nothing to unlock.
    return target >= 35 && target <= 41 ? VN_UNLOCK_KIND_COMPONENT : VN_UNLOCK_KIND_NONE;
}

// Routes the registered messages to the page object; creation, layout and notifications go through
// UiCtlInstanceProc, which calls the class's handlers.
unsigned VnUnlockItemProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_ACCOUNT_FEATURE_UPDATE:
    case UI_MSG_CHAR_STAT_CHANGED:
    case UI_MSG_TRANSACTION_UPDATE:
    case UI_MSG_ITEM_UNLOCK_LIST:
    case UI_MSG_TRANSACTION_DONE:
    case UI_MSG_ITEM_UNLOCK_RESULT:
        static_cast<CVnUnlockItem*>(UiCtlInstanceGet(*header))->OnMessage(header->msgId, data);
        return 0;
    }
    return UiCtlInstanceProc<CVnUnlockItem>(header, data, result);
}
