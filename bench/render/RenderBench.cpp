// Queueing command records: 10,000 records of mixed commands and sizes appended to a device's queues and
// submitted to an entry that only walks and counts them, in records per second, beside memcpy of the same bytes
// into a buffer (the limit: every record has to be written once).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Bench.h"
#include "Engine/Gr/GrLocal.h"

namespace {

constexpr unsigned RECORDS = 10000;

struct Shape {
    unsigned queue;
    unsigned cmd;
};
// Drawing state and frame commands on queue 2, retirements on queue 0, as a frame queues them.
constexpr Shape SHAPES[] = {
    {2, DDI_CMD_CLEAR},         {2, DDI_CMD_VIEWPORT},   {2, DDI_CMD_HAZE},      {2, DDI_CMD_LIGHT_SLOT},
    {2, DDI_CMD_PERF_GRAPH},    {0, DDI_CMD_DESTROY_ID}, {2, DDI_CMD_HAZE_FADE}, {2, DDI_CMD_VALIDATE_SHADER},
    {2, DDI_CMD_RENDER_TARGET}, {2, DDI_CMD_CURSOR},
};

unsigned s_records;
uint64_t s_bytes;

unsigned CountingEntry(unsigned, unsigned bytes, const uint8_t* records) {
    for (unsigned offset = 0; offset < bytes; offset += ReadLe32(records + offset))
        ++s_records;
    s_bytes += bytes;
    return DDI_RESULT_OK;
}

struct Input {
    std::vector<Shape> shapes;  // the commands in a seeded order
    std::vector<uint8_t> bytes; // the same records, back to back, for the peer
    std::vector<uint8_t> copy;
    GrDevice* device;
};

void Append(uint8_t* record, const Shape& shape, unsigned i) {
    unsigned bytes = DDI_CMD_BYTES[shape.cmd];
    WriteLe32(record + 4, shape.cmd);
    for (unsigned offset = 8; offset < bytes; offset += 4)
        WriteLe32(record + offset, i + offset);
}

// Made on first use, once the program's start-up registrations have run.
Input& GetInput() {
    static Input* s_input = [] {
        Input* input = new Input;
        std::mt19937 random(27);
        for (unsigned i = 0; i < RECORDS; ++i) {
            const Shape& shape = SHAPES[random() % (sizeof SHAPES / sizeof SHAPES[0])];
            input->shapes.push_back(shape);
            size_t at = input->bytes.size();
            input->bytes.resize(at + DDI_CMD_BYTES[shape.cmd]);
            WriteLe32(&input->bytes[at], DDI_CMD_BYTES[shape.cmd]);
            Append(&input->bytes[at], shape, i);
        }
        input->copy.resize(input->bytes.size());
        IGr::g_ddiEntries[GR_INTERFACE_GLES3] = CountingEntry;
        HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        if (!device) {
            std::fprintf(stderr, "ddi_queue: no device\n");
            std::exit(1);
        }
        input->device = IGrDeviceResolve(device);
        return input;
    }();
    return *s_input;
}

void QueueAndSubmit(Input& input) {
    for (unsigned i = 0; i < RECORDS; ++i) {
        const Shape& shape = input.shapes[i];
        Append(GrDeviceAllocCommand(input.device, shape.queue, DDI_CMD_BYTES[shape.cmd]), shape, i);
    }
    GrDeviceSubmitQueues(input.device);
}

} // namespace

BENCH_REGISTER(Render) {
    BenchPair(
        "ddi_queue", "memcpy", RECORDS, "records",
        [] {
            Input& input = GetInput();
            // Both sides move the same records; checked once, before timing.
            static const bool s_checked = [&] {
                s_records = 0;
                s_bytes = 0;
                QueueAndSubmit(input);
                if (s_records != RECORDS || s_bytes != input.bytes.size()) {
                    std::fprintf(stderr, "ddi_queue: %u records of %llu bytes reached the entry\n", s_records,
                                 (unsigned long long)s_bytes);
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            QueueAndSubmit(input);
        },
        [] {
            Input& input = GetInput();
            memcpy(input.copy.data(), input.bytes.data(), input.bytes.size());
            benchmark::DoNotOptimize(input.copy.data());
            benchmark::ClobberMemory();
        });
}
