// Command records typed: one struct per command lists its fields in record order after the header, and DdiRead
// and DdiWrite walk that list, so each field's offset follows from one place. A field is a 32-bit word (unsigned,
// signed or float), an 8-byte address, or an array of words. Commands with a tail of their own (clip planes, the
// used-texture list) end in a DdiTail, which takes no bytes and names where the tail starts.
//
//     DdiCmdClear clear;
//     DdiRead(record, &clear);              // fatal unless the record is a DDI_CMD_CLEAR
//     DdiWrite(GrDeviceAllocCommand(device, 2, DdiRecordBytes<DdiCmdClear>()), DdiCmdClear{flags, color});
#pragma once
#include <bit>
#include <cstdint>
#include <type_traits>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrDdi.h"

struct GrModelConstant;

// The words after a record's fixed fields.
struct DdiTail {
    const uint8_t* bytes = nullptr;

    uint32_t Word(unsigned index) const { return ReadLe32(bytes + 4 * index); }
    float Float(unsigned index) const { return std::bit_cast<float>(Word(index)); }
};

// Every record: its byte count and its command.
struct DdiHeader {
    uint32_t bytes;
    uint32_t cmd;
};

struct DdiCmdClear {
    static constexpr unsigned CMD = DDI_CMD_CLEAR;
    uint32_t flags; // GR_CLEAR_*
    uint32_t color;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.flags), f(r.color); }
};

struct DdiCmdClipPlanes {
    static constexpr unsigned CMD = DDI_CMD_CLIP_PLANES;
    uint32_t apply; // at once, else with the next DDI_CMD_APPLY_CHANGES
    uint32_t count;
    DdiTail planes; // count planes of four floats
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.apply), f(r.count), f(r.planes); }
};

struct DdiCmdCloseWindow {
    static constexpr unsigned CMD = DDI_CMD_CLOSE_WINDOW;
    template <typename R, typename F> static constexpr void Fields(R&, F) {}
};

struct DdiCmdCopyBackBuffer {
    static constexpr unsigned CMD = DDI_CMD_COPY_BACK_BUFFER;
    uint32_t textureId;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.textureId); }
};

struct DdiCmdCursor {
    static constexpr unsigned CMD = DDI_CMD_CURSOR;
    uint32_t textureId; // DDI_INVALID_ID: the window's own cursor
    int32_t hotSpot[2];
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.textureId), f(r.hotSpot); }
};

struct DdiCmdDestroyDevice {
    static constexpr unsigned CMD = DDI_CMD_DESTROY_DEVICE;
    template <typename R, typename F> static constexpr void Fields(R&, F) {}
};

struct DdiCmdDisableCaps {
    static constexpr unsigned CMD = DDI_CMD_DISABLE_CAPS;
    uint32_t caps;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.caps); }
};

struct DdiCmdDriverStatus {
    static constexpr unsigned CMD = DDI_CMD_DRIVER_STATUS;
    uint32_t* status; // each address may be null
    uint32_t nameChars;
    char16_t* name;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) {
        f(r.status), f(r.nameChars), f(r.name);
    }
};

struct DdiCmdGetWindow {
    static constexpr unsigned CMD = DDI_CMD_GET_WINDOW;
    uint32_t* window; // answered: a 32-bit window id
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.window); }
};

struct DdiCmdHaze {
    static constexpr unsigned CMD = DDI_CMD_HAZE;
    uint32_t color;
    float start;
    float end;
    uint32_t apply;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) {
        f(r.color), f(r.start), f(r.end), f(r.apply);
    }
};

struct DdiCmdHazeFade {
    static constexpr unsigned CMD = DDI_CMD_HAZE_FADE;
    float start;
    float end;
    uint32_t apply;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.start), f(r.end), f(r.apply); }
};

struct DdiCmdIme {
    static constexpr unsigned CMD = DDI_CMD_IME;
    uint32_t operation;
    uint32_t value[2];
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.operation), f(r.value); }
};

struct DdiCmdCreateDevice {
    static constexpr unsigned CMD = DDI_CMD_CREATE_DEVICE;
    uint32_t adapter;
    const GrDdiCallbacks* callbacks;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.adapter), f(r.callbacks); }
};

struct DdiCmdReset {
    static constexpr unsigned CMD = DDI_CMD_RESET;
    template <typename R, typename F> static constexpr void Fields(R&, F) {}
};

struct DdiCmdPerfHud {
    static constexpr unsigned CMD = DDI_CMD_PERF_HUD;
    uint32_t show;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.show); }
};

struct DdiCmdEndFrame {
    static constexpr unsigned CMD = DDI_CMD_END_FRAME;
    uint32_t noPresent; // the device was reset since the frame began: nothing to show
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.noPresent); }
};

struct DdiCmdReadBack {
    static constexpr unsigned CMD = DDI_CMD_READ_BACK;
    DdiReadBackProc proc;
    uint32_t format;
    uint32_t size[2];
    void* dest;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) {
        f(r.proc), f(r.format), f(r.size), f(r.dest);
    }
};

struct DdiCmdApplyChanges {
    static constexpr unsigned CMD = DDI_CMD_APPLY_CHANGES;
    uint32_t changes; // the core's pending-change bits
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.changes); }
};

struct DdiCmdRenderTarget {
    static constexpr unsigned CMD = DDI_CMD_RENDER_TARGET;
    uint32_t colorId; // DDI_INVALID_ID: the back buffer
    uint32_t depthId; // DDI_INVALID_ID: the device's own depth buffer
    uint32_t useDepth;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) {
        f(r.colorId), f(r.depthId), f(r.useDepth);
    }
};

struct DdiCmdViewport {
    static constexpr unsigned CMD = DDI_CMD_VIEWPORT;
    float rect[4]; // x0, y0, x1, y1 in 0..1
    uint32_t apply;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.rect), f(r.apply); }
};

// Its nested records follow the header up to its byte count, which counts the whole batch.
struct DdiCmdDrawBatch {
    static constexpr unsigned CMD = DDI_CMD_DRAW_BATCH;
    uint32_t ambient;
    uint32_t bytes;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.ambient), f(r.bytes); }
};

struct DdiCmdBatchTextureSet {
    static constexpr unsigned CMD = DDI_CMD_BATCH_TEXTURE_SET;
    uint32_t textureSetId;
    float priority; // the set's depth in the frame
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.textureSetId), f(r.priority); }
};

// DDI_CMD_BATCH_DRAW_GEOSET, or with a dynaset DDI_CMD_BATCH_DRAW_DYNASET.
struct DdiCmdBatchDraw {
    static constexpr unsigned CMD = DDI_CMD_BATCH_DRAW_GEOSET;
    static constexpr unsigned CMD_ALSO = DDI_CMD_BATCH_DRAW_DYNASET;
    uint32_t modelId;
    uint32_t submodel;
    uint32_t geometryId; // the geoset or dynaset
    uint32_t frustumId;
    uint32_t flags; // DDI_ITEM_*
    uint32_t color;
    uint32_t group;                   // items of one group keep their order
    uint32_t lightMask;               // bit n: light slot n
    const GrModelConstant* constants; // constantCount of them, by key
    uint32_t constantCount;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) {
        f(r.modelId), f(r.submodel), f(r.geometryId), f(r.frustumId), f(r.flags), f(r.color), f(r.group),
            f(r.lightMask), f(r.constants), f(r.constantCount);
    }
};

struct DdiCmdBatchShader {
    static constexpr unsigned CMD = DDI_CMD_BATCH_SHADER;
    uint32_t shaderId;
    uint32_t flags; // DDI_SHADER_*
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.shaderId), f(r.flags); }
};

struct DdiCmdAdapter {
    static constexpr unsigned CMD = DDI_CMD_ADAPTER;
    uint32_t adapter;
    uint32_t nameChars;
    char16_t* name; // each address may be null
    uint32_t* flags;
    uint32_t* videoMemory;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) {
        f(r.adapter), f(r.nameChars), f(r.name), f(r.flags), f(r.videoMemory);
    }
};

struct DdiCmdDisplayMode {
    static constexpr unsigned CMD = DDI_CMD_DISPLAY_MODE;
    uint32_t adapter;
    uint32_t mode;
    uint32_t* width;
    uint32_t* height;
    uint32_t* colorBits;
    uint32_t* refreshRate;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) {
        f(r.adapter), f(r.mode), f(r.width), f(r.height), f(r.colorBits), f(r.refreshRate);
    }
};

struct DdiCmdDestroyId {
    static constexpr unsigned CMD = DDI_CMD_DESTROY_ID;
    uint32_t type; // DDI_ID_*
    uint32_t id;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.type), f(r.id); }
};

struct DdiCmdLightSlot {
    static constexpr unsigned CMD = DDI_CMD_LIGHT_SLOT;
    uint32_t slot;
    uint32_t type; // GR_LIGHT_*
    float color[3];
    float ambient[3];
    float position[3];
    float nearDist;
    float farDist;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) {
        f(r.slot), f(r.type), f(r.color), f(r.ambient), f(r.position), f(r.nearDist), f(r.farDist);
    }
};

struct DdiCmdPerfGraph {
    static constexpr unsigned CMD = DDI_CMD_PERF_GRAPH;
    uint32_t graphId;
    const float* samples;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.graphId), f(r.samples); }
};

struct DdiCmdValidateShader {
    static constexpr unsigned CMD = DDI_CMD_VALIDATE_SHADER;
    uint32_t shaderId;
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.shaderId); }
};

// The textures used since the last submission, each once.
struct DdiCmdTexturesUsed {
    static constexpr unsigned CMD = DDI_CMD_TEXTURES_USED;
    uint32_t count;
    DdiTail ids; // count texture ids
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.count), f(r.ids); }
};

struct DdiCmdTextureChanged {
    static constexpr unsigned CMD = DDI_CMD_TEXTURE_CHANGED;
    uint32_t textureId;
    uint32_t region[4]; // left, top, right, bottom
    template <typename R, typename F> static constexpr void Fields(R& r, F f) { f(r.textureId), f(r.region); }
};

namespace IDdi {

template <typename T> constexpr unsigned FieldBytes() {
    if constexpr (std::is_array_v<T>)
        return (unsigned)std::extent_v<T> * FieldBytes<std::remove_extent_t<T>>();
    else if constexpr (std::is_same_v<T, DdiTail>)
        return 0;
    else if constexpr (std::is_pointer_v<T>)
        return DDI_ADDRESS_BYTES;
    else
        return 4;
}

template <typename T> void ReadField(const uint8_t* record, unsigned* at, T* field) {
    if constexpr (std::is_array_v<T>) {
        for (auto& element : *field)
            ReadField(record, at, &element);
        return;
    } else if constexpr (std::is_same_v<T, DdiTail>) {
        field->bytes = record + *at;
        return;
    } else if constexpr (std::is_pointer_v<T>) {
        *field = reinterpret_cast<T>((uintptr_t)ReadLe64(record + *at));
    } else {
        *field = std::bit_cast<T>(ReadLe32(record + *at));
    }
    *at += FieldBytes<T>();
}

template <typename T> void WriteField(uint8_t* record, unsigned* at, const T& field) {
    if constexpr (std::is_array_v<T>) {
        for (const auto& element : field)
            WriteField(record, at, element);
        return;
    } else if constexpr (std::is_same_v<T, DdiTail>) {
        return;
    } else if constexpr (std::is_pointer_v<T>) {
        WriteLe64(record + *at, (uint64_t) reinterpret_cast<uintptr_t>(field));
    } else {
        WriteLe32(record + *at, std::bit_cast<uint32_t>(field));
    }
    *at += FieldBytes<T>();
}

template <typename Record> constexpr bool IsCmd(uint32_t cmd) {
    if constexpr (requires { Record::CMD_ALSO; })
        if (cmd == Record::CMD_ALSO) return true;
    return cmd == Record::CMD;
}

} // namespace IDdi

// The fixed bytes of a record: header and fields.
template <typename Record> constexpr unsigned DdiRecordBytes() {
    unsigned bytes = DDI_CMD_HEADER_BYTES;
    Record record{};
    Record::Fields(record,
                   [&bytes](auto& field) { bytes += IDdi::FieldBytes<std::remove_reference_t<decltype(field)>>(); });
    return bytes;
}

inline DdiHeader DdiReadHeader(const uint8_t* record) {
    return {ReadLe32(record), ReadLe32(record + 4)};
}

// A record handed to the wrong reader is a fault of the program.
template <typename Record> void DdiRead(const uint8_t* record, Record* fields) {
    ASSERT(IDdi::IsCmd<Record>(ReadLe32(record + 4)));
    unsigned at = DDI_CMD_HEADER_BYTES;
    Record::Fields(*fields, [record, &at](auto& field) { IDdi::ReadField(record, &at, &field); });
}

// Writes the command and the fields after the byte count the allocation wrote; returns where a tail goes.
template <typename Record> uint8_t* DdiWrite(uint8_t* record, const Record& fields, unsigned cmd = Record::CMD) {
    ASSERT(IDdi::IsCmd<Record>(cmd));
    WriteLe32(record + 4, cmd);
    unsigned at = DDI_CMD_HEADER_BYTES;
    Record::Fields(fields, [record, &at](const auto& field) { IDdi::WriteField(record, &at, field); });
    return record + at;
}

namespace IDdi {
template <typename... Records> constexpr bool SizesMatch() {
    return ((DdiRecordBytes<Records>() == DDI_CMD_BYTES[Records::CMD]) && ...);
}
} // namespace IDdi
static_assert(IDdi::SizesMatch<DdiCmdClear, DdiCmdClipPlanes, DdiCmdCloseWindow, DdiCmdCopyBackBuffer, DdiCmdCursor,
                               DdiCmdDestroyDevice, DdiCmdDisableCaps, DdiCmdDriverStatus, DdiCmdGetWindow, DdiCmdHaze,
                               DdiCmdHazeFade, DdiCmdIme, DdiCmdCreateDevice, DdiCmdReset, DdiCmdPerfHud,
                               DdiCmdEndFrame, DdiCmdReadBack, DdiCmdApplyChanges, DdiCmdRenderTarget, DdiCmdViewport,
                               DdiCmdDrawBatch, DdiCmdBatchTextureSet, DdiCmdBatchDraw, DdiCmdBatchShader,
                               DdiCmdAdapter, DdiCmdDisplayMode, DdiCmdDestroyId, DdiCmdLightSlot, DdiCmdPerfGraph,
                               DdiCmdValidateShader, DdiCmdTexturesUsed, DdiCmdTextureChanged>());
