// The stand-in's state, its library and drivers, and the device object.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Platform/DirectSound/DsLocal.h"

namespace {

// Stays null until DsStandInGet first needs it. DsStandInReset overwrites the object in place, so
// references taken earlier still point at the current state.
DsStandIn* g_standIn = nullptr;

// The one software device the platform offers, and the GUID-less primary driver listed before it.
const DsGuid SOFTWARE_DEVICE = {0x5E6D2B01, 0x7A1C, 0x4E0B, {0x9A, 0x41, 0x56, 0x61, 0x6E, 0x64, 0x72, 0x6C}};
// Differs from SOFTWARE_DEVICE in data1 alone, which is enough for DsGuidEqual to tell the two
// apart.
const DsGuid CAPTURE_DEVICE = {0x5E6D2B02, 0x7A1C, 0x4E0B, {0x9A, 0x41, 0x56, 0x61, 0x6E, 0x64, 0x72, 0x6C}};

// Linux has no version resource for its sound drivers: the software device's names its vendor and no version.
constexpr uint32_t VERSION_BYTES = 1024;
// The language goes in the high word and the code page in the low one: 1033 is 0x0409 and 1200 is
// 0x04B0, giving 0x040904B0.
constexpr uint32_t ENGLISH_UNICODE = 1033u << 16 | 1200u;

// Sets the driver lists and the caps only, so callers pass a freshly constructed state whose other
// fields hold their initial values.
void Defaults(DsStandIn* standIn) {
    standIn->drivers = {{false, {}, "Primary Sound Driver"},
                        {true,
                         SOFTWARE_DEVICE,
                         "Vandrel Software Device",
                         "softsnd.sys",
                         VERSION_BYTES,
                         {0, 0, {ENGLISH_UNICODE}, "Linux"}}};
    standIn->captureDrivers = {{false, {}, "Primary Sound Capture Driver"},
                               {true, CAPTURE_DEVICE, "Vandrel Software Capture"}};
    standIn->caps = {DS_CAPS_EMULATED, 100, 200000, 0, 0, 0};
}

// Logs before the walk, so the enumeration's line comes ahead of anything the callback causes to
// be logged. A failure from Begin means the callback is not called at all. A callback that stops
// the walk early still yields DS_OK.
uint32_t Enumerate(const std::vector<DsDriver>& drivers, DsEnumCallback callback, void* context, const char* name) {
    uint32_t result = IDs::Begin(name);
    IDs::Log(name, "", result);
    if (result != DS_OK) return result;
    // A copy: the callback may not change the list under the walk.
    const std::vector<DsDriver> list = drivers;
    // A driver without a GUID is reported with a null pointer. The pointers handed out belong to
    // the local copy and die when this function returns, so a callback must copy what it wants to
    // keep.
    for (const DsDriver& driver : list)
        if (!callback(driver.hasGuid ? &driver.guid : nullptr, driver.description.c_str(), driver.module.c_str(),
                      context))
            break;
    return DS_OK;
}

// A null guid picks the first driver without a GUID, or the first entry when every driver has one.
// A non-null guid must match exactly. The result points into the caller's list and is good only
// while that list is unchanged.
const DsDriver* Find(const std::vector<DsDriver>& drivers, const DsGuid* guid) {
    for (const DsDriver& driver : drivers)
        if (!guid ? !driver.hasGuid : driver.hasGuid && DsGuidEqual(driver.guid, *guid)) return &driver;
    // The default device.
    return !guid && !drivers.empty() ? &drivers[0] : nullptr;
}

// The checks run in a fixed order: a failure from the hook wins over a null device, which wins
// over an unknown GUID. The device pointer is written only on success, and each outcome that
// returns is logged with its final result.
uint32_t CreateDevice(const DsGuid* guid, DsDevice** device, const char* name) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin(name);
    if (result == DS_OK && !device) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK && !Find(DsStandInGet().drivers, guid)) result = DS_ERR_NO_INTERFACE;
    if (result == DS_OK) *device = new DsDevice;
    return IDs::Log(name, IDs::GuidText(guid), result);
}

// Differs from Create only in the name, which keys the call counter and reaches the hooks, so a
// test can fail one entry point and let the other succeed.
uint32_t Create8(const DsGuid* guid, DsDevice** device) {
    return CreateDevice(guid, device, "DirectSoundCreate8");
}

uint32_t Create(const DsGuid* guid, DsDevice** device) {
    return CreateDevice(guid, device, "DirectSoundCreate");
}

// The inner scope drops the lock once the list is copied, so the callback does not run under a
// lock held here.
uint32_t EnumeratePlayback(DsEnumCallback callback, void* context) {
    std::vector<DsDriver> drivers;
    {
        std::lock_guard lock(DsStandInLock());
        drivers = DsStandInGet().drivers;
    }
    return Enumerate(drivers, callback, context, "DirectSoundEnumerate");
}

uint32_t EnumerateCapture(DsEnumCallback callback, void* context) {
    std::vector<DsDriver> drivers;
    {
        std::lock_guard lock(DsStandInLock());
        drivers = DsStandInGet().captureDrivers;
    }
    return Enumerate(drivers, callback, context, "DirectSoundCaptureEnumerate");
}

// Keeps the order of checks of CreateDevice, but looks the GUID up among the capture drivers.
uint32_t CaptureCreate(const DsGuid* guid, DsCaptureDevice** device) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("DirectSoundCaptureCreate");
    if (result == DS_OK && !device) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK && !Find(DsStandInGet().captureDrivers, guid)) result = DS_ERR_NO_INTERFACE;
    if (result == DS_OK) *device = new DsCaptureDevice;
    return IDs::Log("DirectSoundCaptureCreate", IDs::GuidText(guid), result);
}

// The default device's GUID for its alias, any other GUID for itself when a driver has it.
uint32_t GetDeviceId(const DsGuid* alias, DsGuid* device) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("GetDeviceID");
    const std::vector<DsDriver>& drivers = DsStandInGet().drivers;
    const DsDriver* found = nullptr;
    if (result == DS_OK && (!alias || !device)) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        // The default alias takes the first driver that has a GUID, not the first driver: with the
        // default list it passes over the primary entry and yields SOFTWARE_DEVICE.
        const bool deflt = DsGuidEqual(*alias, DS_DEVID_DEFAULT_PLAYBACK);
        for (const DsDriver& driver : drivers)
            if (driver.hasGuid && (deflt || DsGuidEqual(driver.guid, *alias))) {
                found = &driver;
                break;
            }
        if (!found) result = DS_ERR_NO_DRIVER;
    }
    // A driver is searched for only after device was checked for null, so a found driver implies a
    // pointer that can be written.
    if (found) *device = found->guid;
    return IDs::Log("GetDeviceID", IDs::GuidText(alias), result);
}

// The path must equal folder plus module exactly, case included. Drivers with an empty module are
// skipped, or the bare folder path would match the primary driver. Callers hold the lock while
// they use the result.
const DsDriver* DriverOfFile(const char* path) {
    const std::string folder = DsSystemDirectory() + "/drivers/";
    for (const DsDriver& driver : DsStandInGet().drivers)
        if (!driver.module.empty() && path == folder + driver.module) return &driver;
    return nullptr;
}

} // namespace

const DsGuid DS_IID_3D_LISTENER = {0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const DsGuid DS_IID_3D_BUFFER = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const DsGuid DS_IID_PROPERTY_SET = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
const DsGuid DS_IID_BUFFER8 = {0x5E6D2B03, 0x7A1C, 0x4E0B, {0x9A, 0x41, 0x56, 0x61, 0x6E, 0x64, 0x72, 0x6C}};
const DsGuid DS_DEVID_DEFAULT_PLAYBACK = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};

bool DsGuidEqual(const DsGuid& a, const DsGuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof(a.data4)) == 0;
}

// A function-local static is built on first use, so it is ready even for callers that run during
// static initialisation. It must be recursive: DsStandInGet takes it again while its callers
// already hold it.
std::recursive_mutex& DsStandInLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The lock covers only the creation. The reference outlives it, so code that reads or changes the
// state through it takes DsStandInLock itself.
DsStandIn& DsStandInGet() {
    std::lock_guard lock(DsStandInLock());
    if (!g_standIn) {
        g_standIn = new DsStandIn;
        Defaults(g_standIn);
    }
    return *g_standIn;
}

// Restores all but the live count and the buffer list. Objects made before the reset still exist,
// and their destructors will lower the count: with three alive, a count restarted at zero would
// end three too low.
void DsStandInReset() {
    std::lock_guard lock(DsStandInLock());
    DsStandIn& standIn = DsStandInGet();
    const int live = standIn.liveObjects;
    std::vector<DsBuffer*> buffers = standIn.buffers;
    standIn = DsStandIn();
    Defaults(&standIn);
    standIn.liveObjects = live;
    standIn.buffers = buffers;
}

// Counts matching lines, not occurrences. The text may match more than one call:
// "DirectSoundCreate" also finds DirectSoundCreate8, while "DirectSoundCreate(" does not. Empty
// text matches every line.
int DsStandInCount(const std::string& text) {
    std::lock_guard lock(DsStandInLock());
    int count = 0;
    for (const std::string& line : DsStandInGet().log)
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

uint32_t IDs::Begin(const std::string& call) {
    DsStandIn& standIn = DsStandInGet();
    // Zero-based and kept per name: the first GetCaps call gets 0, the second 1, whatever other
    // calls came between.
    const int nth = standIn.calls[call]++;
    if (standIn.raise && standIn.raise(call, nth)) {
        // Logged here because the throw skips the Log call at the end of the caller.
        Log(call, "raised", DS_ERR_GENERIC);
        throw DsException{DS_ERR_GENERIC};
    }
    return standIn.fail ? standIn.fail(call, nth) : DS_OK;
}

// Returns the result unchanged so that a call can log and return in one statement. The result is
// written in hex without a prefix: 0x80004005 from GetCaps reads "GetCaps() -> 80004005".
uint32_t IDs::Log(const std::string& call, const std::string& args, uint32_t result) {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", result);
    DsStandInGet().log.push_back(call + "(" + args + ") -> " + text);
    return result;
}

// Without a test clock this is monotonic time from an arbitrary start, so only differences between
// two readings mean anything.
uint64_t IDs::NowUs() {
    DsStandIn& standIn = DsStandInGet();
    if (standIn.clock) return standIn.clock();
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string IDs::GuidText(const DsGuid* guid) {
    if (!guid) return "null";
    // The text takes 32 digits and 4 dashes, 36 characters plus the terminator.
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid->data1, guid->data2,
                  guid->data3, guid->data4[0], guid->data4[1], guid->data4[2], guid->data4[3], guid->data4[4],
                  guid->data4[5], guid->data4[6], guid->data4[7]);
    return text;
}

bool DsLibraryOpen(const char* name, DsLibrary* library) {
    std::lock_guard lock(DsStandInLock());
    DsStandIn& standIn = DsStandInGet();
    // Every name other than dsound.dll is answered by the 3D library's switch.
    const bool main = std::strcmp(name, "dsound.dll") == 0;
    const bool present = main ? standIn.libraryPresent : standIn.library3dPresent;
    IDs::Log("LoadLibrary", name, present ? DS_OK : DS_ERR_GENERIC);
    if (!present) return false;
    ++standIn.openLibraries;
    if (library) {
        *library = {};
        // For the other library the table stays cleared: its presence is all that is reported.
        if (main) {
            // A null entry plays a library that lacks the export, so callers must test it before
            // calling.
            library->create8 = standIn.exportsCreate8 ? Create8 : nullptr;
            library->create = Create;
            library->enumerate = EnumeratePlayback;
            library->captureCreate = CaptureCreate;
            library->captureCreate8 = standIn.exportsCaptureCreate8;
            library->captureEnumerate = EnumerateCapture;
            library->getDeviceId = GetDeviceId;
        }
    }
    return true;
}

// Call once for each successful DsLibraryOpen. The name is only logged, and the count drops
// whatever it is.
void DsLibraryClose(const char* name) {
    std::lock_guard lock(DsStandInLock());
    IDs::Log("FreeLibrary", name, DS_OK);
    --DsStandInGet().openLibraries;
}

bool DsSystemFileExists(const char* name) {
    std::lock_guard lock(DsStandInLock());
    return std::strcmp(name, "d3d9.dll") == 0 && DsStandInGet().d3d9Present;
}

std::string DsSystemDirectory() {
    return "/usr/lib/vandrel/system";
}

// Zero stands both for a path that belongs to no driver and for a driver without version data;
// DsFileVersionInfo returns false in the same cases and leaves its output alone.
uint32_t DsFileVersionInfoSize(const char* path) {
    std::lock_guard lock(DsStandInLock());
    const DsDriver* driver = DriverOfFile(path);
    return driver ? driver->versionBytes : 0;
}

bool DsFileVersionInfo(const char* path, DsFileVersion* version) {
    std::lock_guard lock(DsStandInLock());
    const DsDriver* driver = DriverOfFile(path);
    if (!driver || !driver->versionBytes) return false;
    *version = driver->version;
    return true;
}

// Paired with the destructor, so liveObjects shows a test whether objects were left unreleased.
DsObject::DsObject() {
    std::lock_guard lock(DsStandInLock());
    ++DsStandInGet().liveObjects;
}

DsObject::~DsObject() {
    std::lock_guard lock(DsStandInLock());
    --DsStandInGet().liveObjects;
}

void DsObject::AddRef() {
    std::lock_guard lock(DsStandInLock());
    ++m_refs;
}

// The count is copied out first because m_refs is gone after the delete. The destructor takes the
// lock again while it is held here, which the recursive mutex allows.
uint32_t DsObject::Release() {
    std::lock_guard lock(DsStandInLock());
    const uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

uint32_t DsObject::QueryInterface(const DsGuid& iid, void** out) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("QueryInterface");
    void* found = result == DS_OK ? Interface(iid) : nullptr;
    if (result == DS_OK && !found) result = DS_ERR_NO_INTERFACE;
    // Written on failure too, as null, so a caller does not keep a stale pointer.
    if (out) *out = found;
    return IDs::Log("QueryInterface", IDs::GuidText(&iid), result);
}

// The device calls share one shape: lock, Begin, parameter check, effect, Log. On failure the
// output is left untouched.
uint32_t DsDevice::GetCaps(DsCaps* caps) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("GetCaps");
    if (result == DS_OK && !caps) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) *caps = DsStandInGet().caps;
    return IDs::Log("GetCaps", "", result);
}

uint32_t DsDevice::SetCooperativeLevel(void* window, uint32_t level) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetCooperativeLevel");
    if (result == DS_OK && !window) result = DS_ERR_INVALID_PARAM;
    // The window is only checked for null. The level is logged in decimal, unlike the result.
    return IDs::Log("SetCooperativeLevel", std::to_string(level), result);
}

uint32_t DsDevice::GetSpeakerConfig(uint32_t* config) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("GetSpeakerConfig");
    if (result == DS_OK && !config) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) *config = DsStandInGet().speakerConfig;
    return IDs::Log("GetSpeakerConfig", "", result);
}

uint32_t DsDevice::SetSpeakerConfig(uint32_t config) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetSpeakerConfig");
    // Stored in the shared state, not in the device, so other devices read the new value and it
    // lasts until DsStandInReset.
    if (result == DS_OK) DsStandInGet().speakerConfig = config;
    return IDs::Log("SetSpeakerConfig", std::to_string(config), result);
}
