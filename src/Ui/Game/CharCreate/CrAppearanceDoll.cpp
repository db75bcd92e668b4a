/*
 * Dresses the pregame scene's figure in the items of the creation context, and holds each item
 * back until its files can be read. Context messages lead to UpdateSlot, which either sets the
 * item through SetSlot or marks its equipment slot as waiting. Prepare then looks at the waiting
 * slots every frame and dresses those whose files have come. The table of known files is shared by
 * all dolls and outlives them, until the class is terminated. While a character is being selected,
 * no item counts as ready.
 */
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Composite/Composite.h"
#include "Download/Download.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/CharCreate/CrAppearanceDoll.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/UiPregame.h"

namespace {

constexpr unsigned EQUIP_SLOTS = 9; // ITEM_EQUIP_SLOTS
constexpr unsigned EQUIP_WEAPON = 0, EQUIP_OFFHAND = 1, EQUIP_HEAD = 4;
constexpr unsigned CACHE_SLOTS = 256;

// Whether a content file is in the archive: each is asked for once and opened until it is; a file once ready stays
// ready. Lives until the frame system shuts down.
struct FileNode {
    uint32_t fileId; // the key, first
    THashLink<FileNode> link;
    // Open only while the file is being waited for; null before the first successful open and
    // after the file is ready.
    HFile file;
    bool ready;
};
THashTable<FileNode>* s_files;
#ifdef VANDREL_TEST_HOOKS
// Counts the FileReady calls that had to look at the file, not those answered from a ready node.
unsigned s_pollsForTest;
#endif

bool FileReady(uint32_t fileId) {
    // Made on first use; FreeFiles resets the pointer, so a later call would build a new table.
    if (!s_files) {
        s_files = new (ALLOC(sizeof(THashTable<FileNode>))) THashTable<FileNode>(LinkOffsetOf(&FileNode::link));
        s_files->SetSlotCount(CACHE_SLOTS);
    }
    FileNode* node = s_files->Find(fileId);
    if (!node) {
        // The node stays in the table, so the download is requested only on the first call for a
        // file.
        DownloadRequest(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
        node = new (ALLOC(sizeof(FileNode))) FileNode{fileId, {}, nullptr, false};
        s_files->Add(node, HashDword(&fileId));
    }
    if (node->ready) return true;
#ifdef VANDREL_TEST_HOOKS
    ++s_pollsForTest;
#endif
    // Opening is tried again on each call until it succeeds; the handle is then kept and polled.
    if (!node->file) node->file = FileOpenId(fileId, FILE_OPEN_READ, nullptr);
    if (!node->file || !FileIsReady(node->file)) return false;
    node->ready = true;
    // Once ready, the answer comes from the flag, so the handle need not stay open.
    HandleClose(node->file);
    node->file = nullptr;
    return true;
}

void FreeFiles() {
    if (!s_files) return;
    while (FileNode* node = s_files->Head()) {
        s_files->Remove(node);
        // The handle is null for nodes that are ready or were never opened.
        HandleCloseSafe(node->file);
        node->~FileNode();
        MemFree(node);
    }
    s_files->~THashTable<FileNode>();
    MemFree(s_files);
    s_files = nullptr;
}

struct CrDoll {
    CrContext* context;
    // These three are the values last seen by Appearance, which compares them with the context to
    // tell a new figure from a mere change of looks.
    unsigned profession = 0;
    unsigned chapterIndex = CREATION_CHAPTERS;
    unsigned sex = 2;
    FrameId frameId;
    // Indexed by equipment slot, not by the context's slot number: a waiting head item is 1 << 4 =
    // 0x10.
    uint32_t waiting = 0; // bit per equipment slot whose item waits for its files
    bool showHead = false;
    // Scratch list of ItemFilesReady, refilled on each call.
    TArray<uint32_t> files;
};

// CharCreateProc answers from its selecting flag; without an answer the 0 stands and means no
// selection.
bool Selecting() {
    uint32_t selecting = 0;
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_QUERY_STATE, nullptr, &selecting);
    return selecting != 0;
}

// Every file the item is drawn from: a composite's missing parts, else its model.
bool ItemFilesReady(CrDoll& d, uint32_t item) {
    if (Selecting()) return false;
    // The data is used without a check, so callers must validate the item first, as UpdateSlot and
    // Prepare do.
    const ItemCliData& data = *ItemCliGetData(item);
    d.files.Trunc(0);
    if (data.flags & ITEM_FLAG_COMPOSITE)
        CompositeEnumManifestFiles(1, &data.modelFileId, &d.files);
    else
        d.files.Add(data.modelFileId);
    // Stops at the first file that is not there, so later files of the list are not requested
    // until the earlier ones are ready. An empty list counts as ready.
    for (unsigned i = 0; i < d.files.Count(); ++i)
        if (!FileReady(d.files[i])) return false;
    return true;
}

FrameId Download(const CrDoll& d) {
    return FrameGetChild(d.frameId, CR_DOLL_CHILD_DOWNLOAD);
}

// Weapons and the head item show only in the body step, the head item only with show-head on.
void SetSlot(CrDoll& d, unsigned slot, uint32_t item) {
    // Must look at the item as passed in, before the rules below can turn it into 0: an item
    // hidden in this step still has its files and no longer waits. A 0 leaves the waiting bit
    // alone.
    if (item) {
        d.waiting &= ~(1u << slot);
        FrameSendMsg(Download(d), CR_DOWNLOAD_MSG_REMOVE, (void*)(uintptr_t)slot, nullptr);
    }
    bool hide = d.context->GetState() != CREATE_STATE_BODY;
    if ((slot == EQUIP_WEAPON || slot == EQUIP_OFFHAND) && hide) item = 0;
    if (slot == EQUIP_HEAD && (hide || !d.showHead)) item = 0;
    if (item && !ItemCliValidate(item)) {
        LogMsgA(LOG_TYPE_ERROR, "Invalid item id %u set on slot %u", item, slot);
        item = 0;
    }
    // An item of 0 empties the slot on the figure.
    const PregameEquipment equipment = {item, slot};
    FrameSendMsg(d.context->GetPregameFrame(), PREGAME_MSG_SET_EQUIPMENT, (void*)&equipment, nullptr);
}

void UpdateSlot(CrDoll& d, unsigned n) {
    if (d.context->IsSlotBusy(n)) return;
    // The context numbers its slots differently from the figure: n is the context's number, slot
    // the equipment slot used for the waiting bits and messages. Numbers without an equipment slot
    // are skipped.
    unsigned slot = CrContextSlotGetEquipSlot(n);
    if (slot >= EQUIP_SLOTS) return;
    uint32_t item = CrContextSlotGetItem(n);
    if (item && (!ItemCliValidate(item) || !ItemFilesReady(d, item))) {
        if (!ItemCliValidate(item)) return SetSlot(d, slot, item); // logged there, and the slot stays empty
        // The slot is shown empty while its files are on the way; Prepare sets the item later.
        SetSlot(d, slot, 0);
        d.waiting |= 1u << slot;
        FrameSendMsg(Download(d), CR_DOWNLOAD_MSG_ADD, (void*)(uintptr_t)slot, nullptr);
        return;
    }
    SetSlot(d, slot, item);
}

void UpdateAllSlots(CrDoll& d) {
    for (unsigned n = 0; n < EQUIPMENT_SLOTS; ++n)
        UpdateSlot(d, n);
}

void SyncShowHead(CrDoll& d) {
    bool showHead = d.context->TestFlags(CR_FLAG_SHOW_HEAD) != 0;
    // Other flags send the same message, so an unchanged show-head setting ends here.
    if (showHead == d.showHead) return;
    d.showHead = showHead;
    UpdateSlot(d, 0);
}

// A new sex, profession or chapter strips the figure before it is dressed again.
void Appearance(CrDoll& d) {
    const CrContext& c = *d.context;
    // Compared before the next line overwrites the remembered values.
    bool changed = c.GetSex() != d.sex || c.GetProfession() != d.profession || c.GetChapterIndex() != d.chapterIndex;
    d.sex = c.GetSex(), d.profession = c.GetProfession(), d.chapterIndex = c.GetChapterIndex();
    FrameId pregame = c.GetPregameFrame();
    if (changed)
        for (unsigned slot = 0; slot < EQUIP_SLOTS; ++slot) {
            const PregameEquipment none = {0, slot};
            FrameSendMsg(pregame, PREGAME_MSG_SET_EQUIPMENT, (void*)&none, nullptr);
        }
    // Sent on every call, but the items are set again only for a changed figure, so choosing
    // another hair colour does not touch the equipment.
    FrameSendMsg(pregame, PREGAME_MSG_SET_APPEARANCE, (void*)(uintptr_t)c.GetAppearance(), nullptr);
    if (changed) UpdateAllSlots(d);
}

// Once a frame: the waiting slots whose files arrived are dressed.
void Prepare(CrDoll& d, float elapsed) {
    // A running selection also pauses the compositing and the model time below.
    if (Selecting()) return;
    for (unsigned n = 0; n < EQUIPMENT_SLOTS; ++n) {
        unsigned slot = CrContextSlotGetEquipSlot(n);
        // Only waiting slots are looked at; with waiting at 0x10, slot 4 passes and the others are
        // skipped.
        if (slot >= EQUIP_SLOTS || !(d.waiting >> slot & 1)) continue;
        uint32_t item = CrContextSlotGetItem(n);
        if (!item || (ItemCliValidate(item) && ItemFilesReady(d, item))) SetSlot(d, slot, item);
    }
    CompositeProcessPending();
    ModelAdvanceTime(elapsed);
}

void Create(const FrameMsgHdr* hdr, CrContext* context) {
    ASSERT_TEXT(context, "msg.createParam");
    CrDoll* d = new (ALLOC(sizeof(CrDoll))) CrDoll{};
    d->context = context;
    d->frameId = hdr->frameId;
    *hdr->param = d;
    // A global setting, turned on again when the doll is destroyed; the two calls must stay
    // paired.
    GrTextureSetModifyBudget(false);
    // Must exist before UpdateAllSlots, which sends it the slots that start or stop waiting.
    FrameCreate(d->frameId, 0, CR_DOLL_CHILD_DOWNLOAD, CrDownloadProc, 0, u"Download");
    for (unsigned msgId :
         {(unsigned)CR_MSG_APPEARANCE_CHANGED, (unsigned)CR_MSG_SEX_CHANGED, (unsigned)CR_MSG_SLOT_CHANGED,
          (unsigned)CR_MSG_FLAGS_CHANGED, (unsigned)CR_MSG_STATE_CHANGED, (unsigned)FRAME_MSG_PREPARE})
        FrameRegisterMsg(d->frameId, msgId);
    FrameSendMsg(context->GetPregameFrame(), PREGAME_MSG_SET_APPEARANCE, (void*)(uintptr_t)context->GetAppearance(),
                 nullptr);
    // Comes before the slots are dressed, so the head item already follows the show-head setting.
    SyncShowHead(*d);
    UpdateAllSlots(*d);
    FrameSetForm(d->frameId, u"CharCreate-Doll");
}

} // namespace

unsigned CrAppearanceDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Sent for the class, not for a frame, so it is handled before any frame data is touched.
    case FRAME_MSG_CLASS_TERM: FreeFiles(); return 0;
    case FRAME_MSG_CREATE: Create(hdr, *(CrContext* const*)data); return FrameDefProc(hdr, data, result);
    case FRAME_MSG_DESTROY: {
        GrTextureSetModifyBudget(true);
        CrDoll* d = (CrDoll*)*hdr->param;
        d->~CrDoll();
        MemFree(d);
        *hdr->param = nullptr;
        return FrameDefProc(hdr, data, result);
    }
    }
    if (!hdr->param || !*hdr->param) return FrameDefProc(hdr, data, result);
    CrDoll& d = *(CrDoll*)*hdr->param;
    switch (hdr->msgId) {
    case FRAME_MSG_SHOW:
        FrameSendMsg(d.context->GetPregameFrame(), PREGAME_MSG_HIGHLIGHT_CREATED, data, nullptr);
        break;
    case FRAME_MSG_PREPARE: Prepare(d, *(const float*)data); break;
    case CR_MSG_APPEARANCE_CHANGED:
    case CR_MSG_SEX_CHANGED: Appearance(d); return 0;
    // The message data is the context's slot number itself, not a pointer.
    case CR_MSG_SLOT_CHANGED: UpdateSlot(d, (unsigned)(uintptr_t)data); return 0;
    case CR_MSG_FLAGS_CHANGED: SyncShowHead(d); return 0;
    // Weapons and the head item depend on the step, so every slot is worked out again.
    case CR_MSG_STATE_CHANGED: UpdateAllSlots(d); return 0;
    }
    return FrameDefProc(hdr, data, result);
}

#ifdef VANDREL_TEST_HOOKS
unsigned CrDollFilePollsForTest() {
    return s_pollsForTest;
}
#endif
