// The composite catalogue as the content archive gives it: the input whole, cut at every offset, and with its row
// count forced to 0 and 255. Each parse is refused cleanly or gives a catalogue whose lists, records and file
// enumerations are walked in full, list entries naming absent records and types of 20 or more included.
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Composite/Composite.h"
#include "Composite/Data/CpsData.h"

namespace {

void Walk() {
    unsigned count = 0;
    CpsDataGetItems(&count);
    TArray<uint32_t> files;
    CompositeEnumAllFiles(&files);
    for (unsigned i = 0; i < files.Count(); ++i)
        if (!files[i]) abort();
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned profession = 0; profession < CPS_PROFESSIONS; ++profession) {
            for (unsigned type = 0; type < CPS_LIST_TYPES; ++type) {
                unsigned n = 0;
                const uint16_t* ids = CompositeDataGetList(type, row, profession, &n);
                if (!ids != !n) abort();
                std::vector<uint32_t> wide(ids, ids + n);
                for (uint32_t id : wide) {
                    unsigned itemType = CompositeDataGetType(id);
                    if (CompositeDataIsItem(id) != (itemType >= CPS_TYPE_FIRST_ITEM && id && id < count)) abort();
                    CompositeDataMatches(id, profession, type);
                }
                CompositeEnumManifestFiles((unsigned)wide.size(), wide.data(), &files);
            }
        }
    }
}

void Parse(const uint8_t* data, unsigned size) {
    if (CpsDataParse(data, size)) Walk();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    Parse(data, (unsigned)size);
    if (size <= 4096) {
        for (unsigned cut = 0; cut < size; ++cut)
            Parse(data, cut);
    }
    if (size) {
        std::vector<uint8_t> copy(data, data + size);
        for (uint8_t rows : {0, 255}) {
            copy[0] = rows;
            Parse(copy.data(), (unsigned)copy.size());
        }
    }
    return 0;
}
