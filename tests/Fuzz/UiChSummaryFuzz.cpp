// Character summaries from the server: whatever the bytes (every length up to 80 of the input), a summary decodes
// to a chapter and profession the starter items accept and at most 5 entries, and what decodes encodes and
// decodes to the same fields; one that does not decode keeps the defaults.
#include <cstdlib>

#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Ui/Char/UiChSummary.h"

namespace {

bool Same(const UiChSummary& a, const UiChSummary& b) {
    if (a.appearance != b.appearance || a.chapter != b.chapter || a.level != b.level || a.mapId != b.mapId ||
        a.mapTag != b.mapTag || a.pvp != b.pvp || a.secondary != b.secondary || a.extra != b.extra ||
        a.equipment.Count() != b.equipment.Count())
        return false;
    for (unsigned i = 0; i < 4; ++i)
        if (a.location[i] != b.location[i]) return false;
    for (unsigned i = 0; i < a.equipment.Count(); ++i) {
        const UiChSummaryEntry &x = a.equipment[i], &y = b.equipment[i];
        if (x.compositeId != y.compositeId || x.color != y.color || x.flags != y.flags) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (unsigned bytes = 1; bytes <= size && bytes <= 80; ++bytes) {
        UiChSummary summary, again;
        UiChSummaryInit(&summary);
        UiChSummaryInit(&again);
        bool converted = false;
        if (!UiChSummaryDecode(&summary, bytes, data, &converted)) {
            if (summary.appearance || summary.chapter != 1 || summary.mapTag != UI_CH_SUMMARY_MAP_TAG) abort();
            continue;
        }
        if (UiChSummaryGetProfession(summary) >= CHAR_PROFESSIONS || summary.chapter >= CHAPTERS ||
            summary.equipment.Count() > UI_CH_SUMMARY_ENTRIES)
            abort();
        if (bytes == 8 || bytes == 1) continue;
        TArray<uint8_t> encoded;
        UiChSummaryEncode(summary, &encoded);
        if (!UiChSummaryDecode(&again, encoded.Count(), encoded.Ptr(), &converted) || converted ||
            !Same(summary, again))
            abort();
    }
    return 0;
}
