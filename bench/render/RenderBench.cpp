// Queueing command records: 10,000 records of mixed commands and sizes appended to a device's queues and
// submitted to an entry that only walks and counts them, in records per second, beside the same records appended
// to one bump-allocated vector per queue and handed to the same entry.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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

// Records appended behind each other, the storage doubled when full and kept from frame to frame.
struct BumpQueue {
    std::vector<uint8_t> bytes;
    size_t used = 0;
    uint8_t* Alloc(unsigned size) {
        if (used + size > bytes.size()) bytes.resize(2 * (used + size));
        uint8_t* record = &bytes[used];
        used += size;
        WriteLe32(record, size);
        return record;
    }
    void Submit() {
        CountingEntry(0, (unsigned)used, bytes.data());
        used = 0;
    }
};

struct Input {
    std::vector<Shape> shapes; // the commands in a seeded order
    size_t bytes = 0;          // of all the records
    BumpQueue queues[3];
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
            input->bytes += DDI_CMD_BYTES[shape.cmd];
        }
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

void QueueAndSubmitBump(Input& input) {
    for (unsigned i = 0; i < RECORDS; ++i) {
        const Shape& shape = input.shapes[i];
        Append(input.queues[shape.queue].Alloc(DDI_CMD_BYTES[shape.cmd]), shape, i);
    }
    for (BumpQueue& queue : input.queues)
        queue.Submit();
}

// Both sides move the same records; checked once, before timing.
void Check(Input& input, void (*run)(Input&), const char* side) {
    s_records = 0;
    s_bytes = 0;
    run(input);
    if (s_records != RECORDS || s_bytes != input.bytes) {
        std::fprintf(stderr, "ddi_queue: %s: %u records of %llu bytes reached the entry\n", side, s_records,
                     (unsigned long long)s_bytes);
        std::exit(1);
    }
}

} // namespace

BENCH_REGISTER(Render) {
    BenchLimit(
        "ddi_queue", "bump_vector", RECORDS, "records",
        [] {
            static const bool s_checked = (Check(GetInput(), QueueAndSubmit, "ours"), true);
            benchmark::DoNotOptimize(s_checked);
            QueueAndSubmit(GetInput());
        },
        [] {
            static const bool s_checked = (Check(GetInput(), QueueAndSubmitBump, "bump_vector"), true);
            benchmark::DoNotOptimize(s_checked);
            QueueAndSubmitBump(GetInput());
        });
}
