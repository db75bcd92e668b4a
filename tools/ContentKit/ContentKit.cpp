#include "ContentKit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/Const.h"
#include "Net/FileCli/DepTableWriter.h"

namespace {

// The file servers' reserved base ids: the dependency table and the program file.
constexpr uint32_t BASE_ID_DEP_TABLE = 4097;
constexpr uint32_t BASE_ID_PROGRAM = 4102;

// Every content file with what its download also fetches, each under its own id as its base id.
std::vector<uint8_t> DependencyTable(const KitContent& kit) {
    std::vector<DepTableRecord> records;
    for (const auto& [fileId, file] : kit.files)
        records.push_back({fileId, fileId, file.deps});
    return DepTableBytes(records);
}

// The archive's writes are committed on the I/O workers: a store is released once it is idle.
void WaitIdle(ExeFileArchive* store) {
    for (;;) {
        ExeFileLock.Enter();
        bool idle = store->refs == 1 && !store->ioCount;
        ExeFileLock.Leave();
        if (idle) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void WriteStream(ExeFileArchive* archive, uint32_t fileId, const std::vector<uint8_t>& bytes) {
    unsigned opened = 0;
    if (!ExeFileOpen(archive, fileId, 0, FILE_OPEN_WRITE, &opened)) KitFail("an archive file cannot be opened");
    ExeFileWrite(archive, fileId, 0, bytes.data(), (unsigned)bytes.size(), 0, &opened);
    ExeFileClose(archive, fileId, 0, &opened);
}

// The archive as the file servers hold it: the content, the dependency table and a program file under the id this
// program carries, so that a client of the same build takes itself for current.
void WriteArchive(const KitContent& kit, const std::string& path) {
    std::vector<char16_t> widePath(path.size() + 1);
    StrAnsiToUnicode(widePath.data(), path.c_str(), (unsigned)widePath.size());
    std::remove(path.c_str());
    unsigned error = 0;
    ExeFileArchive* archive = ExeFileOpenArchive(widePath.data(), FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) KitFail("the archive cannot be created");
    for (const auto& [fileId, file] : kit.files)
        WriteStream(archive, fileId, file.bytes);
    WriteStream(archive, BASE_ID_DEP_TABLE, DependencyTable(kit));
    const uint32_t programFileId = ConstGetProgramFileId();
    static const char kProgram[] = "The sample world's stand-in for the program file.";
    WriteStream(archive, programFileId, std::vector<uint8_t>(kProgram, kProgram + sizeof kProgram - 1));
    if (!ExeFileLink(archive, BASE_ID_PROGRAM, programFileId)) KitFail("the program file cannot be linked");
    WaitIdle(archive);
    bool failed = ExeFileWriteFailed(archive);
    ExeFileArchiveRelease(archive);
    if (failed) KitFail("the archive cannot be written");
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) KitFail("an output file cannot be written");
}

// The manifests: what the start-up update fetches, and the rest of the content.
std::string ManifestTables(const KitContent& kit) {
    std::string startup = "table uint32_t s_manifest0 1\n", content = "table uint32_t s_manifest1 1\n";
    for (uint32_t fileId : kit.startup)
        startup += "{" + std::to_string(fileId) + "}\n";
    for (const auto& [fileId, file] : kit.files)
        if (std::find(kit.startup.begin(), kit.startup.end(), fileId) == kit.startup.end())
            content += "{" + std::to_string(fileId) + "}\n";
    return "# The start-up update's manifest and the content's.\n" + startup + content + "\n";
}

} // namespace

uint32_t KitAdd(KitContent* kit, std::vector<uint8_t> bytes, std::vector<uint32_t> deps) {
    uint32_t fileId = kit->nextFileId++;
    KitAddAt(kit, fileId, std::move(bytes), std::move(deps));
    return fileId;
}

void KitAddAt(KitContent* kit, uint32_t fileId, std::vector<uint8_t> bytes, std::vector<uint32_t> deps) {
    if (kit->files.count(fileId)) KitFail("a file id is given twice");
    kit->files[fileId] = {std::move(bytes), std::move(deps)};
}

uint32_t KitText(KitContent* kit, std::u16string text) {
    uint32_t textId = kit->nextTextId++;
    kit->texts[textId] = std::move(text);
    return textId;
}

std::u16string KitPath(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return path;
}

std::vector<uint8_t> KitProfile(const std::u16string& text) {
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back((uint8_t)c);
        bytes.push_back((uint8_t)(c >> 8));
    }
    return bytes;
}

void KitWithFiles(const KitContent& kit, const std::vector<uint32_t>& fileIds, const std::function<void()>& work) {
    const std::string path = kit.folder + "scratch.dat";
    std::vector<char16_t> widePath(path.size() + 1);
    StrAnsiToUnicode(widePath.data(), path.c_str(), (unsigned)widePath.size());
    std::remove(path.c_str());
    unsigned error = 0;
    HArchive archive = FileOpenArchiveFile(widePath.data(), FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) KitFail("a scratch archive cannot be created");
    for (uint32_t fileId : fileIds) {
        const std::vector<uint8_t>& bytes = kit.files.at(fileId).bytes;
        HFile file = FileOpenArchive(archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
    FileSetDefaultArchive(archive);
    work();
    FileSetDefaultArchive(nullptr);
    // A write-only open only names a stream: it reaches the store without touching it.
    HFile any = FileOpenArchive(archive, 1, 0, FILE_OPEN_WRITE, nullptr);
    ExeFileArchive* store = (ExeFileArchive*)FileGetStore(any);
    HandleClose(any);
    WaitIdle(store);
    HandleClose(archive);
    std::remove(path.c_str());
}

void KitFail(const char* what) {
    std::fprintf(stderr, "content_kit: %s\n", what);
    std::exit(1);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: content_kit <output folder> <font folder>\n");
        return 2;
    }
    // The archive code takes whole paths only.
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    const std::string folder = std::filesystem::absolute(argv[1], error).string() + "/";
    KitContent kit;
    kit.folder = folder;
    kit.tables = "# The sample world's constant tables, written by tools/ContentKit; do not edit.\n\n";
    KitWriteFonts(&kit, argv[2]);
    KitWriteSounds(&kit);
    KitWriteInterface(&kit);
    KitWriteInterfaceArt(&kit);
    KitWriteCharacter(&kit);
    KitWriteSkills(&kit);
    KitWriteMap(&kit);
    KitWriteCast(&kit);
    KitWriteTexts(&kit);
    kit.tables += ManifestTables(kit);
    // The sample account's name, password and character, which the README names.
    const KitWorld& w = kit.world;
    char world[200];
    std::snprintf(world, sizeof world, "-world=%u:%u:%g:%g:%u:%u:%u:%u:%u:%u", w.mission, w.mapFile, w.startX, w.startY,
                  w.facing, w.appearance, w.quest.area, w.quest.name, w.quest.description, w.quest.steps);
    // Written under other names first and renamed last, so that a failed run leaves no output behind.
    WriteArchive(kit, folder + "sample.dat.partial");
    WriteText(folder + "SampleConst.txt.partial", kit.tables);
    WriteText(folder + "vdpeer.args.partial", "-account=traveller@vandrel.example:sample:Rowan " + std::string(world));
    for (const char* name : {"sample.dat", "SampleConst.txt", "vdpeer.args", "sample.cast"})
        if (std::rename((folder + name + ".partial").c_str(), (folder + name).c_str())) KitFail("a rename failed");
    return 0;
}
