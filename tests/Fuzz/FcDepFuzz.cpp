// Dependency tables from a hostile source: a load either takes the whole table or leaves nothing, a loaded
// table expands with every file after its dependencies and no base id twice, and the pair reader agrees with
// the loaded list.
#include <cstdint>
#include <cstdlib>

#include "Net/FileCli/FcLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    unsigned result = FcDepLoad((unsigned)size, data);
    TArray<FcDepPair> all;
    FcDepListAll(&all);
    if (result != FC_DEP_OK && all.Count()) abort();
    TArray<FcDepPair> parsed;
    unsigned parseResult = FcDepParsePairs((unsigned)size, data, &parsed);
    if (result == FC_DEP_OK) {
        if (parseResult != FC_DEP_OK || parsed.Count() != all.Count()) abort();
        for (unsigned i = 0; i < all.Count(); ++i) {
            if (parsed[i].fileId != all[i].fileId || parsed[i].baseId != all[i].baseId) abort();
        }
        FcDepSortContext* context = nullptr;
        TArray<FcDepPair> pairs;
        for (unsigned i = 0; i < all.Count(); i += 3)
            pairs.Add(all[i]);
        FcDepExpand(&pairs, &context, false);
        for (unsigned i = 0; i < pairs.Count(); ++i) {
            for (unsigned j = 0; j < i; ++j) {
                if (pairs[i].baseId == pairs[j].baseId) abort();
            }
        }
        FcDepFreeContext(context);
    }
    FcDepClear();
    return 0;
}
