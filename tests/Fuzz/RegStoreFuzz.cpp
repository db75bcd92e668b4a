// The registry's store file: whatever it holds, reading keys and values stays inside the file, a damaged store
// reads as empty, and a change writes a store that reads back with the values it had.
// Input: the machine scope's "Registry.dat".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzFile.h"
#include "Platform/Registry/Reg.h"

namespace {

struct Value {
    unsigned error;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

Value Read(const char16_t* key, const char16_t* name) {
    Value value;
    uint32_t bytes = 0;
    value.error = RegValueRead(REG_SCOPE_MACHINE, key, name, &value.type, nullptr, &bytes);
    if (value.error) return value;
    value.bytes.resize(bytes + 1);
    uint32_t room = bytes + 1;
    if (RegValueRead(REG_SCOPE_MACHINE, key, name, &value.type, value.bytes.data(), &room) || room != bytes) abort();
    value.bytes.resize(bytes);
    return value;
}

bool Same(const Value& a, const Value& b) {
    return a.error == b.error && a.type == b.type && a.bytes == b.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_set = (RegSetMachineFolderForTest(FuzzFolder().PathW()), true);
    if (!s_set || size > (1u << 16)) return 0;
    FuzzWriteFile("Registry.dat", data, size);
    RegKeyOpen(REG_SCOPE_MACHINE, u"A", false);
    Value before = Read(u"A", u"v");
    Value root = Read(u"", u"v");
    if (RegKeyCreate(REG_SCOPE_MACHINE, u"A\\B\\C")) abort();
    if (RegKeyOpen(REG_SCOPE_MACHINE, u"A\\B", false)) abort();
    if (!Same(Read(u"A", u"v"), before) || !Same(Read(u"", u"v"), root)) abort();
    static const uint8_t kBytes[] = {1, 2, 3};
    if (RegValueWrite(REG_SCOPE_MACHINE, u"A\\B", u"w", REG_TYPE_BINARY, kBytes, sizeof kBytes)) abort();
    Value written = Read(u"A\\B", u"w");
    if (written.error || written.bytes != std::vector<uint8_t>(kBytes, kBytes + 3)) abort();
    if (RegKeyDelete(REG_SCOPE_MACHINE, u"A\\B") != ENOTEMPTY) abort();
    return 0;
}
