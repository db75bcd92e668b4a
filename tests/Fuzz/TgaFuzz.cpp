// TGA files: whatever the bytes, probe and reader stay inside the data and the image, and what they read writes
// back to a file that probes the same.
#include "ImgFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    img_fuzz::Run(data, size, ImgTgaProbe, ImgTgaRead, ImgTgaWrite);
    return 0;
}
