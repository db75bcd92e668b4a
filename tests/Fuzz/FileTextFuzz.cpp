// Text files: whatever the bytes, FileReadText gives UTF-16 text that starts with the byte-order mark, is
// readable to the size it reports and, for eight-bit and big-endian files, holds what the file held.
// Input: the file's bytes.
#include <cstdlib>

#include "Base/Rtl/File.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::u16string path = FuzzWriteFile("text.txt", data, size);
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    if (!file) abort();
    unsigned bytes = 0;
    const char16_t* text = FileReadText(file, &bytes);
    if (!text) abort();
    bool little = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    bool big = size >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    if (little || big) {
        if (bytes != size) abort();
        for (size_t i = 0; i + 1 < size; i += 2) {
            char16_t expected =
                little ? (char16_t)(data[i] | data[i + 1] << 8) : (char16_t)(data[i] << 8 | data[i + 1]);
            if (text[i / 2] != expected) abort();
        }
    } else {
        // Eight-bit text widens to the mark, at most one character a byte and a terminator.
        if (bytes != 2 * size + 2 || text[0] != 0xFEFF) abort();
        unsigned chars = 1;
        while (chars < bytes / 2 && text[chars])
            ++chars;
        if (chars > size + 1) abort();
        for (unsigned i = chars; i < bytes / 2; ++i)
            if (text[i]) abort();
    }
    FileUnlock(file, text);
    HandleClose(file);
    return 0;
}
