// Input-method candidate lists: whatever list an input method hands over, the layer reads only inside it and
// queues a candidate record that holds what its words say. Input: u8 keyboard layout choice, then the list.
#include <cstdint>
#include <vector>

#include "ImeFuzz.h"

namespace {

std::vector<uint8_t> s_list;

uint32_t ServeList(HIMC, uint32_t, void* list, uint32_t bytes) {
    if (!list) return (uint32_t)s_list.size();
    if (bytes < s_list.size()) return 0;
    MemCopy(list, s_list.data(), s_list.size());
    return (uint32_t)s_list.size();
}

// Japanese, Korean, simplified Chinese paging by length, and traditional Chinese.
const uint32_t kLayouts[] = {0xE0010411, 0xE0010412, 0xE0040804, 0xE0080404};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    ImeFuzzStart(kLayouts[data[0] % 4], "fuzz.ime", 0, 0);
    s_list.assign(data + 1, data + size);
    IIme::Get()->imm.getCandidateList = ServeList;
    ImeFuzzPost(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    ImeFuzzPost(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1);
    ImeFuzzDrain();
    ImeFuzzStop();
    return 0;
}
