// The sample world as a client holds it: the file client fetched every file of the kit's archive from the loopback
// peer into an archive of its own, once per test program.
#pragma once
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Services/Riff.h"
#include "Const/Const.h"
#include "Const/ConstMission.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Net/FileCli/FcClient.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

// Below lie the client's own files (its settings) and the dependency table.
constexpr uint32_t SAMPLE_FIRST_CONTENT_ID = 8192;

// vdpeer's options as the kit wrote them: the account ("-account=<name>:<password>:<character>") first, then the
// world.
inline std::vector<std::string> SamplePeerOptions() {
    std::ifstream in(SAMPLE_PEER_ARGS);
    std::vector<std::string> options;
    for (std::string option; in >> option;)
        options.push_back(option);
    return options;
}

// The sample's mission, whose map Play enters.
constexpr uint32_t SAMPLE_MISSION_ID = 1;

// What the world's option gives vdpeer ("-world=<mission>:<map file>:<x>:<y>:<facing>:<appearance>:<quest area>:
// <quest name>:<description>:<steps>"): the map file of the sample's mission and the text ids of the character's quest;
// zeros when it names none.
struct SampleWorldOption {
    unsigned mapFile = 0;
    unsigned questArea = 0, questName = 0, questDescription = 0, questSteps = 0;
};
inline SampleWorldOption SampleWorldOptionGet() {
    SampleWorldOption world;
    unsigned mission = 0, facing = 0, appearance = 0;
    float x = 0, y = 0;
    for (const std::string& option : SamplePeerOptions())
        if (std::sscanf(option.c_str(), "-world=%u:%u:%f:%f:%u:%u:%u:%u:%u:%u", &mission, &world.mapFile, &x, &y,
                        &facing, &appearance, &world.questArea, &world.questName, &world.questDescription,
                        &world.questSteps) >= 2)
            break;
    return world;
}
inline uint32_t SampleMapFile() {
    return SampleWorldOptionGet().mapFile;
}

// The damages the damage tests make in a copy of the world: a glyph file cut short, a map chunk damaged and a
// string file missing.
struct SampleDamages {
    uint32_t glyphs = 0;  // the first font's first range, cut to half its bytes
    uint32_t map = 0;     // the mission's map, the first byte of its environment chunk flipped
    uint32_t strings = 0; // the second English string file, deleted
};

// Makes them in the default archive; false (with a failure reported) when the world does not hold what they need.
inline bool SampleDamageArchive(SampleDamages* damages) {
    auto bytes = [](uint32_t fileId) {
        std::vector<uint8_t> copy;
        if (HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_READ, nullptr)) {
            unsigned count = 0;
            const uint8_t* data = (const uint8_t*)FileLock(file, &count);
            if (data) copy.assign(data, data + count);
            if (data) FileUnlock(file, data);
            HandleClose(file);
        }
        EXPECT_FALSE(copy.empty()) << fileId;
        return copy;
    };
    auto write = [](uint32_t fileId, const std::vector<uint8_t>& data) {
        HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_WRITE | FILE_OPEN_CUT, nullptr);
        EXPECT_TRUE(file) << fileId;
        if (!file) return false;
        FileWrite(file, data.data(), (unsigned)data.size());
        HandleClose(file);
        return true;
    };
    damages->glyphs = ConstFontGetData(0)->fileIds[0];
    std::vector<uint8_t> glyphs = bytes(damages->glyphs);
    glyphs.resize(glyphs.size() / 2);
    if (glyphs.empty() || !write(damages->glyphs, glyphs)) return false;

    damages->map = SampleMapFile();
    std::vector<uint8_t> map = bytes(damages->map);
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, (unsigned)map.size(), map.data());
    const uint32_t env = MapChunkId(MAP_CHUNK_ENVIRONMENT, MAP_CHUNK_TYPE_DATA, MAP_STAGE_STRIP);
    unsigned chunkBytes = 0;
    uint8_t* body = riff ? (uint8_t*)RiffLockChunk(riff, env, &chunkBytes) : nullptr;
    EXPECT_TRUE(body && chunkBytes > 4) << "the map's environment chunk";
    if (body) {
        body[0] ^= 0xFF;
        RiffUnlockChunk(riff, env);
    }
    if (riff) HandleClose(riff);
    if (!body || chunkBytes <= 4 || !write(damages->map, map)) return false;
    // Expanded as the file client lands a map.
    EXPECT_TRUE(MapBloat(damages->map, (unsigned)map.size(), map.data(), nullptr, nullptr, 0));

    damages->strings = ConstTextGetFileIds(0)[1]; // language 0: English
    EXPECT_TRUE(FileDeleteId(nullptr, damages->strings));
    return !::testing::Test::HasFailure();
}

// Error and fatal lines of a capture.
inline std::vector<std::string> SampleErrors(CLogCapture* log) {
    std::vector<std::string> errors;
    for (const std::u16string& line : log->Lines())
        if (line[0] >= u'2') errors.push_back(std::string(line.begin(), line.end()));
    return errors;
}

// The client's archive after the file client fetched the whole sample world into it.
class SampleWorld {
public:
    SampleWorld() {
        PeerFileServer server;
        EXPECT_TRUE(PeerFileLoadArchive(SAMPLE_ARCHIVE, &server));
        CLogCapture log;
        {
            CFcClient client(m_dir);
            client.Start(server);
            // The listed id is ignored: the task fetches every file of the dependency table.
            EXPECT_TRUE(client.WaitTask(client.Request({1}, FILECLI_REQUEST_WHOLE_TABLE))) << client.Result().Error();
            TArray<FileRecord> records;
            ExeFileEnumIds(client.Store(), &records);
            for (unsigned i = 0; i < records.Count(); ++i)
                if (!records[i].stream && records[i].lowestId == records[i].highestId &&
                    records[i].lowestId >= SAMPLE_FIRST_CONTENT_ID)
                    m_files.insert(records[i].lowestId);
        }
        m_downloadErrors = SampleErrors(&log);
    }
    std::u16string Archive() const { return m_dir.FileW("content.dat"); }

    CTempDir m_dir;
    std::set<uint32_t> m_files; // the landed content, each under its base id
    std::vector<std::string> m_downloadErrors;
};

inline SampleWorld& SampleWorldGet() {
    static SampleWorld world;
    return world;
}
