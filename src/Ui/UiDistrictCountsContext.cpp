/*
 * Caches the district counts of each queried map and region. Query sends a request and marks its
 * record pending; the answer arrives through OnEvent, which finds the record again by map and
 * region, stores the counts and broadcasts that they are there. Create must come before the other
 * calls, which assert that the list exists.
 */
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Comm/CommCli.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/UiContext.h"

namespace DistrictCounts {

namespace {

constexpr unsigned REFRESH_MS = 31000;
constexpr unsigned PURGE_AFTER_MS = 300999;
constexpr unsigned NEVER = 0xFFFFFFFF;

struct QueryRecord {
    TLink<QueryRecord> link;
    unsigned map = 0;
    int region = 0;
    uint32_t districtCounts[NET_DISTRICTS] = {};
    bool pending = false;
    unsigned answerTime = NEVER; // TimeGetMs of the last answer
};

using RecordList = TListDeclare<QueryRecord, &QueryRecord::link>;

// An elapsed time is the unsigned difference of two ticks, so it survives the tick's wrap.
unsigned Since(unsigned time) {
    return TimeGetMs() - time;
}

// A record answered 30,999 ms ago is recent, one answered 31,000 ms ago is not. Across the wrap,
// an answer at 0xFFFFFF00 seen at 0x100 is 0x200, or 512 ms, old.
bool Recent(const QueryRecord& record) {
    return record.answerTime != NEVER && Since(record.answerTime) < REFRESH_MS;
}

} // namespace

static RecordList* s_context;

static QueryRecord* Find(unsigned map, int region) {
    for (QueryRecord* record = s_context->Head(); record; record = s_context->Next(record)) {
        if (record->map == map && record->region == region) return record;
    }
    return nullptr;
}

// The counts of a query arrived. An error still ends the query: the next one waits as after an answer.
static void OnEvent(const EventHdr*, const void* data) {
    NetDistrictResult result;
    if (CommCliReadEvent(data, &result, sizeof result) != NET_EVENT_DISTRICT_COUNTS) return;
    QueryRecord* record = Find(result.query[1], (int)result.query[2]);
    if (!record) return; // removed meanwhile
    record->pending = false;
    record->answerTime = TimeGetMs();
    // A failed query leaves the earlier counts, or the initial zeros, in place and sends no
    // broadcast.
    if (result.error) {
        LogMsgA(LOG_TYPE_ERROR, "District counts of map %u region %d failed: %u", record->map, record->region,
                result.error);
        return;
    }
    MemCopy(record->districtCounts, result.counts, sizeof record->districtCounts);
    const uint32_t message[2] = {record->map, (uint32_t)record->region};
    FrameBroadcastMsg(UI_MSG_DISTRICT_COUNTS, message, nullptr);
}

void Create() {
    ASSERT(!DistrictCounts::s_context);
    s_context = new (ALLOC(sizeof(RecordList))) RecordList;
    EventRegister(EVENT_MSG, OnEvent, 0);
}

void Destroy() {
    ASSERT(DistrictCounts::s_context);
    // The handler goes first, so that no answer reaches it once the list is gone; Clear needs the
    // list and so precedes the reset.
    EventUnregister(EVENT_MSG, OnEvent);
    Clear();
    s_context->~RecordList();
    MemFree(s_context);
    s_context = nullptr;
}

void Query(unsigned map, int region) {
    ASSERT(DistrictCounts::s_context);
    QueryRecord* record = Find(map, region);
    if (!record) {
        record = s_context->NewNode();
        record->map = map;
        record->region = region;
    }
    if (record->pending || Recent(*record)) return;
    if (!NetGameClientIsAuthConnected()) NetGameClientPortalLogin(nullptr, nullptr, nullptr);
    NetGameClientDistrictCounts(MissionCliGetGameType(map, 0), map, (unsigned)region);
    record->pending = true;
}

unsigned GetStatus(unsigned map, int region) {
    ASSERT(DistrictCounts::s_context);
    const QueryRecord* record = Find(map, region);
    if (!record) return DISTRICT_COUNTS_NONE;
    // A record still waiting for its first answer reads as fresh though its counts are zeros; one
    // whose later query is pending reads as stale and keeps the old counts.
    return record->answerTime == NEVER || Recent(*record) ? DISTRICT_COUNTS_FRESH : DISTRICT_COUNTS_STALE;
}

unsigned Get(unsigned map, int region, int language) {
    ASSERT(DistrictCounts::s_context);
    const QueryRecord* queryRecord = Find(map, region);
    ASSERT(queryRecord);
    // The cast makes a negative language huge (-1 becomes 4,294,967,295), so one comparison
    // catches both ends.
    if ((unsigned)language >= NET_DISTRICTS) FATAL("language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    return queryRecord->districtCounts[language];
}

void Purge() {
    ASSERT(DistrictCounts::s_context);
    for (QueryRecord* record = s_context->Head(); record;) {
        // The next record is fetched first because DeleteNode destroys this one. An answer exactly
        // 300,999 ms old is kept.
        QueryRecord* next = s_context->Next(record);
        if (Since(record->answerTime) > PURGE_AFTER_MS) s_context->DeleteNode(record);
        record = next;
    }
}

void Clear() {
    ASSERT(DistrictCounts::s_context);
    while (QueryRecord* record = s_context->Head())
        s_context->DeleteNode(record);
}

} // namespace DistrictCounts
