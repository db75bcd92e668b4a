// DdiRecorder: a back end for tests. While it lives it stands behind GR_INTERFACE_D3D9 or GR_INTERFACE_GLES3 in
// place of that back end's entry, and it
//   - keeps every stream the core hands over, with the interface, the device index, the queue it came from
//     (DDI_QUEUE_DIRECT for commands sent at once, such as DDI_CMD_RESET, DDI_CMD_ADAPTER and
//     DDI_CMD_DISPLAY_MODE) and the submission it belongs to;
//   - splits each stream into records by their byte counts (a draw batch by its own count) and checks every record
//     against the shared size table, failing the test on a record of the wrong size or one that overruns its
//     stream;
//   - answers each record with a code: a one-shot answer (AnswerOnce) first, then a handler (On), then a standing
//     answer (Answer), else 0. The stream's answer is that of its last record, with DDI_RESULT_LOST and
//     DDI_RESULT_DRIVER_ERROR reported as 0, as the real entries do;
//   - keeps the callback table that DDI_CMD_CREATE_DEVICE carries (Callbacks), so handlers can call the slots as a
//     back end does, and may allocate records meanwhile (they go out later in the same submission or with the
//     next).
// Records are read through the typed readers: record.Read<DdiCmdClear>().color.
// The probed interface is forgotten on construction and destruction, so a test that probes sees this recorder.
// Devices made on it must be closed before it goes. One recorder at a time; interactive thread only.
//
//     DdiRecorder recorder;                       // behind GR_INTERFACE_GLES3
//     HGrDevice device = recorder.CreateDevice();
//     recorder.AnswerOnce(DDI_CMD_APPLY_CHANGES, DDI_RESULT_FAILED);
//     GrDeviceGetMetric(device, GR_METRIC_WIDTH);
//     EXPECT_EQ(recorder.Count(DDI_CMD_APPLY_CHANGES), 1u);
//     HandleClose(device);
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Gr/DdiRecord.h"
#include "Engine/Gr/Gr.h"

constexpr unsigned DDI_QUEUE_DIRECT = GR_QUEUES;

// One stream as the entry received it.
struct DdiStream {
    unsigned interfaceId;
    unsigned device;
    unsigned queue;      // 0 to 2, or DDI_QUEUE_DIRECT
    unsigned submission; // the device's submissions so far, this one included; 0 for direct streams
    std::vector<uint8_t> bytes;
};

// One record of a stream, with where it came from.
struct DdiRecord {
    unsigned interfaceId;
    unsigned device;
    unsigned queue;
    unsigned submission;
    unsigned cmd;
    std::vector<uint8_t> bytes; // the whole record, header included

    uint32_t Word(unsigned offset) const;
    float Float(unsigned offset) const;
    // The record's fields through its typed reader; a record too short for them fails the test.
    template <typename Fields> Fields Read() const {
        Fields fields = {};
        EXPECT_GE(bytes.size(), DdiRecordBytes<Fields>()) << "command " << cmd;
        if (bytes.size() >= DdiRecordBytes<Fields>()) DdiRead(bytes.data(), &fields);
        return fields;
    }
};

class DdiRecorder {
public:
    // The answer of one record; handlers may call slots and allocate records.
    using Handler = std::function<unsigned(const DdiRecord& record)>;

    explicit DdiRecorder(unsigned interfaceId = GR_INTERFACE_GLES3);
    ~DdiRecorder();
    DdiRecorder(const DdiRecorder&) = delete;
    DdiRecorder& operator=(const DdiRecorder&) = delete;

    unsigned InterfaceId() const { return m_interfaceId; }
    // GrDeviceCreate on this recorder's interface, adapter 0; fails the test when it gives null.
    HGrDevice CreateDevice();

    void Answer(unsigned cmd, unsigned code);
    void AnswerOnce(unsigned cmd, unsigned code);
    void On(unsigned cmd, Handler handler);

    const std::vector<DdiStream>& Streams() const { return m_streams; }
    // Every record so far in order, or those of one command.
    const std::vector<DdiRecord>& Records() const { return m_records; }
    std::vector<DdiRecord> Records(unsigned cmd) const;
    unsigned Count(unsigned cmd) const;
    // Forgets the streams and records (not the answers or the callback tables).
    void Clear();

    // The table the device's DDI_CMD_CREATE_DEVICE carried; null before it.
    const GrDdiCallbacks* Callbacks(unsigned device) const;

private:
    static unsigned Entry(unsigned deviceIndex, unsigned bytes, const uint8_t* records);
    unsigned Receive(unsigned deviceIndex, unsigned bytes, const uint8_t* records);
    unsigned AnswerRecord(const DdiRecord& record);

    unsigned m_interfaceId;
    DdiEntry m_savedEntry;
    std::vector<DdiStream> m_streams;
    std::vector<DdiRecord> m_records;
    std::map<unsigned, std::vector<unsigned>> m_once;
    std::map<unsigned, Handler> m_handlers;
    std::map<unsigned, unsigned> m_answers;
    std::map<unsigned, const GrDdiCallbacks*> m_callbacks;
};

// The device index (DDI id) under which the back end knows a device.
unsigned DdiDeviceIndex(HGrDevice device);

// Splits a run of records (a stream, or with inBatch the records inside a draw batch, after its header) into
// (offset, bytes) pairs, failing the test on a record that does not fit the size table or the run.
std::vector<std::pair<unsigned, unsigned>> DdiSplit(const uint8_t* bytes, unsigned count, bool inBatch = false);
