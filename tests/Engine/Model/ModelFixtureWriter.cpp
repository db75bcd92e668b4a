/*
 * Puts test content where model code can load it from: numbered streams of an archive, or loose
 * files, both in one temporary folder. The constructor opens the archive for writing and makes it
 * the default one, and it stays open until the destructor. The model and texture writers build
 * their bytes completely first and pass them to WriteStream, which opens and closes one stream a
 * call.
 */
#include "Engine/Model/ModelFixtureWriter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Model/ModelFile.h"
#include "Support/ArchiveClose.h"
#include "Support/TempDir.h"

ModelFixtureWriter::ModelFixtureWriter() : m_dir(std::make_unique<CTempDir>()) {
    unsigned error = 0;
    m_archive = FileOpenArchiveFile(m_dir->FileW("models.dat").c_str(), FILE_OPEN_WRITE, &error, nullptr);
    EXPECT_TRUE(m_archive) << "archive error " << error;
    FileSetDefaultArchive(m_archive);
}

// The archive stops being the default one when it closes.
ModelFixtureWriter::~ModelFixtureWriter() {
    // This body runs before m_dir is destroyed, so the archive closes while its folder object
    // still exists.
    CloseArchiveIdle(m_archive);
}

void ModelFixtureWriter::WriteStream(uint32_t fileId, unsigned stream, const FixtureBytes& bytes) {
    HFile file = FileOpenArchive(m_archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
    // A failed assertion returns from this function only: the caller goes on, with the test marked
    // as failed.
    ASSERT_TRUE(file);
    FileWrite(file, bytes.data(), (unsigned)bytes.size());
    HandleClose(file);
}

void ModelFixtureWriter::WriteTexture(uint32_t fileId, uint32_t color) {
    constexpr ImgDims kSize = {8, 8};
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, kSize, 1, nullptr);
    // Little-endian order stores blue first: 0xFF102030 becomes the bytes 30 20 10 FF.
    for (unsigned i = 0; i < kSize.x * kSize.y; ++i)
        WriteLe32(&argb[0][4 * i], color);
    uint8_t** dxt = GrImageAlloc(GR_FORMAT_DXT5, kSize, 1, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, kSize, 1, 0);
    ImgFileBytes file;
    EXPECT_TRUE(GrImageSave(&file, u"t.dds", dxt, nullptr, GR_FORMAT_DXT5, kSize, 1));
    GrImageFree(dxt);
    GrImageFree(argb);
    WriteStream(fileId, 0, FixtureBytes(file.Ptr(), file.Term()));
}

void ModelFixtureWriter::WriteExpanded(uint32_t fileId, const FixtureModel& model) {
    WriteStream(fileId, MODEL_STREAM_EXPANDED, FixtureExpandedMain(model));
    WriteStream(fileId, MODEL_STREAM_COLLISION, FixtureExpandedCollision(model));
    if (model.type != MODEL_FILE_TYPE_UI_IMPOSTOR) return;
    WriteStream(fileId, MODEL_STREAM_UI_IMPOSTOR, FixtureUiImpostor(model.uiImpostor));
    WriteStream(fileId, MODEL_STREAM_UI_IMPOSTOR_2, FixtureUiImpostor(model.uiImpostor2));
}

void ModelFixtureWriter::WritePacked(uint32_t fileId, const FixtureModel& model, const FixturePackedParts& parts) {
    WriteStream(fileId, MODEL_STREAM_PACKED, FixturePacked(model, parts));
}

std::u16string ModelFixtureWriter::WriteLoose(const char* name, const FixtureBytes& bytes) {
    std::u16string path = m_dir->FileW(name);
    // An ofstream creates a missing file but no missing folder, so a name such as a/b.mdl needs
    // its folder made first.
    PathCreateDirectory(path.c_str(), PATH_CREATE_PARENTS | PATH_CREATE_FOR_FILE);
    std::ofstream(m_dir->File(name), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return path;
}

std::u16string ModelFixtureWriter::Name(uint32_t fileId) {
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, name);
    return name;
}
