// The stand-in's registry view, driver creation and scripted driver.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "Platform/Asio/Asio.h"

namespace {

AsioStandIn* g_standIn = nullptr;

// Counts the call under its name and asks the test's fail hook for a verdict. nth starts at 0, so
// a hook that answers non-zero for nth 1 fails the second call of that name. Callers already hold
// the lock, which also covers the hook while it runs.
int Begin(const std::string& call) {
    AsioStandIn& standIn = AsioStandInGet();
    const int nth = standIn.calls[call]++;
    return standIn.fail ? standIn.fail(call, nth) : 0;
}

void Log(const std::string& line) {
    AsioStandInGet().log.push_back(line);
}

// The sizes are compared first because strncasecmp alone would take a name for equal to a longer
// one that starts with it.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Cuts the text to fit and always ends it with a zero: "In 12" into a capacity of 4 becomes "In ".
// A null buffer or zero capacity writes nothing, which also keeps capacity - 1 from wrapping
// around.
void CopyOut(const std::string& text, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return;
    const size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
}

} // namespace

// The mutex has to be recursive: the functions here take it and then call AsioStandInGet, which
// takes it again on the same thread.
std::recursive_mutex& AsioStandInLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Creates the state on first use and never deletes it, so the reference stays valid. The lock ends
// with this call, so a caller that goes on to use the fields must hold AsioStandInLock itself.
AsioStandIn& AsioStandInGet() {
    std::lock_guard lock(AsioStandInLock());
    if (!g_standIn) g_standIn = new AsioStandIn;
    return *g_standIn;
}

// Drivers still held by someone outlive a reset. Their count and list are carried over because a
// later Release lowers the one and erases itself from the other; registry, hooks, log and call
// counts start afresh.
void AsioStandInReset() {
    std::lock_guard lock(AsioStandInLock());
    const int live = AsioStandInGet().liveDrivers;
    std::vector<AsioScriptedDriver*> scripted = g_standIn->scripted;
    *g_standIn = AsioStandIn();
    g_standIn->liveDrivers = live;
    g_standIn->scripted = scripted;
}

// Appends without looking for an older entry of the same name. AsioRegQueryString lets the last
// match win, so setting a value again overrides it.
void AsioStandInSetValue(int root, const std::string& path, const std::string& name, const std::string& data) {
    std::lock_guard lock(AsioStandInLock());
    AsioStandInGet().registry.push_back({root, path, name, data});
}

void AsioStandInRegisterDriver(const std::string& key, const std::string& clsid, const std::string& description,
                               const std::string& server) {
    AsioStandInSetValue(ASIO_ROOT_MACHINE, "software\\asio\\" + key, "clsid", clsid);
    // An empty description adds no value at all, so a query for it reports it missing instead of
    // returning an empty string.
    if (!description.empty())
        AsioStandInSetValue(ASIO_ROOT_MACHINE, "software\\asio\\" + key, "description", description);
    AsioStandInSetValue(ASIO_ROOT_CLASSES, "clsid\\" + clsid + "\\InprocServer32", "", server);
}

bool AsioRegKeyExists(int root, const char* path) {
    std::lock_guard lock(AsioStandInLock());
    const std::string key = path;
    bool found = Begin("RegOpenKey") == 0;
    if (found) {
        found = false;
        for (const AsioStandIn::Value& value : AsioStandInGet().registry) {
            // Keys have no entries of their own; they exist through the values stored at or below
            // them. The separator test keeps siblings apart: for the key "software\asio", the path
            // "software\asio\Foo" has '\' at position 13 and matches, while "software\asio2" has
            // '2' there and does not.
            if (value.root != root) continue;
            // The key itself or one of its descendants.
            if (SameName(value.path, key) || (value.path.size() > key.size() && value.path[key.size()] == '\\' &&
                                              SameName(value.path.substr(0, key.size()), key)))
                found = true;
        }
    }
    // A refusal by the fail hook is logged and answered just like a missing key; the hook's own
    // number is not kept.
    Log("RegOpenKey(" + key + ") -> " + (found ? "0" : "2"));
    return found;
}

// Rebuilds the list of direct children on each call and picks one by index. Children stand in
// order of first appearance, so values added between two calls do not move the earlier ones.
bool AsioRegEnumKey(int root, const char* path, uint32_t index, char* name, uint32_t capacity) {
    std::lock_guard lock(AsioStandInLock());
    const std::string parent = std::string(path) + "\\";
    std::vector<std::string> children;
    for (const AsioStandIn::Value& value : AsioStandInGet().registry) {
        if (value.root != root || value.path.size() <= parent.size() ||
            !SameName(value.path.substr(0, parent.size()), parent))
            continue;
        std::string child = value.path.substr(parent.size());
        // Keeps only the next path level: below "software\asio\", the path "software\asio\Foo\Bar"
        // gives "Foo". Without a further separator, find returns npos and the whole rest is kept.
        child = child.substr(0, child.find('\\'));
        bool known = false;
        for (const std::string& seen : children)
            known = known || SameName(seen, child);
        // A driver usually has several values under one key, and each would otherwise list that
        // key again.
        if (!known) children.push_back(child);
    }
    const bool found = Begin("RegEnumKey") == 0 && index < children.size();
    if (found) CopyOut(children[index], name, capacity);
    Log("RegEnumKey(" + std::string(path) + "," + std::to_string(index) + ") -> " + (found ? "0" : "259"));
    return found;
}

// Finds a value by its exact key path and name; a null name means the default value. When nothing
// matches, data is left untouched.
bool AsioRegQueryString(int root, const char* path, const char* name, char* data, uint32_t capacity) {
    std::lock_guard lock(AsioStandInLock());
    const std::string valueName = name ? name : "";
    bool found = false;
    if (Begin("RegQueryValue") == 0) {
        for (const AsioStandIn::Value& value : AsioStandInGet().registry) {
            // The loop does not stop at a match, so a later entry overwrites the copy of an
            // earlier one.
            if (value.root != root || !SameName(value.path, path) || !SameName(value.name, valueName)) continue;
            CopyOut(value.data, data, capacity);
            found = true;
        }
    }
    Log("RegQueryValue(" + std::string(path) + "," + valueName + ") -> " + (found ? "0" : "2"));
    return found;
}

bool AsioFileExists(const char* path) {
    std::lock_guard lock(AsioStandInLock());
    // This looks at the real file system, so a test must register a server path that exists on
    // disk.
    const bool found = Begin("OpenFile") == 0 && access(path, F_OK) == 0;
    Log("OpenFile(" + std::string(path) + ") -> " + (found ? "0" : "2"));
    return found;
}

// The 38 characters are 32 hex digits, 4 hyphens and 2 braces.
// "{00000001-0002-0003-0405-060708090A0B}" gives data1 1, data2 2, data3 3 and data4 the bytes 4
// to 11. On failure guid is not written.
bool AsioGuidFromString(const char* text, AsioGuid* guid) {
    unsigned values[11] = {};
    if (std::strlen(text) != 38 ||
        std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &values[0], &values[1], &values[2], &values[3],
                    &values[4], &values[5], &values[6], &values[7], &values[8], &values[9], &values[10]) != 11)
        return false;
    guid->data1 = values[0];
    guid->data2 = (uint16_t)values[1];
    guid->data3 = (uint16_t)values[2];
    for (int i = 0; i < 8; ++i)
        guid->data4[i] = (uint8_t)values[3 + i];
    return true;
}

bool AsioGuidEqual(const AsioGuid& a, const AsioGuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof(a.data4)) == 0;
}

// Initializing and uninitializing move one counter up and down, so a test can check that it
// returns to zero.
void AsioComInitialize() {
    std::lock_guard lock(AsioStandInLock());
    ++AsioStandInGet().comInits;
    Log("CoInitialize");
}

void AsioComUninitialize() {
    std::lock_guard lock(AsioStandInLock());
    --AsioStandInGet().comInits;
    Log("CoUninitialize");
}

// On success the caller owns the reference the driver was created with and gives it up through
// Release. A refusal by the fail hook is returned as it is and skips the create hook; no create
// hook, or a null from it, gives ASIO_NOT_PRESENT.
int AsioCreateDriver(const AsioGuid& clsid, AsioDriver** driver) {
    std::lock_guard lock(AsioStandInLock());
    AsioStandIn& standIn = AsioStandInGet();
    *driver = nullptr;
    int result = Begin("CoCreateInstance");
    if (result == 0) {
        *driver = standIn.create ? standIn.create(clsid) : nullptr;
        if (!*driver) result = ASIO_NOT_PRESENT;
    }
    if (*driver) {
        ++standIn.liveDrivers;
        if (AsioScriptedDriver* scripted = dynamic_cast<AsioScriptedDriver*>(*driver))
            standIn.scripted.push_back(scripted);
    }
    Log("CoCreateInstance -> " + std::to_string(result));
    return result;
}

int AsioScriptedDriver::SampleBytes(int type) {
    switch (type) {
    case ASIO_INT16_MSB:
    case ASIO_INT16_LSB: return 2;
    case ASIO_INT24_MSB:
    case ASIO_INT24_LSB: return 3;
    case ASIO_FLOAT64_MSB:
    case ASIO_FLOAT64_LSB: return 8;
    default:
        // The 4-byte types, among them 8 to 11 and 24 to 26, which have no name in the header.
        // Other values give 0, which makes CreateBuffers set up an empty buffer.
        return type == 2 || type == 3 || (type >= 8 && type <= 11) || (type >= 18 && type <= 19) ||
                       (type >= 24 && type <= 27)
                   ? 4
                   : 0;
    }
}

uint32_t AsioScriptedDriver::Release() {
    std::lock_guard lock(AsioStandInLock());
    // The count is copied to a local because refs is gone after the delete. The lock guard may
    // still unlock afterwards, since the mutex does not belong to the driver.
    const uint32_t left = (uint32_t)--refs;
    if (left == 0) {
        AsioStandIn& standIn = AsioStandInGet();
        --standIn.liveDrivers;
        std::erase(standIn.scripted, this);
        Log("Release");
        delete this;
    }
    return left;
}

bool AsioScriptedDriver::Init(void*) {
    std::lock_guard lock(AsioStandInLock());
    // With initOk false the fail hook is not asked and the "init" count does not move.
    const bool ok = initOk && Begin("init") == 0;
    Log(std::string("init -> ") + (ok ? "1" : "0"));
    return ok;
}

void AsioScriptedDriver::GetDriverName(char* out) {
    // Writes at most 31 characters and the ending zero.
    CopyOut(name, out, 32);
}

void AsioScriptedDriver::GetErrorMessage(char* text) {
    CopyOut("The scripted driver refused", text, 124);
}

int AsioScriptedDriver::Start() {
    std::lock_guard lock(AsioStandInLock());
    const int result = Begin("start");
    // Only a successful call changes the flag; a refused start or stop leaves the driver as it
    // was.
    if (result == 0) started = true;
    Log("start -> " + std::to_string(result));
    return result;
}

int AsioScriptedDriver::Stop() {
    std::lock_guard lock(AsioStandInLock());
    const int result = Begin("stop");
    if (result == 0) started = false;
    Log("stop -> " + std::to_string(result));
    return result;
}

int AsioScriptedDriver::GetChannels(int* in, int* out) {
    std::lock_guard lock(AsioStandInLock());
    const int result = Begin("getChannels");
    if (result == 0) {
        *in = (int)inputTypes.size();
        *out = (int)outputTypes.size();
    }
    return result;
}

// Offers a single size by giving the same number as minimum, maximum and preferred.
int AsioScriptedDriver::GetBufferSize(int* minimum, int* maximum, int* preferred, int* granularity) {
    std::lock_guard lock(AsioStandInLock());
    const int result = Begin("getBufferSize");
    if (result == 0) {
        *minimum = *maximum = *preferred = bufferSize;
        *granularity = 0;
    }
    return result;
}

int AsioScriptedDriver::GetSampleRate(double* out) {
    std::lock_guard lock(AsioStandInLock());
    const int result = Begin("getSampleRate");
    if (result == 0) *out = rate;
    return result;
}

// The caller fills in channel and isInput; the rest is the answer. Names count from one, so input
// channel 0 is "In 1".
int AsioScriptedDriver::GetChannelInfo(AsioChannelInfo* info) {
    std::lock_guard lock(AsioStandInLock());
    const std::vector<int>& types = info->isInput ? inputTypes : outputTypes;
    int result = Begin("getChannelInfo");
    if (result == 0 && (info->channel < 0 || info->channel >= (int)types.size())) result = ASIO_INVALID_PARAMETER;
    if (result == 0) {
        info->type = types[(size_t)info->channel];
        info->isActive = 1;
        info->group = 0;
        CopyOut((info->isInput ? "In " : "Out ") + std::to_string(info->channel + 1), info->name, 32);
    }
    return result;
}

int AsioScriptedDriver::CreateBuffers(AsioBufferInfo* infos, int count, int size, const AsioCallbacks* given) {
    std::lock_guard lock(AsioStandInLock());
    int result = Begin("createBuffers");
    if (result == 0 && (!given || size <= 0)) result = ASIO_INVALID_PARAMETER;
    if (result == 0) {
        // The callbacks are copied, so the caller's struct need not outlive the call.
        callbacks = *given;
        for (int half = 0; half < 2; ++half) {
            // Every channel first gets an empty buffer, and only those listed in infos get memory.
            // The outer vectors reach full size here, before pointers are handed out, so filling
            // one channel does not move another's memory.
            inputs[half].assign(inputTypes.size(), {});
            outputs[half].assign(outputTypes.size(), {});
        }
        for (int i = 0; i < count && result == 0; ++i) {
            AsioBufferInfo& info = infos[i];
            const std::vector<int>& types = info.isInput ? inputTypes : outputTypes;
            if (info.channel < 0 || info.channel >= (int)types.size()) {
                result = ASIO_INVALID_PARAMETER;
                break;
            }
            for (int half = 0; half < 2; ++half) {
                // Picks the direction, then the half, then the channel. For 256 samples of
                // ASIO_INT24_LSB each half gets 768 bytes.
                std::vector<uint8_t>& memory = (info.isInput ? inputs : outputs)[half][(size_t)info.channel];
                // Untouched bytes show as 0xEE.
                memory.assign((size_t)size * (size_t)SampleBytes(types[(size_t)info.channel]), 0xEE);
                info.buffers[half] = memory.data();
            }
        }
    }
    Log("createBuffers(" + std::to_string(count) + "," + std::to_string(size) + ") -> " + std::to_string(result));
    return result;
}

// Frees the sample memory, so the pointers CreateBuffers put into the infos must not be used
// afterwards.
int AsioScriptedDriver::DisposeBuffers() {
    std::lock_guard lock(AsioStandInLock());
    for (int half = 0; half < 2; ++half) {
        inputs[half].clear();
        outputs[half].clear();
    }
    Log("disposeBuffers");
    return 0;
}

int AsioScriptedDriver::GetSamplePosition(double* position, double* systemTime) {
    *position = samplePosition;
    *systemTime = 0;
    return 0;
}

int AsioScriptedDriver::OutputReady() {
    std::lock_guard lock(AsioStandInLock());
    Log("outputReady");
    // The outputReady flag alone decides this answer; the fail hook is not asked.
    return outputReady ? 0 : ASIO_NOT_PRESENT;
}

void AsioScriptedDriver::Switch(int index) {
    if (callbacks.bufferSwitch) callbacks.bufferSwitch(index, 0);
    samplePosition += bufferSize;
}
