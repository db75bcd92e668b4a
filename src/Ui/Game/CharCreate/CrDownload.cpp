/*
 * Shows a label followed by a row of icons, one for each equipment slot being waited for. Add and
 * remove messages carry a slot number and edit the entry list, Layout then gives the entries new
 * target places, and Animate moves the icons there on each prepare message. Every frame owns its
 * CrDownload through hdr->param, while the image list is shared from class init to class term.
 */
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Game/CharCreate/CrAppearanceDoll.h"

namespace {

constexpr unsigned CHILD_LABEL = 0, NO_ICON = 8, EQUIP_SLOTS = 9;
// The waiting icon of each equipment slot; the weapon slots get none.
constexpr unsigned SLOT_ICON[EQUIP_SLOTS] = {NO_ICON, NO_ICON, 2, 3, 4, 5, 6, 2, 2};
constexpr uint32_t ICON_ART = 122641;
constexpr float ICON_SIZE = 24, ICON_PITCH = 28, LABEL_GAP = 4, FADE_SECONDS = 0.5f;

HFrameImageList s_imageList;

// The icon's place lies between startX and targetX; progress runs from 0 to 1.
struct Entry {
    float startX, targetX, progress;
    unsigned slot;
};

struct CrDownload {
    FrameId frameId;
    TArray<Entry> entries; // in the order the slots began to wait
};

float CurrentX(const Entry& e) {
    return e.startX + (e.targetX - e.startX) * e.progress;
}

// Each icon glides from where it is to its place after the label and the icons before it.
void Layout(CrDownload& d) {
    float x = FrameGetPreferredSize(FrameGetChild(d.frameId, CHILD_LABEL)).x + LABEL_GAP;
    for (unsigned i = 0; i < d.entries.Count(); ++i) {
        Entry& e = d.entries[i];
        // Must be taken before targetX and progress are overwritten, so that an icon still moving
        // continues from where it is. With a label 100 wide the targets are 104, 132, 160.
        e.startX = CurrentX(e);
        e.targetX = x;
        e.progress = 0;
        x += ICON_PITCH;
    }
}

Entry* Find(CrDownload& d, unsigned slot) {
    for (unsigned i = 0; i < d.entries.Count(); ++i)
        if (d.entries[i].slot == slot) return &d.entries[i];
    return nullptr;
}

void Add(CrDownload& d, unsigned slot) {
    // Repeated adds and slots without an icon are ignored.
    if (slot >= EQUIP_SLOTS || SLOT_ICON[slot] == NO_ICON || Find(d, slot)) return;
    // Tested before the entry is added, so the label fades in for the first one only.
    if (!d.entries.Count()) FrameFadeOpacity(FrameGetChild(d.frameId, CHILD_LABEL), 0, 1, FADE_SECONDS, 0);
    d.entries.Add({0, 0, 0, slot});
    // An icon removed a moment ago may still be fading out under this child id. Ids are slot + 1
    // because 0 is the label.
    if (FrameId old = FrameGetChild(d.frameId, slot + 1)) FrameDestroy(old);
    const CtlImageListImage image = {s_imageList, SLOT_ICON[slot]};
    FrameId icon = FrameCreate(d.frameId, 0, slot + 1, CtlImageListProc, (uintptr_t)&image, nullptr);
    FrameFadeOpacity(icon, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    Layout(d);
    Entry& added = d.entries[d.entries.Count() - 1];
    // Layout would make the new icon glide in from 0; starting at its target makes it appear in
    // place.
    added.startX = added.targetX;
    FrameSetRect(icon, {added.targetX, 0}, {ICON_SIZE, ICON_SIZE});
}

void Remove(CrDownload& d, unsigned slot) {
    if (FrameId icon = FrameGetChild(d.frameId, slot + 1))
        FrameFadeOpacity(icon, 1, 0, FADE_SECONDS, FRAME_FADE_DESTROY);
    for (unsigned i = 0; i < d.entries.Count(); ++i)
        if (d.entries[i].slot == slot) {
            // The entry goes at once while its icon fades on, so the later icons close the gap
            // meanwhile.
            d.entries.DeleteOrdered(i);
            break;
        }
    Layout(d);
    if (!d.entries.Count()) FrameFadeOpacity(FrameGetChild(d.frameId, CHILD_LABEL), 1, 0, FADE_SECONDS, 0);
}

void Animate(CrDownload& d, float elapsed) {
    for (unsigned i = 0; i < d.entries.Count(); ++i) {
        Entry& e = d.entries[i];
        // A glide lasts until the elapsed values add up to 1; the cap prevents overshoot, so 0.9 +
        // 0.3 gives 1.
        e.progress = std::fmin(1.f, e.progress + elapsed);
        if (FrameId icon = FrameGetChild(d.frameId, e.slot + 1))
            FrameSetRect(icon, {CurrentX(e), 0}, {ICON_SIZE, ICON_SIZE});
    }
}

} // namespace

unsigned CrDownloadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_imageList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ICON_ART, path);
        s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, {32, 32}, {128, 64}, path, 8);
        return 0;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleClose(s_imageList);
        s_imageList = nullptr;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT_TEXT(!*hdr->param, "!obj");
        *hdr->param = new (ALLOC(sizeof(CrDownload))) CrDownload{hdr->frameId, {}};
        FrameId label =
            FrameCreate(hdr->frameId, 0x22000, CHILD_LABEL, CtlTextProc, (uintptr_t)TextEncodeId(684), nullptr);
        // Starts invisible, as no slot is waiting yet; Add fades it in.
        FrameSetOpacity(label, 0);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_PREPARE);
        return FrameDefProc(hdr, data, result);
    }
    case FRAME_MSG_DESTROY: {
        CrDownload* d = (CrDownload*)*hdr->param;
        // The object was built by placement new in ALLOC memory, so the destructor, which releases
        // the entries, is called by hand before MemFree.
        d->~CrDownload();
        MemFree(d);
        *hdr->param = nullptr;
        return FrameDefProc(hdr, data, result);
    }
    }
    // Messages that arrive before create or after destroy find no object and get the default
    // handling.
    if (!hdr->param || !*hdr->param) return FrameDefProc(hdr, data, result);
    CrDownload& d = *(CrDownload*)*hdr->param;
    switch (hdr->msgId) {
    case CR_DOWNLOAD_MSG_ADD: Add(d, (unsigned)(uintptr_t)data); return 0;
    case CR_DOWNLOAD_MSG_REMOVE: Remove(d, (unsigned)(uintptr_t)data); return 0;
    case FRAME_MSG_PREPARE: Animate(d, *(const float*)data); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId label = FrameGetChild(d.frameId, CHILD_LABEL);
        Vec2 size = FrameGetPreferredSizeWithin(label, {layout.width, layout.height});
        // Only the label is placed here; Animate positions the icons.
        FrameSetRect(label, {0, 0}, {size.x, layout.height});
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
