// The frame behind the roster's member list and the alliance page's guild list: categories (their child code the
// key, their user data the sort key) over a scrolling view, one entry of one category being the selection.
#pragma once
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Guild/Guild.h"

inline int GuildCategoryListCompare(FrameId a, FrameId b) {
    return (uint32_t)FrameGetUserData(a) > (uint32_t)FrameGetUserData(b);
}

class CGuildCategoryListFrame : public CUiCtlFrame {
public:
    static constexpr unsigned VIEW_STYLE = 0x20000;

    void OnFrameCreate(void*) override {
        const CtlViewFrame content = {0, CtlFrameListSelectProc, 0};
        FrameId view = FrameCreate(m_frameId, VIEW_STYLE, GUILD_CATEGORY_LIST_CHILD_VIEW, UiCtlViewProc,
                                   (uintptr_t)&content, nullptr);
        CtlFrameListSetSortHandler(List(), GuildCategoryListCompare);
        FrameAddClass(view, UiCtlBorderProc, 0);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != GUILD_CATEGORY_LIST_CHILD_VIEW || notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
        const FrameMsgNotify& inner = *(const FrameMsgNotify*)notify.data;
        if (inner.notifyId == GUILD_CATEGORY_NOTIFY_ACTIVATED) {
            FrameNotify(m_frameId, GUILD_CATEGORY_LIST_NOTIFY_ACTIVATED, nullptr, nullptr);
        } else if (inner.notifyId == GUILD_CATEGORY_NOTIFY_SELECTED) {
            m_selection = (uint32_t)(uintptr_t)inner.data;
            if (m_selection)
                CtlFrameListSelectItem(List(), inner.childCode);
            else
                CtlFrameListClearSelection(List());
            FrameNotify(m_frameId, GUILD_CATEGORY_LIST_NOTIFY_SELECTION, (void*)(uintptr_t)m_selection, nullptr);
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(m_frameId, GUILD_CATEGORY_LIST_CHILD_VIEW), FILL_H | FILL_V, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect rect = {0, 0, measure.width, measure.height};
        Vec2 size = {};
        FrameMarginsOccupy(FrameGetChild(m_frameId, GUILD_CATEGORY_LIST_CHILD_VIEW), FILL_H | TOP | STACK_V, &rect,
                           &size, nullptr);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    FrameId List() const { return CtlViewGetContent(FrameGetChild(m_frameId, GUILD_CATEGORY_LIST_CHILD_VIEW)); }
    void ClearSelection(bool notify) {
        m_selection = 0;
        CtlFrameListClearSelection(List());
        if (notify) FrameNotify(m_frameId, GUILD_CATEGORY_LIST_NOTIFY_SELECTION, nullptr, nullptr);
    }

    uint32_t m_selection = 0; // the selected entry's child code; 0: none
    uint32_t m_flags = 0;
};

// A category of such a list: a group header over its rows, collapsed or open by a bit of a word the guild context
// keeps across windows. The subclass sets the word and the bit at creation, then applies them with
// ApplyCollapsed.
class CGuildCategoryFrame : public CUiCtlFrame {
public:
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == GUILD_CATEGORY_CHILD_HEADER && notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            bool open = notify.data != nullptr;
            *m_collapsed = open ? *m_collapsed & ~(1u << m_bit) : *m_collapsed | 1u << m_bit;
            GuildCategoryShowContent(m_frameId, open);
        } else if (notify.childCode == GUILD_CATEGORY_CHILD_ROWS) {
            GuildCategoryRowsNotify(m_frameId, notify);
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        GuildCategoryLayout(m_frameId, layout.width, layout.height);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = GuildCategoryMeasure(m_frameId, measure.width, measure.height);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

protected:
    void ApplyCollapsed(FrameId header) {
        if (!(*m_collapsed & 1u << m_bit)) return;
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)0, nullptr);
        GuildCategoryShowContent(m_frameId, false);
    }

    uint32_t* m_collapsed = nullptr;
    unsigned m_bit = 0;
};
