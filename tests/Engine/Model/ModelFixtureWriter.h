// Model files for tests: the chunk writers, and an archive in a temporary folder that takes the streams 0, 1, 2,
// 11 and 12 of model files.
#pragma once
#include <memory>
#include <string>

#include "Base/Rtl/File.h"
#include "Engine/Model/ModelFixtureChunks.h"

class CTempDir;

// An archive in a temporary folder, the default archive while the writer lives.
class ModelFixtureWriter {
public:
    ModelFixtureWriter();
    ~ModelFixtureWriter();
    ModelFixtureWriter(const ModelFixtureWriter&) = delete;
    ModelFixtureWriter& operator=(const ModelFixtureWriter&) = delete;

    void WriteStream(uint32_t fileId, unsigned stream, const FixtureBytes& bytes);
    // Streams 2 and 11, and 1 and 12 for a file of type 5.
    void WriteExpanded(uint32_t fileId, const FixtureModel& model);
    void WritePacked(uint32_t fileId, const FixtureModel& model, const FixturePackedParts& parts = {});
    // A texture of one colour 0xAARRGGBB, 8 x 8 in DXT5, as the file's stream 0.
    void WriteTexture(uint32_t fileId, uint32_t color);
    // A loose file in the temporary folder (relative names may hold folders); its full path.
    std::u16string WriteLoose(const char* name, const FixtureBytes& bytes);
    // The archive name of a file id.
    static std::u16string Name(uint32_t fileId);
    HArchive Archive() const { return m_archive; }

private:
    std::unique_ptr<CTempDir> m_dir;
    HArchive m_archive;
};
