#include <new>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrInt.h"

namespace {

// Objects of one kind by id; the only lock of the graphics core, as objects may be released on any thread.
struct IdTable {
    CCritSect lock;
    TIdMgr<GrIdObject> ids;
};

// Bit n of a set stands for id n; sets grow to the highest id they hold and never shrink.
using IdBits = TArray<uint32_t>;

// What one device's back end holds (a registration per id it made a resource for) and which textures it used
// since the last submission.
struct DeviceIds {
    IdBits registered[DDI_IDS];
    IdBits used;
    unsigned usedCount = 0;

    DeviceIds() {
        for (IdBits& bits : registered)
            bits.SetGrowthStep(64);
        used.SetGrowthStep(64);
    }
};

// By device index; null until the device's back end registers an id or uses a texture.
struct DeviceTable {
    TArray<DeviceIds*> records;

    ~DeviceTable() {
        for (unsigned index = 0; index < records.Count(); ++index)
            Free(records[index]);
    }

    static void Free(DeviceIds* record) {
        if (!record) return;
        record->~DeviceIds();
        MemFree(record);
    }
};

} // namespace

static IdTable s_tables[DDI_IDS];
static DeviceTable s_devices;
// Set for a kind once any back end registered an id of it: until then a release has nobody to tell.
static bool s_kindRegistered[DDI_IDS];

static IdTable& Table(unsigned type) {
    ASSERT(type < DDI_IDS);
    return s_tables[type];
}

static DeviceIds* Record(unsigned deviceIndex) {
    TArray<DeviceIds*>& records = s_devices.records;
    while (records.Count() <= deviceIndex)
        records.Add(nullptr);
    if (!records[deviceIndex])
        records[deviceIndex] = new (MemAlloc(sizeof(DeviceIds), 0, __FILE__, __LINE__)) DeviceIds;
    return records[deviceIndex];
}

static DeviceIds* FindRecord(unsigned deviceIndex) {
    return deviceIndex < s_devices.records.Count() ? s_devices.records[deviceIndex] : nullptr;
}

static bool HasBit(const IdBits& bits, unsigned id) {
    return id / 32 < bits.Count() && (bits[id / 32] & 1u << id % 32);
}

// Grows the set to hold the id (new words zero) and sets its bit; false when it was set already.
static bool SetBit(IdBits& bits, unsigned id) {
    unsigned count = bits.Count();
    if (id / 32 >= count) {
        bits.SetCount(id / 32 + 1);
        MemZero(bits.Ptr() + count, (size_t)(bits.Count() - count) * sizeof(uint32_t));
    }
    uint32_t& word = bits[id / 32];
    bool wasClear = !(word & 1u << id % 32);
    word |= 1u << id % 32;
    return wasClear;
}

GrIdObject::GrIdObject(unsigned type) : m_id(DDI_INVALID_ID), m_type(DDI_IDS) {
    if (type != DDI_IDS) TakeId(type);
}

GrIdObject::~GrIdObject() {
    // clang-format off
    ASSERT((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS));
    // clang-format on
    if (m_id != DDI_INVALID_ID) ReleaseId();
}

void GrIdObject::TakeId(unsigned type) {
    ASSERT(m_id == DDI_INVALID_ID);
    ASSERT(m_type == DDI_IDS);
    IdTable& table = Table(type);
    CCritSectScope scope(table.lock);
    m_id = table.ids.New(this);
    m_type = type;
}

void GrIdObject::ReleaseId() {
    ASSERT(m_id != DDI_INVALID_ID);
    ASSERT(m_type < DDI_IDS);
    GrIdRelease(m_type, m_id);
    IdTable& table = Table(m_type);
    {
        CCritSectScope scope(table.lock);
        table.ids.Free(m_id);
    }
    m_id = DDI_INVALID_ID;
    m_type = DDI_IDS;
}

GrIdObject* IGrIdGet(unsigned type, unsigned id) {
    IdTable& table = Table(type);
    CCritSectScope scope(table.lock);
    return table.ids.Get(id);
}

bool IGrIdIsLive(unsigned type, unsigned id) {
    IdTable& table = Table(type);
    CCritSectScope scope(table.lock);
    return table.ids.IsLive(id);
}

GrIdObject* IGrIdLookup(unsigned type, unsigned id) {
    IdTable& table = Table(type);
    GrIdObject* ptr;
    {
        CCritSectScope scope(table.lock);
        ptr = table.ids.Find(id);
    }
    if (!ptr) LogMsgA(LOG_TYPE_ERROR, "Dereferenced id object of type %u is null.\n", type);
    return IGrIdCheck(ptr, type);
}

GrIdObject* IGrIdCheck(GrIdObject* ptr, unsigned type) {
    if (ptr && ptr->m_type != type)
        LogMsgA(LOG_TYPE_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", type, ptr->m_type);
    ASSERT(ptr);
    ASSERT(ptr->m_type == type);
    return ptr;
}

GrIdObject* GrTypedLookup(const void* handle, uint32_t accessKey, unsigned type) {
    return IGrIdCheck(static_cast<GrIdObject*>(HandleGetObject(handle, accessKey)), type);
}

void GrDdiRegisterId(unsigned deviceIndex, unsigned type, unsigned id) {
    ASSERT(type < DDI_IDS);
    DeviceIds* record = Record(deviceIndex);
    s_kindRegistered[type] = true;
    SetBit(record->registered[type], id);
}

void GrIdRelease(unsigned type, unsigned id) {
    ASSERT(type < DDI_IDS);
    if (!s_kindRegistered[type]) return;
    // Index 0 is no device.
    for (unsigned index = s_devices.records.Count(); index-- > 1;) {
        DeviceIds* record = s_devices.records[index];
        if (!record || !HasBit(record->registered[type], id)) continue;
        record->registered[type][id / 32] &= ~(1u << id % 32);
        uint8_t* cmd = IGrDeviceAllocCommand(index, 0, DDI_CMD_BYTES[DDI_CMD_DESTROY_ID]);
        WriteLe32(cmd + 4, DDI_CMD_DESTROY_ID);
        WriteLe32(cmd + 8, type);
        WriteLe32(cmd + 12, id);
    }
}

void GrIdMarkTexturesUsed(unsigned deviceIndex, unsigned count, const uint32_t* ids, uint32_t mask, float depth) {
    ASSERT(depth >= 0);
    DeviceIds* record = Record(deviceIndex);
    for (unsigned i = 0; i < count; ++i) {
        uint32_t bit = 1u << i % 32;
        if (ids[i] == DDI_INVALID_ID) continue;
        if (count < 32 && !(mask & bit)) continue;
        if (SetBit(record->used, ids[i])) ++record->usedCount;
    }
}

void GrIdSetKnown(unsigned deviceIndex) {
    DeviceIds* record = FindRecord(deviceIndex);
    if (!record || !record->used.Count()) return;
    unsigned words = record->used.Count();
    uint8_t* cmd = IGrDeviceAllocCommand(deviceIndex, 1, DDI_CMD_BYTES[DDI_CMD_TEXTURES_USED] + 4 * words);
    WriteLe32(cmd + 4, DDI_CMD_TEXTURES_USED);
    WriteLe32(cmd + 8, words);
    for (unsigned i = 0; i < words; ++i)
        WriteLe32(cmd + 12 + 4 * i, record->used[i]);
}

void GrIdClearTexturesUsed(unsigned deviceIndex) {
    DeviceIds* record = FindRecord(deviceIndex);
    if (!record) return;
    MemZero(record->used.Ptr(), (size_t)record->used.Count() * sizeof(uint32_t));
    record->usedCount = 0;
}

void GrIdNotifyTextureChanged(unsigned textureId, const uint32_t region[4]) {
    if (!s_kindRegistered[DDI_ID_TEXTURE]) return;
    for (unsigned index = s_devices.records.Count(); index-- > 1;) {
        DeviceIds* record = s_devices.records[index];
        if (!record || !HasBit(record->registered[DDI_ID_TEXTURE], textureId)) continue;
        uint8_t* cmd = IGrDeviceAllocCommand(index, 1, DDI_CMD_BYTES[DDI_CMD_TEXTURE_CHANGED]);
        WriteLe32(cmd + 4, DDI_CMD_TEXTURE_CHANGED);
        WriteLe32(cmd + 8, textureId);
        for (unsigned i = 0; i < 4; ++i)
            WriteLe32(cmd + 12 + 4 * i, region[i]);
    }
}

void GrIdDropDevice(unsigned deviceIndex) {
    DeviceIds* record = FindRecord(deviceIndex);
    if (!record) return;
    DeviceTable::Free(record);
    s_devices.records[deviceIndex] = nullptr;
}
