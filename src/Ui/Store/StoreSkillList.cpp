// The skill list of a skill-pack item, opened from its details panel: every skill the pack unlocks, grouped by
// profession under a header, two skills a row (icon and name, elite names in gold), each group sorted by name once
// all its names are decoded. UI thread only.
#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Store/StoreLocal.h"
#include "Ui/UiIcon.h"

namespace {

enum : unsigned {
    LIST_VIEW = 0,
    LIST_TITLE = 1,
};
enum : unsigned {
    HEADER_NAME = 0,
    HEADER_DIVIDER = 1,
};
// Fill's row count and the half widths in CSkillListRow are written for two slots as well, so
// changing this number alone is not enough.
constexpr unsigned ROW_SLOTS = 2;
// Sent by CSkillList::Refresh to a row; data points to ROW_SLOTS entries.
constexpr unsigned SKILL_ROW_MSG_SHOW = 84;
constexpr TextStringId TEXT_TITLE = 353;
constexpr uint32_t TITLE_COLOR = 0xFFFFEAB8, ELITE_COLOR = 0xFFE6B932, PLAIN_COLOR = 0xFFF0F0F0;
constexpr unsigned TITLE_FONT_FLAGS = 16, TEXT_STYLE = 8;
constexpr uint32_t FILE_DIVIDER = 200559, FILE_OVERLAYS = 104946;
constexpr unsigned OVERLAYS = 5, OVERLAY_FRAME = 0, OVERLAY_ELITE = 2;
constexpr unsigned COPY_FIRST = FRAME_IMAGE_LAYER_2, COPY_OVER = FRAME_IMAGE_LAYER_2 | FRAME_IMAGE_BLT_FLAG;
constexpr float ICON_SIDE = 32;
constexpr unsigned ICON_TEXTURE_FLAGS = 48;
constexpr unsigned NAME_CHARS = 128;
// A skill with either flag is left out of the list and of the counts.
constexpr uint32_t SKILL_STORE_HIDDEN = 0x80000 | 0x2000000;

// Indexed by profession; entry 0 also serves as the header text for a number out of range.
const TextStringId s_professionNames[CHAR_PROFESSIONS] = {57818, 2041, 2042, 2043,  2044, 2045,
                                                          2046,  2047, 2048, 31548, 31549};

// A skill as the list holds it. A skillId of 0 marks the empty second slot of a group with an odd
// number of skills.
struct SkillListEntry {
    uint32_t chapter;
    char16_t name[NAME_CHARS]; // empty until decoded
    uint32_t profession;
    uint32_t skillId;
};

// The skill packs: the chapter of their skills, how many professions they cover from 0, and whether the chapter-0
// skills of each profession come first.
struct SkillPack {
    uint32_t item, chapter, professions;
    bool core;
};
// Item 27 lists chapter-0 and then chapter-1 skills for professions 0 to 6, while item 49 lists
// chapter 0 alone. The chapter and profession numbers index m_groups and m_used, so they must stay
// below CHAPTERS and CHAR_PROFESSIONS.
const SkillPack s_packs[] = {{27, 1, 7, true},  {28, 2, 9, true},  {29, 3, 11, true},  {49, 0, 7, false},
                             {50, 1, 7, false}, {51, 2, 9, false}, {52, 3, 11, false}, {53, 4, 11, false}};

// Packs the place of a skill into the code that comes back with its decoded name: chapter 2,
// profession 3, skill 0x145 give 0x02030145. OnFrameTextDecoded takes it apart again. The asserts
// keep one part from spilling into the next.
uint32_t DecodeCode(uint32_t chapter, uint32_t profession, uint32_t skill) {
    ASSERT(chapter < 0xFF);
    ASSERT(profession < 0xFF);
    ASSERT_TEXT(skill < 0xFFFF, "skillId < 0xFFFF");
    return chapter << 24 | profession << 16 | skill;
}

// Compares character codes, not by the rules of a language. Equal names return false, as the sort
// requires of its ordering, and the bound covers a name that fills the whole array.
bool NameBefore(const SkillListEntry& a, const SkillListEntry& b) {
    for (unsigned i = 0; i < NAME_CHARS; ++i) {
        if (a.name[i] != b.name[i]) return a.name[i] < b.name[i];
        if (!a.name[i]) break;
    }
    return false;
}

// A profession's header: its name over a divider.
class CSkillListHeader : public CUiCtlPlacedFrame {
public:
    void OnFrameCreate(void* data) override {
        // data points to the creation parameter, which is the profession that Fill passed to
        // CtlFrameListAddItem.
        unsigned profession = (unsigned)*(const uintptr_t*)data;
        TextStringId text = profession < CHAR_PROFESSIONS ? s_professionNames[profession] : s_professionNames[0];
        FrameId name = FrameCreate(m_frameId, 0, HEADER_NAME, CtlTextProc, (uintptr_t)TextEncodeId(text), nullptr);
        FrameSetTextStyle(name, TEXT_STYLE);
        const CtlImgDesc divider = {StoreMaterialCreate(FILE_DIVIDER), {1, 1}, {0, 0}, {16, 16}};
        FrameCreate(m_frameId, 0, HEADER_DIVIDER, CtlImgProc, (uintptr_t)&divider, nullptr);
        HandleCloseSafe(divider.material);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The height of 1e6 is large enough not to limit the placing, so the result depends on the
        // width alone.
        Vec2 occupied = Occupied(measure.width, 1e6f);
        measure.size[0] = measure.width;
        measure.size[1] = occupied.y + FrameGetTextHeight(m_frameId); // 4h with the inset above
    }

private:
    // Shared by layout and measuring, so the two cannot disagree. The side inset comes after the
    // name and therefore narrows only the divider, which lands below the name because that was
    // stacked first.
    void Place(MathRect* margins, Vec2* occupied) override {
        float h = FrameGetTextHeight(m_frameId) / 2;
        const StorePlacer place = {margins, occupied};
        place.Inset(2 * h, TOP);
        place.Put(FrameGetChild(m_frameId, HEADER_NAME), CENTER | TOP | STACK_V);
        place.Inset(h, LEFT | RIGHT);
        place.Put(FrameGetChild(m_frameId, HEADER_DIVIDER), FILL_H | TOP);
    }
};

// The overlay cells blended over every skill icon of the rows: made with the row class, closed with it.
HFrameImageList s_overlaysSkills;

// A row of two skills.
class CSkillListRow : public CUiCtlFrame {
public:
    // Each slot gets a text child, whose code is the slot number, and an image list of its own in
    // which its icon is composed. The row registers for updates because it polls for icon files
    // that are still loading.
    void OnFrameCreate(void*) override {
        for (unsigned slot = 0; slot < ROW_SLOTS; ++slot) {
            FrameCreate(m_frameId, 0x300, slot, CtlTextProc, 0, nullptr);
            m_slots[slot].icons = UiIconCreateImageList(true);
            m_slots[slot].index = FrameImageListAllocIndex(m_slots[slot].icons);
        }
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }
    void OnFrameDestroy() override {
        for (Slot& slot : m_slots)
            HandleCloseSafe(slot.icons);
    }
    // Waits for the icons of filled slots. ready turns true once per skill, so the row is redrawn
    // when an icon arrives and not on every update.
    void OnFrameUpdate(void*) override {
        for (Slot& slot : m_slots)
            if (slot.skill && !slot.ready && IconLoaded(slot.skill)) {
                slot.ready = true;
                FrameInvalidate(m_frameId);
            }
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        float h = FrameGetTextHeight(m_frameId) / 2, width = build.client.x1 - build.client.x0;
        for (unsigned index = 0; index < ROW_SLOTS; ++index) {
            const Slot& slot = m_slots[index];
            if (!slot.skill || !slot.ready) continue;
            // The second slot starts at half the width: 0 and 200 for a client width of 400. The
            // icon's top is h below the row's top, matching the ICON_SIDE + h that OnFrameMeasure
            // asks for.
            float left = build.client.x0 + index * width / 2, top = build.client.y1 - h;
            const MathRect rect = {left, top - ICON_SIDE, left + ICON_SIDE, top};
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UiGetSkillIconFile(slot.skill), path);
            HGrTexture icon = GrTextureLoad(path, ICON_TEXTURE_FLAGS);
            FrameImageListSetImage(slot.icons, slot.index, icon, {4, 4}, 0, 0);
            HandleCloseSafe(icon);
            // Order matters: the icon is set first, then the frame cell is put over it, and for
            // elite skills the elite cell goes over both.
            FrameImageListCopyImage(slot.icons, slot.index, s_overlaysSkills, OVERLAY_FRAME, COPY_FIRST);
            if (ConstSkillGetData(slot.skill)->flags & SKILLFLAG_ELITE)
                FrameImageListCopyImage(slot.icons, slot.index, s_overlaysSkills, OVERLAY_ELITE, COPY_OVER);
            FrameAddImage(m_frameId, &rect, slot.icons, slot.index, 0, nullptr);
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float h = FrameGetTextHeight(m_frameId) / 2, half = layout.width / 2;
        for (unsigned slot = 0; slot < ROW_SLOTS; ++slot) {
            FrameId name = FrameGetChild(m_frameId, slot);
            // The name takes its half less the icon and a gap of h. With a width of 400 and h of
            // 8, slot 1 runs from 240 to 400. In a row too narrow for that the name's margins are
            // left unchanged.
            MathRect margins = {slot * half + ICON_SIDE + h, 0, (slot + 1) * half, layout.height};
            if (margins.x0 < margins.x1) FrameSetMargins(name, LEFT | CENTER, &margins, nullptr);
        }
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float h = FrameGetTextHeight(m_frameId) / 2, height = ICON_SIDE + h;
        for (unsigned slot = 0; slot < ROW_SLOTS; ++slot)
            height = std::max(height, FrameGetPreferredSize(FrameGetChild(m_frameId, slot)).y);
        measure.size[0] = measure.width;
        measure.size[1] = height;
    }

    // Fills the row from ROW_SLOTS entries and can be called again with others, as happens each
    // time a group is completed. ready is reset first because it belonged to the previous skill;
    // an icon that is already loaded is then marked at once, without waiting for the next update.
    void Show(const SkillListEntry* entries) {
        for (unsigned index = 0; index < ROW_SLOTS; ++index) {
            Slot& slot = m_slots[index];
            const SkillListEntry& entry = entries[index];
            slot.skill = entry.skillId;
            slot.ready = false;
            if (slot.skill && IconLoaded(slot.skill)) {
                slot.ready = true;
                FrameInvalidate(m_frameId);
            }
            FrameId name = FrameGetChild(m_frameId, index);
            // The second name is hidden when the group ends with an odd skill; the first is shown
            // regardless.
            FrameShow(name, index == 0 || slot.skill);
            CtlTextSetText(name, entry.name);
            bool elite = slot.skill && (ConstSkillGetData(slot.skill)->flags & SKILLFLAG_ELITE);
            FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, (void*)(elite ? &ELITE_COLOR : &PLAIN_COLOR), nullptr);
        }
        FrameInvalidate(m_frameId);
    }

private:
    // skill is 0 while the slot is empty, and ready says its icon file can be drawn. The row owns
    // the icons handle and closes it in OnFrameDestroy.
    struct Slot {
        uint32_t skill = 0;
        bool ready = false;
        HFrameImageList icons = nullptr;
        unsigned index = 0;
    };
    // A skill without an icon file never shows one.
    static bool IconLoaded(uint32_t skill) {
        // Testing the file id first avoids a request for file 0.
        uint32_t file = UiGetSkillIconFile(skill);
        return file && StoreFileRequest(file, true);
    }

    Slot m_slots[ROW_SLOTS];
};

unsigned SkillListHeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CSkillListHeader>(hdr, data, result);
}

// The class messages bracket the life of the shared overlay list and are then passed on like any
// other. The show message is handled here since it needs the row object; hdr->param leads to that
// object, and until it exists the message falls through to the default handling.
unsigned SkillListRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_overlaysSkills);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FILE_OVERLAYS, path);
        s_overlaysSkills = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {56, 56}, {256, 128}, path, OVERLAYS);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_overlaysSkills);
        s_overlaysSkills = nullptr;
        break;
    case SKILL_ROW_MSG_SHOW:
        if (!hdr->param || !*hdr->param) break;
        static_cast<CSkillListRow*>(UiCtlInstanceGet(*hdr))->Show((const SkillListEntry*)data);
        return 0;
    }
    return UiCtlInstanceProc<CSkillListRow>(hdr, data, result);
}

// Rebuild creates the headers and rows for a pack and asks for every skill's name. The rows stay
// blank until names arrive in OnFrameTextDecoded; when a group has its last one it is sorted and
// Refresh fills the rows. Row numbers are not stored but counted twice, by m_nextRow in Fill and
// by code in Refresh, so both must walk the groups in the same order.
class CSkillList : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId title =
            FrameCreate(m_frameId, 0x300, LIST_TITLE, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_TITLE), nullptr);
        FrameSendMsg(title, CTL_TEXT_MSG_SET_COLOR, (void*)&TITLE_COLOR, nullptr);
        CtlSendValue89(title, TITLE_FONT_FLAGS);
        FrameSetTextStyle(title, TEXT_STYLE);
        const CtlViewFrame content = {0x300, CtlFrameListProc, 0};
        FrameCreate(m_frameId, 0x20300, LIST_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
    }
    void OnFrameTextDecoded(void* data) override {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        uint32_t chapter = decoded.code >> 24, profession = decoded.code >> 16 & 0xFF, skill = decoded.code & 0xFFFF;
        // A name asked for before the last rebuild finds no entry of its group and is dropped.
        if (chapter >= CHAPTERS || profession >= CHAR_PROFESSIONS) return;
        TArray<SkillListEntry>& group = m_groups[chapter][profession];
        // found says the name belongs to a current entry, missing that some other entry of the
        // group still has none. In a group of three the first two names stop at the return below,
        // and the third lets the sort run.
        bool found = false, missing = false;
        for (unsigned i = 0; i < group.Count(); ++i) {
            if (group[i].skillId == skill) {
                StrCopy(group[i].name, decoded.text, NAME_CHARS);
                found = true;
            } else if (!group[i].name[0]) {
                missing = true;
            }
        }
        if (!found || missing) return;
        // Sorting mixes chapter-0 skills with those of the pack's chapter and moves entries, so
        // names are matched by skillId and not by position. Equal names keep the order in which
        // they were listed.
        std::stable_sort(group.Ptr(), group.Term(), NameBefore);
        // Resends all used groups, including those still waiting, whose undecoded names are empty.
        Refresh();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float h = FrameGetTextHeight(m_frameId) / 2;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(m_frameId, LIST_TITLE), TOP | LEFT | STACK_V, &margins, nullptr);
        FrameMarginsInset(h, TOP, &margins);
        FrameSetMargins(FrameGetChild(m_frameId, LIST_VIEW), FILL_H | FILL_V, &margins, nullptr);
    }

    void Rebuild(uint32_t item, StoreSkillCounts* counts) {
        *counts = {};
        // The list, the row counter and the groups are reset together, since Refresh derives row
        // numbers from the groups. counts must not be null; an item that is no skill pack leaves
        // it zero and the list without rows.
        CtlBtnClick(List());
        m_nextRow = 0;
        Empty();
        for (const SkillPack& pack : s_packs) {
            if (pack.item != item) continue;
            for (uint32_t profession = 0; profession < pack.professions; ++profession)
                Fill(pack.chapter, profession, pack.core, counts);
        }
    }

private:
    FrameId List() const { return CtlViewGetContent(FrameGetChild(m_frameId, LIST_VIEW)); }
    void Empty() {
        for (auto& chapter : m_groups)
            for (TArray<SkillListEntry>& group : chapter)
                group.Free();
        // Kept apart from the groups because a profession without skills still has a header that
        // Refresh must count.
        for (auto& chapter : m_used)
            for (uint32_t& used : chapter)
                used = 0;
    }
    // from selects the skills to search and chapter the group they are filed under. They differ
    // for the chapter-0 skills of a core pack, which must carry the pack's chapter so that their
    // decoded names find the right group.
    static void Enumerate(uint32_t from, uint32_t profession, uint32_t chapter, TArray<SkillListEntry>* group) {
        SkillId iterator = 0, skill = 0;
        while (ChCliSkillFindNext(from, profession, &iterator, &skill)) {
            if (ConstSkillGetData(skill)->flags & SKILL_STORE_HIDDEN) continue;
            SkillListEntry* entry = group->Push();
            *entry = {};
            entry->chapter = chapter;
            entry->profession = profession;
            entry->skillId = skill;
        }
    }
    // One profession's header, its skills and their rows; the names are asked for.
    void Fill(uint32_t chapter, uint32_t profession, bool core, StoreSkillCounts* counts) {
        // Takes the next row number for the header even if it is hidden further down, so the
        // numbering has no gaps.
        unsigned header = m_nextRow++;
        CtlFrameListAddItem(List(), 0x300, header, SkillListHeaderProc, profession);
        m_used[chapter][profession] = 1;
        TArray<SkillListEntry>& group = m_groups[chapter][profession];
        if (core) Enumerate(0, profession, chapter, &group);
        // Counted between the two searches, because the sort later removes the border between core
        // and chapter skills.
        unsigned coreCount = group.Count();
        Enumerate(chapter, profession, chapter, &group);
        unsigned count = group.Count();
        // Rounds up so that an odd skill gets a row: 5 skills make 3 rows.
        for (unsigned row = 0; row < (count + 1) / 2; ++row)
            CtlFrameListAddItem(List(), 0x300, m_nextRow++, SkillListRowProc, 0);
        // Names are requested after the whole group is in place; otherwise an early answer could
        // find no entry missing and sort a group that is still growing.
        for (unsigned i = 0; i < count; ++i) {
            const SkillListEntry& entry = group[i];
            uint32_t code = DecodeCode(entry.chapter, entry.profession, entry.skillId);
            FrameDecodeText(m_frameId, TextEncodeId(ConstSkillGetData(entry.skillId)->name), code);
        }
        // A core pack shows its header even without skills; other packs hide an empty one, which
        // keeps its row number.
        if (!core && !count) CtlFrameListShowItem(List(), header, false);
        counts->core += coreCount;
        counts->chapter += count - coreCount;
    }
    // Sends every used group's entries to its rows, two a row, in the order the rows were made.
    void Refresh() {
        static const SkillListEntry s_empty = {};
        // Repeats the numbering of Fill. If the first profession has 5 skills, its header is 0 and
        // its rows 1 to 3, so the next header is 4. Walking by chapter and then profession gives
        // the same order, since a pack files everything under one chapter with ascending
        // professions.
        unsigned code = 0;
        for (uint32_t chapter = 0; chapter < CHAPTERS; ++chapter)
            for (uint32_t profession = 0; profession < CHAR_PROFESSIONS; ++profession) {
                if (!m_used[chapter][profession]) continue;
                ++code; // the header
                const TArray<SkillListEntry>& group = m_groups[chapter][profession];
                for (unsigned i = 0; i < group.Count(); i += ROW_SLOTS) {
                    // An odd last skill is paired with the empty entry, whose skillId of 0 makes
                    // the row clear its second slot.
                    SkillListEntry pair[ROW_SLOTS] = {group[i], i + 1 < group.Count() ? group[i + 1] : s_empty};
                    FrameSendMsg(CtlFrameListGetItemFrameId(List(), code++), SKILL_ROW_MSG_SHOW, pair, nullptr);
                }
            }
    }

    // The number the next header or row will get; Rebuild starts it at 0 again.
    unsigned m_nextRow = 0;
    uint32_t m_used[CHAPTERS][CHAR_PROFESSIONS] = {};
    TArray<SkillListEntry> m_groups[CHAPTERS][CHAR_PROFESSIONS];
};

} // namespace

unsigned StoreSkillListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // data carries the item id itself, not a pointer, and result receives the counts. Before the
    // list object exists, the message goes on to the default handling and the counts are not
    // written here.
    if (hdr->msgId == STORE_SKILLS_MSG_SHOW && hdr->param && *hdr->param) {
        static_cast<CSkillList*>(UiCtlInstanceGet(*hdr))->Rebuild((uint32_t)(uintptr_t)data, (StoreSkillCounts*)result);
        return 0;
    }
    return UiCtlInstanceProc<CSkillList>(hdr, data, result);
}
