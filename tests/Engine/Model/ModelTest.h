// What the model tests share: records read straight from fixture chunks, and a clean file cache.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Model/ModelFileLocal.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "Support/LogCapture.h"

// Destroys every model-file record, so each test starts from an empty cache.
inline void ModelFileTestReset() {
    while (ModelFileData* record = IModelFile::s_file.unused.Head())
        ModelFileDataDestroy(record);
    while (ModelFileData* record = IModelFile::s_file.cache.Head())
        ModelFileDataDestroy(record);
}

// The lines logged as "type:text" that contain a part.
inline std::vector<std::u16string> LinesWith(const std::vector<std::u16string>& lines, const char16_t* part) {
    std::vector<std::u16string> found;
    for (const std::u16string& line : lines)
        if (line.find(part) != std::u16string::npos) found.push_back(line);
    return found;
}

inline float FloatAt(const uint8_t* bytes) {
    return std::bit_cast<float>(ReadLe32(bytes));
}

inline std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

class ModelFileTest : public ::testing::Test {
protected:
    void SetUp() override { ModelFileTestReset(); }
    void TearDown() override { ModelFileTestReset(); }
};
