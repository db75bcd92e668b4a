/*
 * Swaps a static function into the table of back-end entries and turns each byte stream that
 * arrives there into typed records a test can inspect. A stream passes from the entry to the live
 * recorder, is stored whole, cut up by the shared size table, and then answered record by record.
 * The static recorder pointer ties the plain function to the object, so it is set before the entry
 * is swapped in and cleared after the old one is back. Malformed input is reported as a test
 * failure and cuts the splitting short instead of aborting.
 */
#include "Engine/Gr/Recorder/DdiRecorder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Gr/GrLocal.h"

static DdiRecorder* s_recorder;

uint32_t DdiRecord::Word(unsigned offset) const {
    // A read past the end fails the test but still yields 0, so the rest of the test runs on.
    EXPECT_LE(offset + 4, bytes.size()) << "command " << cmd;
    return offset + 4 <= bytes.size() ? ReadLe32(&bytes[offset]) : 0;
}

float DdiRecord::Float(unsigned offset) const {
    uint32_t word = Word(offset);
    float value;
    // Reinterprets the bits without converting the number: the word 0x3F800000 reads as 1.0f.
    memcpy(&value, &word, sizeof value);
    return value;
}

unsigned DdiDeviceIndex(HGrDevice device) {
    return IGrDeviceResolve(device)->m_id;
}

// The size a record must have, from its header and the words that count its variable part; 0 when the command
// does not belong where it stands.
static unsigned ExpectedBytes(const uint8_t* record, unsigned available, bool inBatch) {
    unsigned cmd = DdiReadHeader(record).cmd;
    bool batchCmd = cmd >= DDI_CMD_BATCH_TEXTURE_SET && cmd <= DDI_CMD_BATCH_SHADER;
    // The range test comes first because cmd indexes the size table. A zero table entry counts as
    // an unknown command.
    if (cmd >= DDI_CMDS || !DDI_CMD_BYTES[cmd] || batchCmd != inBatch) return 0;
    unsigned fixed = DDI_CMD_BYTES[cmd];
    // The counting words may lie beyond the data, so they are not read. DdiSplit then rejects the
    // record, either for its size or for overrunning the stream.
    if (available < fixed) return fixed;
    switch (cmd) {
    case DDI_CMD_CLIP_PLANES: {
        DdiCmdClipPlanes planes;
        DdiRead(record, &planes);
        // Each plane adds 16 bytes, so two planes make the fixed part plus 32.
        return fixed + 16 * planes.count;
    }
    case DDI_CMD_TEXTURES_USED: {
        DdiCmdTexturesUsed used;
        DdiRead(record, &used);
        return fixed + 4 * used.count;
    }
    default: return fixed;
    }
}

std::vector<std::pair<unsigned, unsigned>> DdiSplit(const uint8_t* bytes, unsigned count, bool inBatch) {
    std::vector<std::pair<unsigned, unsigned>> records;
    unsigned offset = 0;
    // A bad record stops the walk, since the next boundary can't be trusted, and the records
    // before it are still returned. Every accepted step is at least the record's nonzero size, so
    // the loop ends.
    while (offset < count) {
        unsigned left = count - offset;
        const uint8_t* record = bytes + offset;
        if (left < DDI_CMD_HEADER_BYTES) {
            ADD_FAILURE() << "a record header overruns the stream at offset " << offset;
            break;
        }
        auto [size, cmd] = DdiReadHeader(record);
        unsigned expected = ExpectedBytes(record, left, inBatch);
        if (!expected) {
            ADD_FAILURE() << "command " << cmd << " does not belong here (offset " << offset << ")";
            break;
        }
        if (size != expected) {
            ADD_FAILURE() << "command " << cmd << " has " << size << " bytes, not " << expected;
            break;
        }
        // A draw batch steps over its nested records by its own count.
        unsigned step = size;
        if (cmd == DDI_CMD_DRAW_BATCH) {
            DdiCmdDrawBatch batch;
            DdiRead(record, &batch);
            step = batch.bytes;
        }
        // The lower bound matters for a draw batch, whose own count could be smaller than its
        // fixed part and put the next offset inside it.
        if (step < size || step > left) {
            ADD_FAILURE() << "command " << cmd << " of " << step << " bytes overruns the stream at offset " << offset;
            break;
        }
        records.emplace_back(offset, step);
        offset += step;
    }
    return records;
}

DdiRecorder::DdiRecorder(unsigned interfaceId) : m_interfaceId(interfaceId) {
    EXPECT_TRUE(interfaceId == GR_INTERFACE_D3D9 || interfaceId == GR_INTERFACE_GLES3);
    EXPECT_EQ(s_recorder, nullptr) << "one recorder at a time";
    s_recorder = this;
    m_savedEntry = IGr::g_ddiEntries[interfaceId];
    IGr::g_ddiEntries[interfaceId] = Entry;
    IGr::g_selectedInterface = 0;
}

DdiRecorder::~DdiRecorder() {
    IGr::g_ddiEntries[m_interfaceId] = m_savedEntry;
    IGr::g_selectedInterface = 0;
    s_recorder = nullptr;
}

HGrDevice DdiRecorder::CreateDevice() {
    HGrDevice device = GrDeviceCreate(m_interfaceId, 0, nullptr);
    EXPECT_NE(device, nullptr);
    return device;
}

void DdiRecorder::Answer(unsigned cmd, unsigned code) {
    m_answers[cmd] = code;
}

void DdiRecorder::AnswerOnce(unsigned cmd, unsigned code) {
    // Repeated calls queue up and are used in the order given, whereas Answer and On replace what
    // was set before.
    m_once[cmd].push_back(code);
}

void DdiRecorder::On(unsigned cmd, Handler handler) {
    m_handlers[cmd] = std::move(handler);
}

std::vector<DdiRecord> DdiRecorder::Records(unsigned cmd) const {
    std::vector<DdiRecord> records;
    for (const DdiRecord& record : m_records) {
        if (record.cmd == cmd) records.push_back(record);
    }
    return records;
}

unsigned DdiRecorder::Count(unsigned cmd) const {
    unsigned count = 0;
    for (const DdiRecord& record : m_records)
        count += record.cmd == cmd;
    return count;
}

void DdiRecorder::Clear() {
    m_streams.clear();
    m_records.clear();
}

const GrDdiCallbacks* DdiRecorder::Callbacks(unsigned device) const {
    // Also null once the device's destroy command has arrived, because Receive drops the entry.
    auto found = m_callbacks.find(device);
    return found == m_callbacks.end() ? nullptr : found->second;
}

unsigned DdiRecorder::Entry(unsigned deviceIndex, unsigned bytes, const uint8_t* records) {
    EXPECT_NE(s_recorder, nullptr);
    return s_recorder ? s_recorder->Receive(deviceIndex, bytes, records) : DDI_RESULT_FAILED;
}

unsigned DdiRecorder::Receive(unsigned deviceIndex, unsigned bytes, const uint8_t* records) {
    // A stream that a device's submission hands over says which queue it is; anything else came at once.
    DdiStream stream = {m_interfaceId, deviceIndex, DDI_QUEUE_DIRECT, 0, {records, records + bytes}};
    if (deviceIndex && IGrIdIsLive(DDI_ID_DEVICE, deviceIndex)) {
        GrDevice* device = static_cast<GrDevice*>(IGrIdGet(DDI_ID_DEVICE, deviceIndex));
        // A value below GR_QUEUES means a queue is being flushed; otherwise the direct defaults
        // stay.
        if (device->m_queueFlushing < GR_QUEUES) {
            stream.queue = device->m_queueFlushing;
            stream.submission = device->m_submissions;
        }
    }
    m_streams.push_back(stream);

    unsigned result = DDI_RESULT_OK;
    for (const auto& [offset, size] : DdiSplit(records, bytes)) {
        DdiRecord record = {stream.interfaceId,
                            stream.device,
                            stream.queue,
                            stream.submission,
                            DdiReadHeader(records + offset).cmd,
                            {records + offset, records + offset + size}};
        // Stored before the record is answered, so a handler for the create command can already
        // look up the table.
        if (record.cmd == DDI_CMD_CREATE_DEVICE) m_callbacks[deviceIndex] = record.Read<DdiCmdCreateDevice>().callbacks;
        if (record.cmd == DDI_CMD_DESTROY_DEVICE) m_callbacks.erase(deviceIndex);
        // Recorded before answering, so a handler's Count includes its own record. The handler
        // gets the local copy, which stays valid if m_records grows or is cleared meanwhile.
        m_records.push_back(record);
        // Overwrites the earlier answer: DDI_RESULT_FAILED followed by DDI_RESULT_OK returns
        // DDI_RESULT_OK.
        result = AnswerRecord(record);
    }
    return result == DDI_RESULT_LOST || result == DDI_RESULT_DRIVER_ERROR ? DDI_RESULT_OK : result;
}

unsigned DdiRecorder::AnswerRecord(const DdiRecord& record) {
    auto once = m_once.find(record.cmd);
    // A used-up queue stays in the map, so emptiness is checked before falling through to the
    // handler.
    if (once != m_once.end() && !once->second.empty()) {
        unsigned code = once->second.front();
        once->second.erase(once->second.begin());
        return code;
    }
    auto handler = m_handlers.find(record.cmd);
    if (handler != m_handlers.end()) return handler->second(record);
    auto answer = m_answers.find(record.cmd);
    return answer == m_answers.end() ? DDI_RESULT_OK : answer->second;
}
