/*
 * Shows a cast through child frames: a bar, an icon unless the style leaves it out, and flashes
 * made on demand. GmCtlSkProgressProc turns the SKILL_PROGRESS_MSG messages into calls on
 * Progress, which sends the bar its maximum, value, rate and skin. The bar holds the progress
 * itself, while Progress keeps just the skill, the side and the icon flag. A flash is an Art frame
 * that MakeFlash creates without a rect, OnLayout puts over the icon and its own timer fades away.
 * OnCreate has to build the bar before other messages can act on it.
 */
#include "Ui/Game/Controls/GmCtlSkProgress.h"

#include <algorithm>
#include <limits>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmSkHelpers.h"
#include "Ui/Game/Controls/GmTipSkill.h"

namespace {

constexpr unsigned CHILD_STYLE = FRAME_STYLE_PARENT_LAYOUT;
constexpr unsigned SKIN_STOPPED = 0, SKIN_ENDED = 2, SKIN_CASTING = 3;
// The bar counts milliseconds: a 1.5 second cast has a maximum of 1500 and fills at 1000 a second.
// A frame of 120 by 100 is already wide, as the ratio test includes 1.2.
constexpr float INCREMENTS_PER_SECOND = 1000, WIDE_RATIO = 1.2f;

struct Flash {
    unsigned code;
    uint32_t art;
    int layer;
    float fadeIn, opacity, fadeOut;
};
constexpr Flash kEnd = {SKILL_PROGRESS_CHILD_END_FLASH, 155927, 4, 0.2f, 0.8f, 1.1f};
constexpr Flash kStops[2] = {{SKILL_PROGRESS_CHILD_STOP_FLASH, 155929, 3, 0.2f, 1.0f, 0.7f},
                             {SKILL_PROGRESS_CHILD_STOP_FLASH_2, 155931, 2, 1.3f, 0.7f, 2.5f}};

struct Art : CtlInstance {
    // Owned copy, freed in OnDestroy; MakeFlash passes a path from its own stack, which is gone by
    // the time the art is drawn.
    char16_t* m_file = nullptr;
    unsigned m_width = 0, m_height = 0;
    float m_edges[4] = {};
    float m_fadeOut = 0;

    void OnCreate(uintptr_t param) {
        ASSERT_TEXT(param, "msg.createParam");
        const GmCtlSkProgressArtCreate& create = *(const GmCtlSkProgressArtCreate*)param;
        ASSERT_TEXT(create.artworkStaticFilename, "createParam.artworkStaticFilename");
        m_file = StrDup(create.artworkStaticFilename);
        m_width = create.artWidth;
        m_height = create.artHeight;
        std::copy(create.edges, create.edges + 4, m_edges);
        m_fadeOut = create.fadeOut;
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        FrameFadeOpacity(m_frameId, 0, create.opacity, create.fadeIn, FRAME_FADE_FROM_SOURCE);
        // Timer 0 ends the fade-in and begins the fade-out. With an infinite fadeOut it is not
        // set, so the art stays until something else destroys the frame.
        if (m_fadeOut != std::numeric_limits<float>::infinity()) FrameSetTimer(m_frameId, 0, create.fadeIn);
    }
    void OnDestroy() { MemFree(m_file); }
    void OnTimer(void* data, void*) {
        if (((const FrameMsgTimer*)data)->code == 0)
            FrameFadeOpacity(m_frameId, FrameGetOpacity(m_frameId), 0, m_fadeOut, FRAME_FADE_DESTROY);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 0x20)
            FrameAddArtTiled(m_frameId, &build.client, m_edges, m_file, {m_width, m_height}, 4, 0, 5, nullptr);
    }
};

struct Progress : CtlInstance {
    SkillId m_skill = 0;
    // Set by OnRect, read by OnLayout: true puts the bar of a narrow frame above the icon, false
    // below it.
    bool m_after = false;
    bool m_noIcon = false;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId Bar() const { return Child(SKILL_PROGRESS_CHILD_BAR); }

    void OnCreate(uintptr_t) {
        m_noIcon = FrameTestStyles(m_frameId, GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON) != 0;
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        if (!m_noIcon) {
            FrameId icon = FrameCreate(m_frameId, CHILD_STYLE, SKILL_PROGRESS_CHILD_ICON, GmCtlSkImageProc, 0, nullptr);
            FrameSetLayer(icon, 1);
        }
        FrameId bar =
            FrameCreate(m_frameId, CHILD_STYLE, SKILL_PROGRESS_CHILD_BAR, UiCtlProgressActionProc, 0, nullptr);
        FrameSetLayer(bar, 0);
        FrameSetMouseFlags(bar, 0, 0xFFFFFFFF);
        SetSkin(SKIN_CASTING);
    }

    void SetSkin(unsigned skin) {
        FrameSendMsg(Bar(), UI_CTL_PROGRESS_ACTION_MSG_SKIN, (void*)(uintptr_t)skin, nullptr);
    }
    void MakeFlash(const Flash& flash) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(flash.art, path);
        const GmCtlSkProgressArtCreate create = {path,          16,           16, {8, 4, 8, 4}, flash.fadeIn,
                                                 flash.opacity, flash.fadeOut};
        FrameId frame =
            FrameCreate(m_frameId, CHILD_STYLE, flash.code, GmCtlSkProgressArtProc, (uintptr_t)&create, nullptr);
        FrameSetLayer(frame, flash.layer);
        FrameInvalidateRect(m_frameId);
    }

    void End(bool complete) {
        if (!m_noIcon) MakeFlash(kEnd);
        SetSkin(SKIN_ENDED);
        FrameSendMsg(Bar(), UI_CTL_PROGRESS_ACTION_MSG_PULSE_1, nullptr, nullptr);
        // An interrupt leaves the bar's maximum and value alone; completion sets 1 of 1, which is
        // full whatever length Start gave.
        if (!complete) return;
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)1, nullptr);
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)1, nullptr);
    }
    void Stop() {
        float rate = 0;
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_SET_RATE, &rate, nullptr);
        if (!m_noIcon) {
            for (const Flash& flash : kStops)
                MakeFlash(flash);
        }
        SetSkin(SKIN_STOPPED);
        FrameSendMsg(Bar(), UI_CTL_PROGRESS_ACTION_MSG_PULSE_0, nullptr, nullptr);
    }
    void SetSkill(SkillId skill) {
        if (skill == m_skill) return;
        if (!m_noIcon) {
            FrameId icon = Child(SKILL_PROGRESS_CHILD_ICON);
            ASSERT_TEXT(icon, "iconFrameId");
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
            const TipSkillMsgCreate tip = {skill, 0, 1, 0, 0};
            FrameSetTooltip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
        }
        // Skill 0 takes text 1 instead of a name from the skill table.
        const CodedString* name = TextEncodeId(skill ? ConstSkillGetData(skill)->name : 1);
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_SET_TEXT, (void*)name, nullptr);
        m_skill = skill;
    }
    void Start(float seconds) {
        // Rounded up to whole milliseconds, so a part of one still counts: 0.0025 seconds gives 3.
        // The null sent next is the value 0, which empties the bar before the rate sets it going.
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)MathCeilUnsigned(seconds * 1000), nullptr);
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_SET_CURRENT, nullptr, nullptr);
        float rate = INCREMENTS_PER_SECOND;
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_SET_RATE, &rate, nullptr);
        SetSkin(SKIN_CASTING);
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // A press on any child goes up with the child's own data and result pointers; the done
        // notice counts from the bar alone.
        if (notify.notifyId == FRAME_NOTIFY_CHILD_MOUSE_DOWN)
            FrameNotify(m_frameId, SKILL_PROGRESS_NOTIFY_MOUSE_DOWN, notify.data, notify.result);
        else if (notify.notifyId == CTL_PROGRESS_NOTIFY_DONE && notify.childCode == SKILL_PROGRESS_CHILD_BAR)
            FrameNotify(m_frameId, SKILL_PROGRESS_NOTIFY_FULL, nullptr, nullptr);
    }
    // The bar goes to the side of a narrow frame that faces the middle of the screen (y grows upwards).
    void OnRect(void* data, void*) {
        const FrameMsgRect& rect = *(const FrameMsgRect*)data;
        // The rect is in the parent's coordinates, so its centre is mapped to the root frame (0)
        // before the comparison. In a root 1000 high, a centre at 300 is below 500 and the bar
        // goes above the icon.
        Vec2 centre = FrameMapPoint(FrameGetParent(m_frameId), {rect.x + rect.width / 2, rect.y + rect.height / 2}, 0);
        Vec2 root;
        FrameGetRect(0, nullptr, &root, nullptr, nullptr);
        bool after = centre.y < root.y / 2;
        if (after == m_after) return;
        m_after = after;
        FrameInvalidateRect(m_frameId);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float w = layout.width, h = layout.height;
        MathRect icon = {0, 0, 0, 0};
        if (!m_noIcon) {
            float s = std::min(w, h);
            icon = {0, h - s, s, h};
            FrameSetRect(Child(SKILL_PROGRESS_CHILD_ICON), {0, h - s}, {s, s});
        }
        float iconWidth = icon.x1 - icon.x0, iconHeight = icon.y1 - icon.y0;
        float preferred = FrameGetPreferredSizeWithin(Bar(), {0, 0}).y;
        Vec2 position, size;
        // The height test keeps a flat frame from dividing by zero. At 200 by 40 with a preferred
        // bar height of 20, the bar gets 160 by 20 at (40, 10), centred on the height.
        if (h > 0 && w / h >= WIDE_RATIO) {
            size = {w - iconWidth, std::min(preferred, h)};
            position = {iconWidth, h / 2 - size.y / 2};
        } else {
            size = {iconWidth, preferred};
            // With a 40 by 40 frame and a bar 10 high, the bar starts at y 40 or at -10, so it
            // lies outside the frame's own rect either way.
            position = {0, m_after ? h : h - iconHeight - preferred};
        }
        FrameSetRect(Bar(), position, size);
        // Relies on the three flash codes being consecutive; flashes that do not exist are passed
        // over.
        for (unsigned code = SKILL_PROGRESS_CHILD_END_FLASH; code <= SKILL_PROGRESS_CHILD_STOP_FLASH_2; ++code) {
            if (FrameId flash = Child(code)) FrameSetRect(flash, {icon.x0, icon.y0}, {iconWidth, iconHeight});
        }
        if (m_noIcon) return;
        // On a narrow frame this leads from the icon's bottom left corner to the bar's far edge,
        // so that the tooltip clears the bar: in the 40 by 40 case 40 + 10 = 50 above, or -10
        // below.
        Vec2 offset = {position.x - icon.x0, position.y - icon.y0 + (m_after ? size.y : 0)};
        FrameSetTooltipStyle(Child(SKILL_PROGRESS_CHILD_ICON), FRAME_TIP_ANCHOR_BOTTOM | FRAME_TIP_ANCHOR_LEFT,
                             m_after ? FRAME_TIP_ALIGN_BOTTOM | FRAME_TIP_ALIGN_LEFT
                                     : FRAME_TIP_ALIGN_LEFT | FRAME_TIP_ALIGN_TOP,
                             offset);
    }
};

} // namespace

unsigned GmCtlSkProgressArtProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<Art>(hdr, data, result);
}

unsigned GmCtlSkProgressProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // The range test needs INTERRUPT to stay the first and START the last of the messages handled
    // below.
    if (hdr.msgId < SKILL_PROGRESS_MSG_INTERRUPT || hdr.msgId > SKILL_PROGRESS_MSG_START)
        return CtlInstanceProc<Progress>(header, data, result);
    Progress& progress = *static_cast<Progress*>(CtlInstanceGet(hdr));
    switch (hdr.msgId) {
    case SKILL_PROGRESS_MSG_INTERRUPT: progress.End(false); break;
    case SKILL_PROGRESS_MSG_COMPLETE: progress.End(true); break;
    case SKILL_PROGRESS_MSG_STOP: progress.Stop(); break;
    case SKILL_PROGRESS_MSG_GET_SKILL:
        ASSERT_TEXT(result, "skillId");
        *(SkillId*)result = progress.m_skill;
        break;
    case SKILL_PROGRESS_MSG_SET_SKILL: {
        // The id travels in the pointer itself. One out of range is logged and the old skill
        // stays, since SetSkill looks the id up in the skill table.
        SkillId skill = (SkillId)(uintptr_t)data;
        if (skill < SKILLS)
            progress.SetSkill(skill);
        else
            LogMsgA(LOG_TYPE_ERROR, "SKILL_PROGRESS_MSG_SET_SKILL: skill %u is not a skill", skill);
        break;
    }
    case SKILL_PROGRESS_MSG_START: progress.Start(*(const float*)data); break;
    }
    return FrameDefProc(header, data, result);
}
