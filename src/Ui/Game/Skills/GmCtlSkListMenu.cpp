/*
 * Runs a drop-menu button that offers one of three sets of choices (sort method, view mode or
 * sealed-deck value) and draws the icon items in it. The owner first sends one of the three set
 * messages, which fixes the mode and the current value. When the drop menu reports that it opened,
 * the entries of that mode are added in display order, and a pick updates the face and goes on to
 * the parent as a notification. The face and the entries are drawn by one item procedure from
 * image lists that the item class loads at its init and closes at its term.
 */
#include <initializer_list>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"

namespace {

// MODE_NONE has no choices. ChoiceOf and GmCtlSkListMenuOrder both end in a fatal error for it, so
// a menu must get a set message before it is opened.
enum : unsigned { MODE_NONE = 0, MODE_SORT = 3, MODE_VIEW = 4, MODE_SEALED = 5 };
constexpr unsigned MENU_STYLE = 0x280;
constexpr float ITEM_SIDE = 23;

// The icon is an index into kIconImages, not an image number of the icon list.
struct Choice {
    unsigned icon;
    TextStringId label, tip;
};
// Icon 17 is one past the last index of kIconImages, so the item draws its background but no face
// for it.
constexpr Choice kNone = {17, 100298, 100298};
// Indexed by the sort method's value, so the rows must stay in step with the strategy table in
// GmCtlSkListGetStrategy. The order on screen comes from kSortOrder instead.
constexpr Choice kSorts[SKILL_LIST_SORT_METHODS] = {{5, 901, 57811},    {6, 57812, 57813}, {7, 57814, 57815},
                                                    {2, 59867, 59868},  {8, 57816, 57817}, {9, 57823, 57824},
                                                    {10, 57825, 57826}, {11, 57827, 57828}};
constexpr Choice kViews[SKILL_LIST_VIEW_MODES] = {{12, 57753, 57754}, {13, 57755, 57756}, {14, 57751, 57752}};
constexpr Choice kSealed[2] = {{16, 89072, 89073}, {15, 89070, 89071}};
// Each element is a choice's value, listed from the first menu row on: the sort menu shows value
// 0, then 4, then 6. GmCtlSkListMenuOrder gives the lengths as literals, which must change
// together with these arrays.
constexpr unsigned kSortOrder[] = {0, 4, 6, 2, 7, 5, 3, 1}, kViewOrder[] = {2, 1, 0}, kSealedOrder[] = {1, 0};
// The icon images of icon indexes 0 to 16; each face is its image and the image after it.
constexpr unsigned kIconImages[17] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};
// The create parameters of the menu's item frames: a pointer to the icon index.
constexpr uintptr_t kIconIndexes[18] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

HFrameImageList sm_backgroundImageList, sm_iconImageList, sm_highlightImageList;

HFrameImageList Load(uint32_t file, ImgDims art, ImgDims image, GrFormat format, uint32_t op, uint32_t opFlags,
                     unsigned count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    return FrameImageListCreateFromArt(format, op, opFlags, image, art, path, count);
}

// A value outside the mode's table trips an assertion before the table is read.
Choice ChoiceOf(unsigned mode, unsigned value) {
    switch (mode) {
    case MODE_SORT:
        ASSERT_TEXT(value < SKILL_LIST_SORT_METHODS, "No valid case for switch variable 'sortMethod'");
        return kSorts[value];
    case MODE_VIEW:
        ASSERT_TEXT(value < SKILL_LIST_VIEW_MODES, "No valid case for switch variable 'viewMode'");
        return kViews[value];
    case MODE_SEALED: ASSERT_TEXT(value < 2, "No valid case for switch variable 'viewMode'"); return kSealed[value];
    default: FATAL("No valid case for switch variable 'm_menuMode'");
    }
}

struct Menu : CtlInstance {
    unsigned m_menuMode = MODE_NONE;
    Choice m_choice = kNone;

    FrameId Drop() const { return FrameGetChild(m_frameId, 0); }

    void OnCreate(uintptr_t) {
        // The parameter points into a static table, so the address stays valid after this function
        // returns, unlike that of a local variable.
        const UiCtlDropMenuCreate create = {GmCtlSkListMenuItemProc, (uintptr_t)&kIconIndexes[kNone.icon]};
        FrameCreate(m_frameId, MENU_STYLE, 0, UiCtlDropMenuProc, (uintptr_t)&create, nullptr);
    }
    // The mode is kept because later picks arrive as a bare value, which only the mode can turn
    // into a choice.
    void Set(unsigned mode, unsigned value) {
        m_menuMode = mode;
        m_choice = ChoiceOf(mode, value);
        UpdateFace();
    }
    void UpdateFace() {
        FrameId drop = Drop();
        // The drop menu receives the icon index here, not the choice's value.
        FrameSendMsg(drop, UI_CTL_DROP_MENU_MSG_SET_VALUE, (void*)(uintptr_t)m_choice.icon, nullptr);
        // Preset to 0 so that a drop menu that gives no answer trips the assertion below.
        uint32_t button = 0;
        FrameSendMsg(drop, UI_CTL_DROP_MENU_MSG_GET_BUTTON, &button, nullptr);
        ASSERT_TEXT(button, "buttonFrameId");
        // A disabled menu shows text 3 in place of the choice's own tip.
        const CodedString* tip = TextEncodeId(FrameIsEnabled(drop) ? m_choice.tip : 3);
        UiTipSetText(button, 0, tip);
    }
    void OnEnable(void* data, void*) { FrameEnable(Drop(), data != nullptr); }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(Drop(), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The entries are built on opening, so they follow the mode that is set at that time.
        if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_OPENED) {
            unsigned count;
            const unsigned* order = GmCtlSkListMenuOrder(m_menuMode, &count);
            for (unsigned i = 0; i < count; ++i) {
                Choice choice = ChoiceOf(m_menuMode, order[i]);
                // The first field is the choice's value, which comes back as the notification's
                // data when the entry is chosen. The icon goes separately, as a pointer into the
                // static index table.
                const UiCtlDropMenuEntry entry = {order[i], GmCtlSkListMenuItemProc,
                                                  (uintptr_t)&kIconIndexes[choice.icon], TextEncodeId(choice.label)};
                FrameSendMsg(Drop(), UI_CTL_DROP_MENU_MSG_ADD, (void*)&entry, nullptr);
            }
        } else if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN) {
            unsigned value = (unsigned)(uintptr_t)notify.data;
            m_choice = ChoiceOf(m_menuMode, value);
            UpdateFace();
            // View mode and sealed-deck picks share one notification id, so the id alone does not
            // tell the parent which of the two changed.
            FrameNotify(m_frameId, m_menuMode == MODE_SORT ? SKILL_LIST_MENU_NOTIFY_SORT : SKILL_LIST_MENU_NOTIFY_VALUE,
                        (void*)(uintptr_t)value, nullptr);
        }
    }
};

struct Item : CtlInstance {
    unsigned m_icon = 0;

    // The parameter is a pointer to an index, not the index itself; a null pointer means no
    // choice.
    void OnCreate(uintptr_t param) { m_icon = param ? (unsigned)*(const uintptr_t*)param : kNone.icon; }
    // Backgrounds and faces depend on the enabled state, so the content has to be built again.
    void OnEnable(void*, void*) { FrameInvalidate(m_frameId); }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = ITEM_SIDE;
    }
    // One part at a time: 1 and 2 the backgrounds, 3 the highlight, 4 and 5 the face of the icon index.
    void OnBuildContent(void* data, void*) {
        const FrameMsgBuildContent& content = *(const FrameMsgBuildContent*)data;
        bool enabled = FrameIsEnabled(m_frameId);
        // For the two face parts an index below 17 in the build request wins over the icon from
        // creation; any other value falls back to that icon.
        unsigned icon = content.element >= 4 && content.param < 17 ? content.param : m_icon;
        HGrModel* out = (HGrModel*)content.data;
        switch (content.element) {
        case 1:
        case 2:
            // When enabled, part 1 takes image 2 and part 2 takes image 1; when disabled, both
            // take image 0.
            FrameAddImage(m_frameId, &content.rect, sm_backgroundImageList, enabled ? 3 - content.element : 0,
                          content.layer, out);
            break;
        case 3: FrameAddImage(m_frameId, &content.rect, sm_highlightImageList, 0, content.layer, out); break;
        case 4:
        case 5: {
            if (icon >= 17) break; // no choice yet
            // When enabled, part 5 draws the icon's image and part 4 the one after it: icon 5
            // gives 18 and 19. When disabled, both parts use image 11 for icons 0 to 2 and image 6
            // for the others.
            unsigned image = enabled ? kIconImages[icon] + (content.element == 4) : icon <= 2 ? 11 : 6;
            FrameAddImage(m_frameId, &content.rect, sm_iconImageList, image, content.layer, out);
            break;
        }
        }
    }
};

} // namespace

const unsigned* GmCtlSkListMenuOrder(unsigned mode, unsigned* count) {
    switch (mode) {
    case MODE_SORT: *count = 8; return kSortOrder;
    case MODE_VIEW: *count = 3; return kViewOrder;
    case MODE_SEALED: *count = 2; return kSealedOrder;
    default: FATAL("No valid case for switch variable 'm_menuMode'");
    }
}

unsigned GmCtlSkListMenuProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // The three set messages have consecutive ids, which lets the offset from the first one index
    // kModes. Other messages go to the instance's handlers.
    if (hdr.msgId < SKILL_LIST_MENU_MSG_SORT || hdr.msgId > SKILL_LIST_MENU_MSG_SEALED)
        return CtlInstanceProc<Menu>(header, data, result);
    static constexpr unsigned kModes[3] = {MODE_SORT, MODE_VIEW, MODE_SEALED};
    static_cast<Menu*>(CtlInstanceGet(hdr))
        ->Set(kModes[hdr.msgId - SKILL_LIST_MENU_MSG_SORT], (unsigned)(uintptr_t)data);
    return FrameDefProc(header, data, result);
}

unsigned GmCtlSkListMenuItemProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    // Answered here alone: the base procedure is named and the instance code is not reached.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlDropMenuBtnProc; return 0;
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!sm_backgroundImageList);
        ASSERT(!sm_iconImageList);
        ASSERT(!sm_highlightImageList);
        sm_backgroundImageList = Load(293022, {64, 64}, {24, 24}, GR_FORMAT_DXT5, 7, 0x12, 3);
        // The count of 0x24 is 36 images, numbers 0 to 35. The highest one used is 35, the second
        // image of icon 15, whose first is 34.
        sm_iconImageList = Load(277156, {256, 128}, {24, 24}, GR_FORMAT_DXT5, 7, 0x12, 0x24);
        sm_highlightImageList = Load(152636, {32, 32}, {32, 32}, GR_FORMAT_DXTL, 14, 0x100000, 1);
        break;
    case FRAME_MSG_CLASS_TERM:
        ASSERT(sm_backgroundImageList);
        ASSERT(sm_iconImageList);
        ASSERT(sm_highlightImageList);
        // Clearing each handle after closing it lets the assertions at the next class init hold.
        for (HFrameImageList* list : {&sm_backgroundImageList, &sm_iconImageList, &sm_highlightImageList}) {
            HandleClose(*list);
            *list = nullptr;
        }
        break;
    }
    return CtlInstanceProc<Item>(header, data, result);
}
