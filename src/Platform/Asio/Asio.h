// Stand-in for ASIO drivers and the platform services that find them: the registry keys under which drivers
// register ("software\asio" of the machine, "clsid" of the classes), the file check of a driver's server and the
// creation of a driver object by its class id. Nothing is registered unless a test does it; a scripted driver
// with real buffers and a buffer switch the test runs stands in for a sound card's. Every call is logged.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct AsioGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// Registry roots.
enum : int {
    ASIO_ROOT_MACHINE = 1, // "software\asio" lives here
    ASIO_ROOT_CLASSES = 2, // "clsid" lives here
};

// Names compare without ASCII case; paths are '\'-separated. An empty value name is the key's default value.
bool AsioRegKeyExists(int root, const char* path);
// The index-th sub-key's name (up to capacity − 1 characters); false past the last.
bool AsioRegEnumKey(int root, const char* path, uint32_t index, char* name, uint32_t capacity);
// A string value (up to capacity − 1 characters); false when missing.
bool AsioRegQueryString(int root, const char* path, const char* value, char* data, uint32_t capacity);
// The check of the file's existence.
bool AsioFileExists(const char* path);
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; false when malformed.
bool AsioGuidFromString(const char* text, AsioGuid* guid);
bool AsioGuidEqual(const AsioGuid& a, const AsioGuid& b);
void AsioComInitialize();
void AsioComUninitialize();

// Sample types of driver channels.
enum : int {
    ASIO_INT16_MSB = 0,
    ASIO_INT24_MSB = 1,
    ASIO_INT32_MSB = 2,
    ASIO_FLOAT32_MSB = 3,
    ASIO_FLOAT64_MSB = 4,
    ASIO_INT16_LSB = 16,
    ASIO_INT24_LSB = 17,
    ASIO_INT32_LSB = 18,
    ASIO_FLOAT32_LSB = 19,
    ASIO_FLOAT64_LSB = 20,
    ASIO_INT32_LSB24 = 27,
};

// Results of driver calls.
enum : int {
    ASIO_OK = 0,
    ASIO_SUCCESS = 0x3F4847A0, // of a supported future call
    ASIO_NOT_PRESENT = -1000,
    ASIO_HW_MALFUNCTION = -999,
    ASIO_INVALID_PARAMETER = -998,
    ASIO_INVALID_MODE = -997,
    ASIO_NO_CLOCK = -995,
    ASIO_NO_MEMORY = -994,
};

struct AsioBufferInfo {
    int isInput;
    int channel;
    void* buffers[2];
};

struct AsioChannelInfo {
    int channel;
    int isInput;
    int isActive;
    int group;
    int type;
    char name[32];
};

struct AsioTime {
    double samplePosition;
    double systemTime;
    uint32_t flags; // 0x3: position and time valid
};

struct AsioCallbacks {
    void (*bufferSwitch)(int index, int directProcess);
    void (*sampleRateChanged)(double rate);
    int (*message)(int selector, int value, void* message, double* opt);
    AsioTime* (*bufferSwitchTimeInfo)(AsioTime* time, int index, int directProcess);
};

// A driver object, reference counted; the stand-in's scripted driver below is the only kind.
class AsioDriver {
public:
    virtual ~AsioDriver() = default;
    virtual uint32_t Release() = 0;
    virtual bool Init(void* window) = 0;
    virtual void GetDriverName(char* name) = 0; // up to 32 characters
    virtual int GetDriverVersion() = 0;
    virtual void GetErrorMessage(char* text) = 0; // up to 124 characters
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int GetChannels(int* inputs, int* outputs) = 0;
    virtual int GetBufferSize(int* minimum, int* maximum, int* preferred, int* granularity) = 0;
    virtual int GetSampleRate(double* rate) = 0;
    virtual int GetChannelInfo(AsioChannelInfo* info) = 0;
    virtual int CreateBuffers(AsioBufferInfo* infos, int count, int size, const AsioCallbacks* callbacks) = 0;
    virtual int DisposeBuffers() = 0;
    virtual int GetSamplePosition(double* position, double* systemTime) = 0;
    virtual int OutputReady() = 0;
};

// Makes the driver registered for the class (the class id serves as interface id too); not-present otherwise.
int AsioCreateDriver(const AsioGuid& clsid, AsioDriver** driver);

// A driver whose answers and channels a test sets. Its buffers are real memory; Switch runs the buffer switch
// the way the card's thread would.
class AsioScriptedDriver : public AsioDriver {
public:
    uint32_t Release() override;
    bool Init(void* window) override;
    void GetDriverName(char* name) override;
    int GetDriverVersion() override { return 1; }
    void GetErrorMessage(char* text) override;
    int Start() override;
    int Stop() override;
    int GetChannels(int* inputs, int* outputs) override;
    int GetBufferSize(int* minimum, int* maximum, int* preferred, int* granularity) override;
    int GetSampleRate(double* rate) override;
    int GetChannelInfo(AsioChannelInfo* info) override;
    int CreateBuffers(AsioBufferInfo* infos, int count, int size, const AsioCallbacks* callbacks) override;
    int DisposeBuffers() override;
    int GetSamplePosition(double* position, double* systemTime) override;
    int OutputReady() override;

    // Runs the driver's buffer switch for half `index`, as the card's thread would.
    void Switch(int index);
    // Bytes of one sample of a type (0 for an unknown one).
    static int SampleBytes(int type);

    std::string name = "Scripted ASIO";
    bool initOk = true;
    double rate = 48000;
    int bufferSize = 256;
    bool outputReady = true;
    std::vector<int> inputTypes;
    std::vector<int> outputTypes;
    std::vector<std::vector<uint8_t>> inputs[2];  // per half, per input channel
    std::vector<std::vector<uint8_t>> outputs[2]; // per half, per output channel
    AsioCallbacks callbacks = {};
    bool started = false;
    double samplePosition = 0;
    int refs = 1;
};

struct AsioStandIn {
    struct Value {
        int root;
        std::string path;
        std::string name;
        std::string data;
    };
    std::vector<Value> registry; // keys are the paths of their values; a key without values has a "" entry
    // Makes a driver for a class id; the test keeps what it needs of it.
    std::function<AsioDriver*(const AsioGuid& clsid)> create;
    std::function<int(const std::string& call, int nth)> fail; // non-zero: the call answers it
    std::vector<std::string> log;
    std::map<std::string, int> calls;
    std::vector<AsioScriptedDriver*> scripted; // live scripted drivers, oldest first
    int liveDrivers = 0;
    int comInits = 0;
};

AsioStandIn& AsioStandInGet();
std::recursive_mutex& AsioStandInLock();
void AsioStandInReset();
// Test helpers: a key with a string value (an empty name sets the default value).
void AsioStandInSetValue(int root, const std::string& path, const std::string& name, const std::string& data);
// Registers a driver: "software\asio\<key>" with its "clsid" and "description", and the class's
// "clsid\<clsid>\InprocServer32" naming `server`.
void AsioStandInRegisterDriver(const std::string& key, const std::string& clsid, const std::string& description,
                               const std::string& server);
