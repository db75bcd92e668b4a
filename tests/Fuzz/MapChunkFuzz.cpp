// A world map detail chunk as the file servers deliver it: the input is chunk {0, 0} of world 1 in the test tables,
// which a world map view of the interface (started as the client starts it, on the UI harness's recording device)
// streams in, decodes and draws with the explored cells' fog. Whatever the bytes (no image, an image of any size
// or format), the chunk is drawn or dropped with a log line; nothing may be fatal.
#include <vector>

#include "Engine/Gr/Gr.h"
#include "FuzzInterface.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Map/GmMapViewLocal.h"

namespace {

constexpr uint32_t FILE_CHUNK_0_0 = 5000;

class ChunkWorld : public GmTestWorld {
public:
    void TestBody() override {}

    void Play(const uint8_t* data, size_t size) {
        WriteFile(FILE_CHUNK_0_0, std::vector<uint8_t>(data, data + size));
        Inside([] {
            CMapView view(1, 0);
            view.SetViewRect({0, 0, 1000, 500});
            view.SetStreamRect({0, 0, 1000, 500});
            view.SetDetail(1);
            for (unsigned i = 0; i < 3; ++i) {
                view.Update(0.1f);
                view.Render();
                GrDeviceEndFrame(nullptr);
            }
        });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static const bool s_started = (FuzzInterfaceStart(), true);
    (void)s_started;
    static ChunkWorld s_world; // the interface starts once, and ends with the process
    s_world.Play(data, size);
    return 0;
}
