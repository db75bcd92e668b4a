#include <atomic>
#include <new>

#include "Base/Rtl/AgedId.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrLocal.h"

static_assert(DDI_ID_SLOTS == AGED_ID_MAX_SLOTS);

namespace {

// Objects of one kind by aged id. Objects may be released on any thread; lookups take no lock.
using IdTable = TAgedIds<GrIdObject>;

// Bit n of a set stands for the id in slot n; sets grow to the highest slot they hold and never shrink.
using IdBits = TArray<uint32_t>;

// What one device's back end holds (a registration per id it made a resource for) and which textures it used
// since the last submission.
struct DeviceIds {
    uint32_t deviceId = 0;
    IdBits registered[DDI_IDS];
    IdBits used;
    TArray<uint32_t> usedIds; // in the order of first use
    unsigned usedCount = 0;

    DeviceIds() {
        for (IdBits& bits : registered)
            bits.SetGrowthStep(64);
        used.SetGrowthStep(64);
    }
};

// By the slot of the device's id; null until the device's back end registers an id or uses a texture.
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
#ifdef VANDREL_TEST_HOOKS
static std::atomic<unsigned> s_liveForTest[DDI_IDS];
#endif
static DeviceTable s_devices;
// Set for a kind once any back end registered an id of it: until then a release has nobody to tell.
static bool s_kindRegistered[DDI_IDS];

static IdTable& Table(unsigned type) {
    ASSERT(type < DDI_IDS);
    return s_tables[type];
}

static DeviceIds* Record(unsigned deviceIndex) {
    TArray<DeviceIds*>& records = s_devices.records;
    unsigned slot = DdiIdSlot(deviceIndex);
    while (records.Count() <= slot)
        records.Add(nullptr);
    if (!records[slot]) {
        records[slot] = new (MemAlloc(sizeof(DeviceIds), 0, __FILE__, __LINE__)) DeviceIds;
        records[slot]->deviceId = deviceIndex;
    }
    ASSERT(records[slot]->deviceId == deviceIndex);
    return records[slot];
}

static DeviceIds* FindRecord(unsigned deviceIndex) {
    unsigned slot = DdiIdSlot(deviceIndex);
    DeviceIds* record = slot < s_devices.records.Count() ? s_devices.records[slot] : nullptr;
    return record && record->deviceId == deviceIndex ? record : nullptr;
}

static bool HasBit(const IdBits& bits, uint32_t id) {
    unsigned slot = DdiIdSlot(id);
    return slot / 32 < bits.Count() && (bits[slot / 32] & 1u << slot % 32);
}

static void ClearBit(IdBits& bits, uint32_t id) {
    unsigned slot = DdiIdSlot(id);
    bits[slot / 32] &= ~(1u << slot % 32);
}

// Grows the set to hold the id's slot (new words zero) and sets its bit; false when it was set already.
static bool SetBit(IdBits& bits, uint32_t id) {
    unsigned slot = DdiIdSlot(id);
    unsigned count = bits.Count();
    if (slot / 32 >= count) {
        bits.SetCount(slot / 32 + 1);
        MemZero(bits.Ptr() + count, (size_t)(bits.Count() - count) * sizeof(uint32_t));
    }
    uint32_t& word = bits[slot / 32];
    bool wasClear = !(word & 1u << slot % 32);
    word |= 1u << slot % 32;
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
    m_id = Table(type).Add(this);
    m_type = type;
#ifdef VANDREL_TEST_HOOKS
    ++s_liveForTest[type];
#endif
}

void GrIdObject::ReleaseId() {
    ASSERT(m_id != DDI_INVALID_ID);
    ASSERT(m_type < DDI_IDS);
    GrIdRelease(m_type, m_id);
    GrIdObject* freed = Table(m_type).Free(m_id);
    ASSERT(freed == this);
#ifdef VANDREL_TEST_HOOKS
    --s_liveForTest[m_type];
#endif
    m_id = DDI_INVALID_ID;
    m_type = DDI_IDS;
}

GrIdObject* IGrIdGet(unsigned type, unsigned id) {
    if (!id) return nullptr;
    GrIdObject* liveObject = Table(type).Find(id);
    // The id of an object that ended names nothing, even once its slot serves another.
    ASSERT(liveObject);
    return liveObject;
}

bool IGrIdIsLive(unsigned type, unsigned id) {
    return Table(type).Find(id) != nullptr;
}

#ifdef VANDREL_TEST_HOOKS
unsigned IGrIdCountForTest(unsigned type) {
    ASSERT(type < DDI_IDS);
    return s_liveForTest[type].load();
}
#endif

GrIdObject* IGrIdLookup(unsigned type, unsigned id) {
    GrIdObject* ptr = Table(type).Find(id);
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
    for (unsigned slot = s_devices.records.Count(); slot-- > 0;) {
        DeviceIds* record = s_devices.records[slot];
        if (!record || !HasBit(record->registered[type], id)) continue;
        ClearBit(record->registered[type], id);
        IGrDeviceQueueRecord(record->deviceId, 0, DdiCmdDestroyId{type, id});
    }
}

void GrIdMarkTexturesUsed(unsigned deviceIndex, unsigned count, const uint32_t* ids, uint32_t mask, float depth) {
    ASSERT(depth >= 0);
    DeviceIds* record = Record(deviceIndex);
    for (unsigned i = 0; i < count; ++i) {
        uint32_t bit = 1u << i % 32;
        if (ids[i] == DDI_INVALID_ID) continue;
        if (count < 32 && !(mask & bit)) continue;
        if (!SetBit(record->used, ids[i])) continue;
        ++record->usedCount;
        record->usedIds.Add(ids[i]);
    }
}

void GrIdSetKnown(unsigned deviceIndex) {
    DeviceIds* record = FindRecord(deviceIndex);
    if (!record || !record->used.Count()) return;
    unsigned count = record->usedIds.Count();
    uint8_t* ids = IGrDeviceQueueRecord(deviceIndex, 1, DdiCmdTexturesUsed{count, {}}, 4 * count);
    for (unsigned i = 0; i < count; ++i)
        WriteLe32(ids + 4 * i, record->usedIds[i]);
}

void GrIdClearTexturesUsed(unsigned deviceIndex) {
    DeviceIds* record = FindRecord(deviceIndex);
    if (!record) return;
    MemZero(record->used.Ptr(), (size_t)record->used.Count() * sizeof(uint32_t));
    record->usedIds.Trunc(0);
    record->usedCount = 0;
}

void GrIdNotifyTextureChanged(unsigned textureId, const uint32_t region[4]) {
    if (!s_kindRegistered[DDI_ID_TEXTURE]) return;
    for (unsigned slot = s_devices.records.Count(); slot-- > 0;) {
        DeviceIds* record = s_devices.records[slot];
        if (!record || !HasBit(record->registered[DDI_ID_TEXTURE], textureId)) continue;
        IGrDeviceQueueRecord(record->deviceId, 1,
                             DdiCmdTextureChanged{textureId, {region[0], region[1], region[2], region[3]}});
    }
}

void GrIdDropDevice(unsigned deviceIndex) {
    DeviceIds* record = FindRecord(deviceIndex);
    if (!record) return;
    DeviceTable::Free(record);
    s_devices.records[DdiIdSlot(deviceIndex)] = nullptr;
}
