// Stand-in for DirectSound, its 3-D interfaces, property sets and capture: recording devices with no audible
// output. Buffers hold real memory; play and capture cursors advance on a clock a test can replace. By default
// the library is present with the version-8 entry points, one software device with a GUID is listed after the
// GUID-less primary driver, no hardware buffers are offered and every property-set probe is refused. Every call
// is appended to a log with its arguments and result; a test hook may make any call answer an error or raise the
// platform's exception.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct DsGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

bool DsGuidEqual(const DsGuid& a, const DsGuid& b);

// Results: 0 success, failures have the top bit set.
enum : uint32_t {
    DS_OK = 0,
    DS_ERR_GENERIC = 0x80004005,
    DS_ERR_NO_INTERFACE = 0x80004002,
    DS_ERR_INVALID_PARAM = 0x80070057,
    DS_ERR_OUT_OF_MEMORY = 0x8007000E,
    DS_ERR_UNSUPPORTED = 0x80004001,
    DS_ERR_NO_DRIVER = 0x88780078,   // the driver is gone
    DS_ERR_BUFFER_LOST = 0x88780096, // the buffer's memory must be restored first
};

// What a call raises where the platform would fault; callers catch it where they guard the call.
struct DsException {
    uint32_t code;
};

inline bool DsFailed(uint32_t result) {
    return (result & 0x80000000u) != 0;
}

// Caps flags.
enum : uint32_t {
    DS_CAPS_EMULATED = 0x20,
};

struct DsCaps {
    uint32_t flags;
    uint32_t minSecondaryRate;
    uint32_t maxSecondaryRate;
    uint32_t maxHw3dAllBuffers;
    uint32_t freeHwMixingStreamingBuffers;
    uint32_t freeHw3dStreamingBuffers;
};

// Buffer description flags.
enum : uint32_t {
    DS_BUFFER_PRIMARY = 0x1,
    DS_BUFFER_HARDWARE = 0x4,
    DS_BUFFER_SOFTWARE = 0x8,
    DS_BUFFER_3D = 0x10,
    DS_BUFFER_VOLUME = 0x80,
    DS_BUFFER_PAN = 0x40,
    DS_BUFFER_FREQUENCY = 0x20,
    DS_BUFFER_GLOBAL_FOCUS = 0x8000,
    DS_BUFFER_POSITION2 = 0x10000,
    DS_BUFFER_MUTE_3D_AT_MAX = 0x20000,
    DS_BUFFER_DEFER = 0x40000,
};

struct DsBufferCaps {
    uint32_t size; // 20
    uint32_t flags;
    uint32_t bytes;
    uint32_t unlockTransferRate;
    uint32_t playCpuOverhead;
};

// Play flags and status bits.
enum : uint32_t {
    DS_PLAY_LOOPING = 0x1,
    DS_STATUS_PLAYING = 0x1,
    DS_STATUS_LOOPING = 0x4,
};

// 3-D application: at once or at the listener's commit.
enum : uint32_t {
    DS_3D_IMMEDIATE = 0,
    DS_3D_DEFERRED = 1,
};

// A wave format; tag 0xFFFE adds the extensible fields.
struct DsWaveFormat {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bits;
    uint16_t extraSize;
    uint16_t validBits;
    uint32_t channelMask;
    DsGuid subFormat;
};

struct DsBufferDesc {
    uint32_t size; // 36, or 20 for the version-3 layout
    uint32_t flags;
    uint32_t bytes;
    const DsWaveFormat* format;
    DsGuid algorithm;
};

struct DsVector {
    float x, y, z;
};

struct Ds3dBufferParams {
    DsVector position;
    DsVector velocity;
    uint32_t insideConeAngle;
    uint32_t outsideConeAngle;
    DsVector coneOrientation;
    int32_t coneOutsideVolume;
    float minDistance;
    float maxDistance;
    uint32_t mode; // 0 normal, 1 head-relative
};

struct Ds3dListenerParams {
    DsVector position;
    DsVector velocity;
    DsVector forward;
    DsVector up;
    float distanceFactor;
    float rolloffFactor;
    float dopplerFactor;
};

struct DsCaptureBufferDesc {
    uint32_t size; // 28
    uint32_t flags;
    uint32_t bytes;
    const DsWaveFormat* format;
};

// Interface GUIDs the callers query.
extern const DsGuid DS_IID_3D_LISTENER;
extern const DsGuid DS_IID_3D_BUFFER;
extern const DsGuid DS_IID_PROPERTY_SET;
extern const DsGuid DS_IID_BUFFER8;
// GetDeviceID's alias of the default output device.
extern const DsGuid DS_DEVID_DEFAULT_PLAYBACK;

// Reference-counted like the platform's objects: Release drops one reference and frees at zero.
class DsObject {
public:
    virtual ~DsObject();
    void AddRef();
    uint32_t Release();
    // The interface of the same object, typed as asked, with a reference of its own.
    uint32_t QueryInterface(const DsGuid& iid, void** out);

protected:
    DsObject();
    // The interface with a reference taken (on this object, or a new object's own), or null.
    virtual void* Interface(const DsGuid&) { return nullptr; }

private:
    uint32_t m_refs = 1;
};

class DsPropertySet : public DsObject {
public:
    // Support bits: 0x1 get, 0x2 set.
    uint32_t QuerySupport(const DsGuid& set, uint32_t id, uint32_t* support);
    uint32_t Get(const DsGuid& set, uint32_t id, void* data, uint32_t bytes, uint32_t* returned);
    uint32_t Set(const DsGuid& set, uint32_t id, const void* data, uint32_t bytes);
};

class Ds3dListener : public DsObject {
public:
    uint32_t SetAllParameters(const Ds3dListenerParams* params, uint32_t apply);
    uint32_t SetDistanceFactor(float factor, uint32_t apply);
    uint32_t SetRolloffFactor(float factor, uint32_t apply);
    uint32_t SetPosition(float x, float y, float z, uint32_t apply);
    uint32_t SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                            uint32_t apply);
    uint32_t CommitDeferredSettings();

    Ds3dListenerParams params = {};
};

class Ds3dBuffer : public DsObject {
public:
    uint32_t GetAllParameters(Ds3dBufferParams* params);
    uint32_t SetAllParameters(const Ds3dBufferParams* params, uint32_t apply);
    uint32_t SetMinDistance(float distance, uint32_t apply);
    uint32_t SetMaxDistance(float distance, uint32_t apply);
    uint32_t SetMode(uint32_t mode, uint32_t apply);
    uint32_t SetPosition(float x, float y, float z, uint32_t apply);

    Ds3dBufferParams params = {};

protected:
    void* Interface(const DsGuid& iid) override;
};

struct DsBufferMemory;

class DsBuffer : public Ds3dBuffer {
public:
    ~DsBuffer() override;
    uint32_t GetCurrentPosition(uint32_t* play, uint32_t* write);
    uint32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                  uint32_t* secondBytes, uint32_t flags);
    uint32_t Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);
    uint32_t Play(uint32_t reserved1, uint32_t priority, uint32_t flags);
    uint32_t Stop();
    uint32_t SetCurrentPosition(uint32_t bytes);
    uint32_t GetStatus(uint32_t* status);
    uint32_t SetVolume(int32_t millibels);
    uint32_t SetFrequency(uint32_t hz);
    uint32_t SetPan(int32_t pan);
    uint32_t SetFormat(const DsWaveFormat* format);
    uint32_t AcquireResources(uint32_t flags);
    uint32_t GetCaps(DsBufferCaps* caps);
    // The wave format's first `bytes` bytes (18 for a plain format).
    uint32_t GetFormat(DsWaveFormat* format, uint32_t bytes, uint32_t* written);
    // Gives a lost buffer its memory back; Lock answers DS_ERR_BUFFER_LOST until then.
    uint32_t Restore();

    // What the buffer holds and how it was made; read by tests.
    DsBufferMemory* memory = nullptr; // shared with duplicates
    DsBufferDesc desc = {};
    DsWaveFormat format = {};
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;
    bool playing = false;
    uint32_t playFlags = 0;
    uint64_t startUs = 0;      // clock when play began
    uint32_t startOffset = 0;  // play cursor then
    bool stillPlaying = false; // a test's answer to GetStatus: report playing although stopped
    bool lost = false;         // set by a test: the memory was taken away
    const std::vector<uint8_t>& Bytes() const;
    // Play cursor in bytes on the clock; a buffer that does not loop stops at its end.
    uint32_t PlayCursor();

protected:
    void* Interface(const DsGuid& iid) override;
};

class DsDevice : public DsObject {
public:
    uint32_t GetCaps(DsCaps* caps);
    uint32_t SetCooperativeLevel(void* window, uint32_t level);
    uint32_t CreateSoundBuffer(const DsBufferDesc* desc, DsBuffer** buffer);
    uint32_t DuplicateSoundBuffer(DsBuffer* original, DsBuffer** duplicate);
    uint32_t GetSpeakerConfig(uint32_t* config);
    uint32_t SetSpeakerConfig(uint32_t config);
};

class DsCaptureBuffer : public DsObject {
public:
    uint32_t Start(uint32_t flags);
    uint32_t Stop();
    uint32_t GetCurrentPosition(uint32_t* capture, uint32_t* read);
    uint32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                  uint32_t* secondBytes, uint32_t flags);
    uint32_t Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);

    std::vector<uint8_t> ring;
    DsWaveFormat format = {};
    bool running = false;
    bool looping = false;
    uint64_t startUs = 0;
    uint64_t filled = 0; // bytes the source has written since the start

    // Brings the ring up to the clock from the source.
    void Fill();
};

class DsCaptureDevice : public DsObject {
public:
    uint32_t CreateCaptureBuffer(const DsCaptureBufferDesc* desc, DsCaptureBuffer** buffer);
};

// An enumeration callback: guid null for the primary driver; false stops the enumeration.
typedef bool (*DsEnumCallback)(const DsGuid* guid, const char* description, const char* module, void* context);

// The library's entry points; an absent one is null.
struct DsLibrary {
    uint32_t (*create8)(const DsGuid* guid, DsDevice** device);
    uint32_t (*create)(const DsGuid* guid, DsDevice** device);
    uint32_t (*enumerate)(DsEnumCallback callback, void* context);
    uint32_t (*captureCreate)(const DsGuid* guid, DsCaptureDevice** device);
    bool captureCreate8; // the version-8 capture entry point is exported
    uint32_t (*captureEnumerate)(DsEnumCallback callback, void* context);
    // The device a GUID or an alias (DS_DEVID_DEFAULT_PLAYBACK) names.
    uint32_t (*getDeviceId)(const DsGuid* alias, DsGuid* device);
};

// Opens "dsound.dll" (or "dsound3d.dll"): false when it is not there. Each open is paired with a close.
bool DsLibraryOpen(const char* name, DsLibrary* library);
void DsLibraryClose(const char* name);
// Whether the system folder holds the named file ("d3d9.dll").
bool DsSystemFileExists(const char* name);

// A driver file's version resource: its fixed file version, its translations (language << 16 | code page) and the
// company name of the U.S. English, Unicode string table.
struct DsFileVersion {
    uint32_t versionMs;
    uint32_t versionLs;
    std::vector<uint32_t> translations;
    std::string company;
};

// The system folder; driver files lie in its "drivers" folder.
std::string DsSystemDirectory();
// Bytes of the file's version resource, 0 when it has none; then the resource itself.
uint32_t DsFileVersionInfoSize(const char* path);
bool DsFileVersionInfo(const char* path, DsFileVersion* version);

// A driver the stand-in lists.
struct DsDriver {
    bool hasGuid;
    DsGuid guid;
    std::string description;
    std::string module = {}; // its file in the system's drivers folder; "" for none
    uint32_t versionBytes = 0;
    DsFileVersion version = {};
};

// A property write, as the property set received it.
struct DsPropertyWrite {
    DsGuid set;
    uint32_t id;
    std::vector<uint8_t> data;
};

// The stand-in's settings, what it was asked and what it holds, for tests. DsStandInReset restores the defaults.
struct DsStandIn {
    bool libraryPresent = true;
    bool library3dPresent = true;
    bool exportsCreate8 = true;
    bool exportsCaptureCreate8 = true;
    bool d3d9Present = true;
    std::vector<DsDriver> drivers;
    std::vector<DsDriver> captureDrivers;
    DsCaps caps = {};
    uint32_t speakerConfig = 4; // stereo
    bool accepts36 = true;      // 36-byte buffer descriptors; else only the 20-byte layout
    // Hardware buffers of each kind (2-D, 3-D) are limited by caps.freeHwMixingStreamingBuffers and
    // caps.freeHw3dStreamingBuffers, less those alive.
    // Answers a property-set request (false: refused); null refuses all.
    std::function<bool(const DsGuid& set, uint32_t id, bool write)> properties;
    // Microseconds; null uses the monotonic clock.
    std::function<uint64_t()> clock;
    // Called before each call with its name and the call's number among calls of that name (0 first); a result
    // other than 0 is answered instead of doing the call.
    std::function<uint32_t(const std::string& call, int nth)> fail;
    // Asked before `fail`: true raises DsException from the call.
    std::function<bool(const std::string& call, int nth)> raise;
    // Fills captured bytes: `bytes` bytes at `at` of the capture stream.
    std::function<void(uint8_t* to, uint32_t bytes, uint64_t at)> captureSource;

    std::vector<std::string> log;
    std::map<std::string, int> calls; // per call name
    std::vector<DsPropertyWrite> writes;
    std::vector<DsBuffer*> buffers; // live secondary and primary buffers, oldest first
    int liveObjects = 0;
    int openLibraries = 0;
};

// The stand-in's state, under its lock for tests that read it while a mixer thread runs.
DsStandIn& DsStandInGet();
std::recursive_mutex& DsStandInLock();
void DsStandInReset();
// Log lines containing `text`.
int DsStandInCount(const std::string& text);
