// What the mission client reads from outside: character summaries (every length up to 80 of the input), the
// manifests' id lists, and the reconnect record and manifest cache as archive files. The first byte picks which.
// Each is refused cleanly or read whole: a summary that unpacks packs and unpacks to the same words, a reconnect
// record is valid only at its exact size, and a cache read back after a save keeps its mask.
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "FuzzFile.h"
#include "GameState/GameStateHandOvers.h"
#include "Mission/Cli/MissionCliLocal.h"

namespace {

void Summary(const uint8_t* data, unsigned size) {
    for (unsigned bytes = 0; bytes <= size && bytes <= 80; ++bytes) {
        MissionCliCharSummary summary, again;
        uint32_t converted = 2;
        if (!MissionCliCharSummaryUnpack(bytes, data, &summary, &converted)) continue;
        if (summary.count > MISSION_SUMMARY_ENTRIES || converted > 1) abort();
        TArray<uint8_t> packed;
        MissionCliCharSummaryPack(summary, &packed);
        if (!MissionCliCharSummaryUnpack(packed.Count(), packed.Ptr(), &again, &converted) || converted ||
            memcmp(&summary, &again, sizeof summary))
            abort();
    }
}

void IdList(const uint8_t* data, unsigned size) {
    TArray<uint32_t> ids;
    if (MissionCliDecodeIdList(data, size, &ids) && ids.Count() > (size > 5 ? size - 5 : 0)) abort();
}

void WriteFile(uint32_t fileId, const uint8_t* data, unsigned size) {
    HFile file = FileOpenId(fileId, FILE_OPEN_WRITE | FILE_OPEN_CUT, nullptr);
    if (!file) abort();
    FileWrite(file, data, size);
    HandleClose(file);
}

void Reconnect(const uint8_t* data, unsigned size) {
    WriteFile(MISSION_RECONNECT_FILE_ID, data, size);
    const uint8_t zero[16] = {};
    bool valid = MissionCliHasReconnectRecord(size >= 65 ? data + 49 : zero);
    if (valid && size != MISSION_RECONNECT_BYTES) abort();
    uint8_t key[24];
    MissionCliGetReconnectKey(key);
}

void ManifestCache(const uint8_t* data, unsigned size) {
    MissionCliManifestReset(); // the cache is read from the file again
    WriteFile(5, data, size);
    MissionCliManifestContinue();
    MissionCliContext* c = MissionCliContextGet();
    uint8_t mask[MISSION_MASK_BYTES];
    memcpy(mask, c->manifestCache.mask, sizeof mask);
    c->manifestCache.flags |= MANIFEST_CACHE_CHANGED;
    MissionCliManifestReset();
    MissionCliManifestContinue();
    if (memcmp(mask, c->manifestCache.mask, sizeof mask)) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (FuzzOpenDefaultArchive("mission.dat"), MissionCliRegisterContext(), true);
    (void)registered;
    if (!size || size > 8192) return 0;
    PropContext* property = PropContextCreate(0);
    PropContextSet(property);
    TimeContextSetRealTime(0x01D0000000000000, 1000); // as the event system sets it
    void (*const readers[])(const uint8_t*, unsigned) = {Summary, IdList, Reconnect, ManifestCache};
    readers[data[0] % 4](data + 1, (unsigned)size - 1);
    PropContextSet(nullptr);
    PropContextDestroy(property);
    return 0;
}
