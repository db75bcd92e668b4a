// The item file table (each content file asked for once), the market pages and the item agents.
#include <new>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Time.h"
#include "Composite/Composite.h"
#include "Download/Download.h"
#include "Engine/Frame/Frame.h"
#include "Item/Cli/ItemCliLocal.h"

namespace {

constexpr unsigned ITEM_DOWNLOAD_FLAGS = 20;

// An empty list never reaches the download system, so callers such as ItemCliFetchCompositeFiles
// need no check of their own.
void Request(unsigned count, const uint32_t* ids, unsigned flags) {
    if (count) DownloadRequest(count, ids, flags);
}

// Runs once the downloads have gone idle, reports each queued item to the UI and then empties the
// queue. Clearing filesWaiting at the end lets the next ItemCliFileTableAdd register this callback
// again.
void FilesIdle() {
    ItemCliContext* c = ItemCliContextGet();
    if (c->filesTracking) {
        for (unsigned i = 0; i < c->pendingItems.Count(); ++i) {
            uint32_t payload = c->pendingItems[i];
            FrameBroadcastMsg(UI_MSG_ITEM_RECEIVED, &payload, nullptr);
        }
    }
    c->pendingItems.Free();
    c->filesWaiting = false;
}

void PageChanged(unsigned page) {
    uint32_t payload = page;
    FrameBroadcastMsg(UI_MSG_MARKET_PAGE_CHANGED, &payload, nullptr);
}

// Ties an agent to its item. AgentFactory allocates it zeroed and hands it over as the agent's
// object; AgentNotifyItem frees it when the agent is destroyed.
struct ItemAgent {
    uint32_t agentId;
    ItemId itemId;
};

void AgentNotifyItem(const AgentNotify* notify) {
    ItemAgent* record = (ItemAgent*)notify->object;
    ItemClient::CItem* item = ItemCliItemFind(record->itemId);
    if (notify->type == AGENT_NOTIFY_CREATE) {
        record->agentId = notify->agent;
        if (!item) {
            ItemCliRefuse("item agent", notify->agent, record->itemId);
            return;
        }
        item->agentId = notify->agent;
        uint32_t assignee = 0;
        // An item with the assigned flag must have a timer, which holds the assignee. An
        // unassigned item passes 0 to the view.
        if (item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED) {
            ItemAssignTimer* timer = ItemCliAssignFind(item->itemId);
            ASSERT_TEXT(timer, "ptr");
            assignee = timer->assignee;
        }
        ItemCliViews()->Create(notify->agent, item->itemId, assignee);
    } else if (notify->type == AGENT_NOTIFY_DESTROY) {
        // The item may be gone or linked to another agent by now. Its link and view are released
        // only if it still points at this agent, but the record is freed either way.
        if (item && item->agentId == notify->agent) {
            item->agentId = 0;
            ItemCliViews()->Release(notify->agent);
        }
        MemFree(record);
    }
}

void AgentFactory(AgentId agent, unsigned itemId, unsigned serverData, AgentNotifyProc* callback, void** object, float*,
                  unsigned*) {
    if (serverData) ItemCliRefuse("item agent data", agent, serverData); // item agents carry none
    ItemAgent* record = (ItemAgent*)ALLOCZERO(sizeof(ItemAgent));
    record->itemId = itemId;
    *callback = AgentNotifyItem;
    *object = record;
}

} // namespace

void ItemCliFileTableAdd(ItemId itemId, unsigned count, const uint32_t* fileIds) {
    ItemCliContext* c = ItemCliContextGet();
    // File 0 is no file: the download system would stop on it.
    for (unsigned i = 0; i < count; ++i) {
        // The whole list is checked before anything is stored, so a refused list leaves the table
        // unchanged.
        if (!fileIds[i]) return ItemCliRefuse("ItemCliFileTableAdd: file 0", itemId);
    }
    bool added = false;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t fileId = fileIds[i];
        // This also catches an id repeated within the same list, since its first occurrence is
        // already in the table.
        if (c->files.Find(fileId)) continue;
        ItemFileDef* def = (ItemFileDef*)c->fileAlloc.Alloc(sizeof(ItemFileDef), "ItemClient::CFileTable::FileDef");
        new (def) ItemFileDef();
        def->fileId = fileId;
        c->files.Add(def, HashDword(&fileId));
        added = true;
    }
    if (!added) return;
    // One new id is enough to request the full list: with 7 known and 9 new, both are passed on.
    // If all ids are known, nothing is requested and the item is not queued.
    Request(count, fileIds, ITEM_DOWNLOAD_FLAGS);
    if (!c->filesTracking) return;
    // The item goes in first: with nothing downloading the callback runs inside the registration.
    c->pendingItems.Add(itemId);
    // One registration serves all items queued until the callback runs.
    if (c->filesWaiting) return;
    c->filesWaiting = true;
    DownloadWhenIdle(FilesIdle, true);
}

void ItemCliFileTableClear(ItemCliContext* c) {
    while (ItemFileDef* def = c->files.Head()) {
        c->files.Remove(def);
        def->~ItemFileDef();
        c->fileAlloc.Free(def);
    }
    c->filesTracking = false;
    // A callback still registered must be withdrawn, or it would run against the cleared state.
    if (c->filesWaiting) {
        DownloadCancelWhenIdle(FilesIdle);
        c->filesWaiting = false;
    }
    c->pendingItems.Free();
    c->compositeFiles.Free();
}

// Items added before this call are not queued for a received message. Tracking stays on until
// ItemCliFileTableClear.
void ItemCliTrackItemFiles() {
    ItemCliContextGet()->filesTracking = true;
}

void ItemCliFetchCompositeFiles(uint32_t compositeId) {
    ItemCliContext* c = ItemCliContextGet();
    c->compositeFiles.Trunc(0);
    CompositeEnumManifestFiles(1, &compositeId, &c->compositeFiles);
    Request(c->compositeFiles.Count(), c->compositeFiles.Ptr(), DOWNLOAD_FLAG_HIGH_PRIORITY);
}

// Turns an age into a point in time: at second 1000, an age of 30 is stored as 970. Entries
// collect here until ItemCliMarketSetPage moves them to a page.
void ItemCliMarketAddEntry(ItemId itemId, uint32_t a, uint32_t b, uint32_t age) {
    ItemCliContextGet()->marketPending.Add({itemId, a, b, TimeGetSeconds() - age});
}

bool ItemCliMarketSetPage(unsigned page, uint32_t value) {
    if (page >= ITEM_MARKET_PAGES) {
        ItemCliRefuse("ItemCliMarketSetPage", page, value);
        return false;
    }
    ItemCliContext* c = ItemCliContextGet();
    // A reference to the table place, so the page created below on first use is stored in the
    // context.
    ItemMarketPage*& record = c->marketPages[page];
    if (!record) {
        record = new (ALLOCZERO(sizeof(ItemMarketPage))) ItemMarketPage();
        record->entries.SetGrowthStep(16);
    }
    // The pending entries replace the page's old ones rather than extending them. With none
    // pending, the page becomes empty.
    record->entries.Trunc(0);
    for (unsigned i = 0; i < c->marketPending.Count(); ++i)
        record->entries.Add(c->marketPending[i]);
    c->marketPending.Free();
    record->value = value;
    PageChanged(page);
    return true;
}

void ItemCliMarketRemoveItem(ItemId itemId) {
    ItemCliContext* c = ItemCliContextGet();
    for (unsigned page = 0; page < ITEM_MARKET_PAGES; ++page) {
        ItemMarketPage* record = c->marketPages[page];
        if (!record) continue;
        for (unsigned i = 0; i < record->entries.Count(); ++i) {
            if (record->entries[i].itemId != itemId) continue;
            record->entries.DeleteUnordered(i);
            PageChanged(page);
            // Each page loses at most one entry per call, and the loop must not go on with an
            // index into a list that was just reordered.
            break;
        }
    }
}

void ItemCliMarketClear(ItemCliContext* c) {
    for (unsigned page = 0; page < ITEM_MARKET_PAGES; ++page) {
        ItemMarketPage* record = c->marketPages[page];
        if (!record) continue;
        // The change is announced while the page is still in the table; only then is it unlinked
        // and freed.
        PageChanged(page);
        c->marketPages[page] = nullptr;
        record->~ItemMarketPage();
        MemFree(record);
    }
    c->marketPending.Free();
}

void ItemCliRegisterAgentFactory() {
    AgentDefSetFactory(ITEM_AGENTDEF, AgentFactory);
}
