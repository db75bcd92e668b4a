// Model collision files: whatever the bytes of a loose collision container, the readers of its class flags,
// shapes, bounding cylinders and solids take only whole records from inside the file and never end the program.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Log.h"
#include "Engine/Model/Model.h"
#include "Fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::u16string path = FuzzWriteFile("collision.ffq", data, size);
    LogQueue* quiet = LogQueueCreate(0);
    HFile file = ModelFileOpenCollision(path.c_str(), nullptr);
    if (!file) abort();
    uint32_t skeletonFlags = 1, geometryFlags = 1;
    TArray<ModelFileRecord> shapes, cylinders, planes;
    TArray<uint32_t> flags, planeCounts;
    ModelFileReadCollisionInfo(file, &skeletonFlags, &geometryFlags, &shapes, &cylinders);
    ModelFileReadSolids(file, &flags, &planeCounts, &planes);
    HandleClose(file);
    // Every record came from the file's bytes, sixteen each.
    if (16ull * (shapes.Count() + cylinders.Count() + planes.Count()) > size) abort();
    uint64_t planesNamed = 0;
    for (unsigned i = 0; i < planeCounts.Count(); ++i)
        planesNamed += planeCounts[i];
    if (flags.Count() != planeCounts.Count() || planesNamed != planes.Count()) abort();
    LogQueueDestroy(quiet);
    return 0;
}
