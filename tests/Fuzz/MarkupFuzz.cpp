// Mark-up text comes from players and the server: whatever the text, the layout only reports what is wrong (each
// report within the log's line), never asserts, and hands its callbacks runs inside the text.
// Input: u8 image count, u8 column width, then the text: each byte one character, except 0xFF, which takes the
// next two bytes as one UTF-16 unit (so tags are cheap to find and any unit is reachable).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlTextMl.h"

namespace {

struct Column {
    const char16_t* begin;
    const char16_t* end;
};

unsigned Snippet(void* context, const CtlTextMlSnippet& s) {
    const Column& text = *(const Column*)context;
    if (s.text < text.begin || s.text + s.count > text.end) abort();
    float width = s.area.x1 - s.area.x0;
    unsigned used = 0;
    *s.bounds = {s.area.x0, s.area.y1 + s.pen[1] - 10, s.area.x0 + s.pen[0], s.area.y1 + s.pen[1]};
    while (used < s.count) {
        if (s.pen[0] + 7 > width) {
            if (s.area.y1 + s.pen[1] - 22 < s.area.y0) break;
            s.pen[0] = 0;
            s.pen[1] -= 12;
        }
        s.pen[0] += 7;
        ++used;
    }
    s.bounds->y0 = s.area.y1 + s.pen[1] - 10;
    return used;
}

// An image's sizes are checked; a list bullet (no index, no file) comes in the size its tag gives, 0 included.
void Image(void*, const CtlTextMlImage& image) {
    if (image.index < 0 && !image.fileId) return;
    if (!(image.size.x > 0) || !(image.size.y > 0)) abort();
}

void CheckReports(LogQueue* queue) {
    unsigned type;
    while (const char16_t* text = LogQueueGet(queue, &type)) {
        unsigned length = 0;
        while (text[length])
            ++length;
        if (type != LOG_TYPE_ERROR || length > 1023) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 21)) return 0;
    unsigned imageCount = data[0] % 4;
    float width = 20 + data[1] * 4;
    std::vector<char16_t> text;
    for (size_t i = 2; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            text.push_back((char16_t)(data[i + 1] | data[i + 2] << 8));
            i += 2;
        } else {
            text.push_back(data[i]);
        }
    }
    text.push_back(0);
    LogQueue* queue = LogQueueCreate(0);
    CtlTextMlState base = CtlTextMlBaseState();
    Column column = {text.data(), text.data() + text.size() - 1};
    MathRect bounds = {0, 0, 0, 0};
    CtlTextMlMarkup({&base, 10, {0, 0, width, 4000}, &bounds, text.data(), imageCount, Image, Snippet, &column});
    CheckReports(queue);
    LogQueueDestroy(queue);
    return 0;
}
