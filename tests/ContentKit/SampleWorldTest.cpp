// The sample world read back through the client's own code: the loopback peer serves the kit's archive, the file
// client fetches every file of its dependency table into a client's archive (expanding the map, the models and the
// terrain textures as they land), and then each file goes through the loader of its kind, and the constant tables
// the kit wrote name only files that came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Riff.h"
#include "Char/CharData.h"
#include "Composite/Composite.h"
#include "Composite/Data/CpsData.h"
#include "Const/Const.h"
#include "Const/ConstItem.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "ContentKit/SampleWorld.h"
#include "Download/Bloat/DnBloat.h"
#include "Engine/Gr/GrFontLocal.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Text/TextLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Net/Peer/PeerLife.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"
#include "Ui/UiBox.h"
#include "Ui/UiTexts.h"

namespace SampleWorldTests {

constexpr uint32_t SAMPLE_MISSION = 1;
constexpr unsigned ENGLISH = 0;
constexpr uint32_t MODEL_EFFECTS_FILE = 206255;

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

std::u16string Path(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return path;
}

struct Decoded {
    std::vector<std::u16string> texts;
    static void Proc(void* param, const char16_t* text) { ((Decoded*)param)->texts.push_back(text); }
};

class SampleWorldTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_world = &SampleWorldGet(); }

    // The archive the test reads.
    virtual std::u16string ArchivePath() { return s_world->Archive(); }
    void SetUp() override {
        unsigned error = 0;
        m_archive = FileOpenArchiveFile(ArchivePath().c_str(), FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        FileSetDefaultArchive(m_archive);
        ItemCliRegisterContext();
        MissionCliRegisterContext();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeContextSetRealTime(0x01D0000000000000, 1);
        m_device = m_recorder.CreateDevice();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
    }
    void TearDown() override {
        HandleCloseSafe(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        CloseArchiveIdle(m_archive);
    }

    // The landed files whose first bytes are of the type.
    static std::vector<uint32_t> FilesOfType(DnBloatFileType type) {
        std::vector<uint32_t> found;
        for (uint32_t fileId : s_world->m_files) {
            HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_READ, nullptr);
            unsigned bytes = 0;
            const void* data = file ? FileLock(file, &bytes) : nullptr;
            if (data && DnBloatGetFileType(bytes, data) == type) found.push_back(fileId);
            if (data) FileUnlock(file, data);
            if (file) HandleClose(file);
        }
        return found;
    }
    // The English string files as the text system's files; what it asks to download is kept.
    void UseEnglishFiles() {
        s_downloads.clear();
        TextSetDownloadFunc([](uint32_t fileId) { s_downloads.push_back(fileId); }, CONST_TEXT_STRINGS_PER_FILE);
        const uint32_t* fileIds = ConstTextGetFileIds(ENGLISH);
        for (unsigned i = 0; i < CONST_TEXT_LANGUAGE_FILES; ++i)
            m_names.push_back(Path(fileIds[i]));
        std::vector<const char16_t*> pointers;
        for (const std::u16string& name : m_names)
            pointers.push_back(name.c_str());
        TextSetLanguageFiles(ENGLISH, CONST_TEXT_LANGUAGE_FILES, pointers.data());
        TextSetLanguage(ENGLISH);
    }
    static std::u16string Decode(const CodedString* coded) {
        Decoded decoded;
        TextDecode(coded, Decoded::Proc, &decoded);
        EXPECT_TRUE(WaitUntil([&] {
            TextCacheUpdate(0);
            return !decoded.texts.empty();
        }));
        TextDecodeCancel(Decoded::Proc, &decoded);
        return decoded.texts.empty() ? std::u16string(u"(pending)") : decoded.texts[0];
    }

    // Whether a landed model's expanded stream holds a geometry chunk.
    static bool HasGeometry(uint32_t fileId) {
        HFile file = FileOpenArchive(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_READ, nullptr);
        EXPECT_TRUE(file) << fileId;
        if (!file) return false;
        unsigned bytes = 0, chunkBytes = 0;
        const void* data = FileLock(file, &bytes);
        HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
        const bool has = riff && RiffLockChunk(riff, MODEL_CHUNK_GEOMETRY, &chunkBytes);
        if (has) RiffUnlockChunk(riff, MODEL_CHUNK_GEOMETRY);
        if (riff) HandleClose(riff);
        FileUnlock(file, data);
        HandleClose(file);
        return has;
    }
    static std::vector<uint8_t> Bytes(uint32_t fileId) {
        HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_READ, nullptr);
        EXPECT_TRUE(file) << fileId;
        if (!file) return {};
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
        std::vector<uint8_t> copy(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return copy;
    }
    // Every file the font table, the string-file list, the manifests and the map table name.
    static std::set<uint32_t> NamedFiles() {
        std::set<uint32_t> named;
        for (unsigned i = 0; i < CONST_FONTS; ++i)
            for (uint32_t fileId : ConstFontGetData(i)->fileIds)
                if (fileId) named.insert(fileId);
        const uint32_t* strings = ConstTextGetFileIds(ENGLISH);
        named.insert(strings, strings + CONST_TEXT_LANGUAGE_FILES);
        for (unsigned manifest : {CONST_MANIFEST_STARTUP, CONST_MANIFEST_CONTENT}) {
            unsigned count = 0;
            const uint32_t* ids = ConstManifestGetName(manifest, &count);
            named.insert(ids, ids + count);
        }
        named.insert(SampleMapFile());
        named.insert(ConstMissionGetClientData(SAMPLE_MISSION)->mapFile); // its picture
        return named;
    }

    static inline SampleWorld* s_world = nullptr;
    static inline std::vector<uint32_t> s_downloads;
    std::vector<std::u16string> m_names;
    PropContext* m_context = nullptr;
    HArchive m_archive = nullptr;
    DdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
};

// Every file the peer serves comes down and lands, expanded where its kind needs it, without an error line; the
// tables name nothing the archive lacks, the archive holds nothing the tables leave out, and it stays under 20 MB.
TEST_F(SampleWorldTest, TheWholeWorldComesDownAndTheTablesNameIt) {
    EXPECT_EQ(s_world->m_downloadErrors, std::vector<std::string>{});
    EXPECT_GT(s_world->m_files.size(), 150u);
    std::set<uint32_t> named = NamedFiles(), missing;
    std::set_difference(named.begin(), named.end(), s_world->m_files.begin(), s_world->m_files.end(),
                        std::inserter(missing, missing.end()));
    EXPECT_EQ(missing, std::set<uint32_t>{});
    // The manifests list the whole content, each file once.
    unsigned startup = 0, content = 0;
    ConstManifestGetName(CONST_MANIFEST_STARTUP, &startup);
    ConstManifestGetName(CONST_MANIFEST_CONTENT, &content);
    EXPECT_EQ(startup + content, s_world->m_files.size());
    // Small enough to be written at every build and carried in a checkout's build folder.
    EXPECT_LT(std::filesystem::file_size(SAMPLE_ARCHIVE), 20u << 20);
}

// The fonts of every size step lay English text out from their glyph files.
TEST_F(SampleWorldTest, FontsLayTextOutFromTheirGlyphFiles) {
    CLogCapture log;
    const ConstCharRange* ranges = ConstFontGetCharRanges();
    unsigned fonts = 0;
    for (unsigned i = 0; i < CONST_FONTS; ++i) {
        const ConstFontData& data = *ConstFontGetData(i);
        if (!data.glyphHeight) continue;
        SCOPED_TRACE(i);
        ++fonts;
        const uint32_t cell[2] = {data.size, data.glyphHeight};
        HGrFont font = GrFontCreate(false, cell);
        unsigned files = 0;
        for (unsigned r = 0; r < CONST_FONT_CHAR_RANGES; ++r) {
            if (!data.fileIds[r]) continue;
            GrFontAddRange(font, ranges[r].first, ranges[r].last, Path(data.fileIds[r]).c_str());
            ++files;
        }
        EXPECT_GE(files, 5u);
        float narrow = 0, wide = 0;
        GrFontMeasureText(font, u"il", 2, 1e9f, (float)data.glyphHeight, 0, nullptr, &narrow);
        GrFontMeasureText(font, u"Lantern Coast \u00E9\u00DF\u0416\u2026", 18, 1e9f, (float)data.glyphHeight, 0,
                          nullptr, &wide);
        EXPECT_GT(narrow, 0);
        EXPECT_GT(wide, 6 * narrow);
        const uint8_t* glyphData = nullptr;
        for (char16_t c : {u'A', u'\u00E9', u'\u0100', u'\u0416', u'\u2026'})
            EXPECT_TRUE(IGrFontResolve(font)->FindGlyph(c, &glyphData)) << (unsigned)c;
        for (unsigned r = 0; r < files; ++r)
            EXPECT_EQ(IGrFontResolve(font)->m_ranges[r].state, (uint32_t)GR_FONT_RANGE_LOADED) << r;
        HandleClose(font);
    }
    EXPECT_EQ(fonts, 40u);
    EXPECT_EQ(SampleErrors(&log), std::vector<std::string>{});
}

// The English string files decode: the interface's texts, the names the tables give, and an empty text in every
// file without words of its own.
TEST_F(SampleWorldTest, TheEnglishStringsDecode) {
    CLogCapture log;
    UseEnglishFiles();
    EXPECT_EQ(Decode(TextEncodeId(171)), u"Account");
    EXPECT_EQ(Decode(TextEncode(458, 1u, 12u, 0u)), u"Level 12");
    EXPECT_EQ(Decode(TextEncodeId(ConstCharGetProfessionName(1))), u"Sentinel");
    EXPECT_EQ(Decode(TextEncodeId(ConstMissionGetClientData(SAMPLE_MISSION)->name)), u"Lantern Coast");
    // The quest vdpeer makes the character's active one: its area, name and steps (each step opens with "{s}").
    const SampleWorldOption world = SampleWorldOptionGet();
    EXPECT_EQ(world.questArea, ConstMissionGetClientData(SAMPLE_MISSION)->name);
    EXPECT_EQ(Decode(TextEncodeId(world.questName)), u"Landfall");
    EXPECT_NE(Decode(TextEncodeId(world.questDescription)), u"");
    EXPECT_EQ(Decode(TextEncodeId(world.questSteps)).rfind(u"{s}", 0), 0u);
    // A text of every seventh file that the interface's groups give no words.
    std::set<uint32_t> worded;
    for (std::span<const UiTextRow> group : UI_TEXT_GROUPS)
        for (const UiTextRow& row : group)
            worded.insert(row.id);
    for (unsigned file = 2; file < CONST_TEXT_LANGUAGE_FILES; file += 7) {
        uint32_t id = file * CONST_TEXT_STRINGS_PER_FILE + 1000;
        while (worded.count(id))
            ++id;
        EXPECT_EQ(Decode(TextEncodeId(id)), u"") << id;
    }
    EXPECT_EQ(SampleErrors(&log), std::vector<std::string>{});
}

// What a player meets when something goes wrong reads as words with its number: the loopback peer's refusals (a
// wrong password, a banned account, a full game), a game server lost in play, named with its address, and a log-in
// server out of reach.
TEST_F(SampleWorldTest, RefusalsAndLossesReadAsWords) {
    CLogCapture log;
    UseEnglishFiles();
    auto shown = [](const CodedString* text, const char16_t* number) {
        return Decode(TextEncode(1240, 10, text, 8, number, 0));
    };
    // The game request's error record: the code, the flag word, the game server's address.
    auto gameError = [](uint32_t code, const char16_t* server) {
        std::vector<uint8_t> record(8 + sizeof(IoAddress));
        record[0] = (uint8_t)code;
        IoAddress address = {};
        IoAddrFromString(&address, server, 0);
        std::memcpy(&record[8], &address, sizeof address);
        uint32_t shownCode = 0;
        return UiErrorText(NET_EVENT_GAME_REQUEST, record.data(), (unsigned)record.size(), &shownCode);
    };
    EXPECT_EQ(shown(UiErrorTextForCode(PEER_PORTAL_ERROR_PASSWORD), u"017"),
              u"The account name or the password is not right. (error 017)");
    EXPECT_EQ(shown(UiErrorTextForCode(PEER_PORTAL_ERROR_BANNED), u"045"), u"This account is suspended. (error 045)");
    EXPECT_EQ(shown(gameError(PEER_GAME_ERROR_FULL, u"127.0.0.1:6112"), u"019"),
              u"The game is full. Please try again later. Server: 127.0.0.1:6112 (error 019)");
    EXPECT_EQ(shown(gameError(NET_ERROR_SESSION_LOST, u"127.0.0.1:6112"), u"007"),
              u"The connection to the server was lost. Server: 127.0.0.1:6112 (error 007)");
    EXPECT_EQ(shown(UiErrorTextForCode(NET_ERROR_AUTH_UNREACHABLE), u"058"),
              u"The server could not be reached. Please check the network connection, or try again later. (error 058)");
    EXPECT_EQ(SampleErrors(&log), std::vector<std::string>{});
}

// Every model file loads: the props, the character's parts and items with their geosets, the character's skeleton
// with its sequences.
TEST_F(SampleWorldTest, ModelsLoad) {
    CLogCapture log;
    std::vector<uint32_t> models = FilesOfType(DN_BLOAT_TYPE_MODEL);
    for (uint32_t fileId : FilesOfType(DN_BLOAT_TYPE_MODEL2)) // models that carry their icons
        models.push_back(fileId);
    unsigned skeletons = 0;
    for (uint32_t fileId : models) {
        SCOPED_TRACE(fileId);
        ModelGeometry* geometry = nullptr;
        ModelSkeleton* skeleton = nullptr;
        if (HasGeometry(fileId)) {
            ModelFileLoad(Path(fileId).c_str(), &geometry, nullptr, nullptr);
            ASSERT_TRUE(geometry);
            EXPECT_GT(geometry->m_geoCount, 0u);
        } else {
            ++skeletons;
            ModelFileLoad(Path(fileId).c_str(), nullptr, &skeleton, nullptr);
            ASSERT_TRUE(skeleton);
            EXPECT_GT(skeleton->m_seqCount, 0u);
        }
    }
    // The map's props, the character's parts and items, the pregame scene's nine, the cast's five figures, two
    // goods and a book.
    EXPECT_EQ(models.size(), 31u);
    EXPECT_EQ(skeletons, 1u);
    // The cast's figures fall when their characters die: each skeleton holds the death's sequence (its group
    // 0x30213BC4 in the plain set, letter 'u', as the agents' views name it) after the standing one.
    constexpr uint32_t FALL = 0x30213BC4u * 23 + 19 - 0x20000000u;
    PeerCast cast;
    std::string error;
    ASSERT_TRUE(PeerCastRead(std::filesystem::path(SAMPLE_ARCHIVE).replace_extension(".cast").string(), &cast, &error))
        << error;
    std::vector<uint32_t> figures = {cast.hero.model};
    for (const PeerCastNpc& npc : cast.npcs)
        figures.push_back(npc.model);
    for (uint32_t figure : figures) {
        SCOPED_TRACE(figure);
        ModelSkeleton* skeleton = nullptr;
        ModelFileLoad(Path(figure).c_str(), nullptr, &skeleton, nullptr);
        ASSERT_TRUE(skeleton);
        ASSERT_EQ(skeleton->m_seqCount, 2u);
        EXPECT_EQ(skeleton->m_sequences[1].id, FALL);
        EXPECT_GT(skeleton->m_sequences[1].end, skeleton->m_sequences[1].start);
    }
    // The material effects table the interface opens at start-up; a bad one logs its fault.
    ModelEffectsLoad(MODEL_EFFECTS_FILE, nullptr);
    ModelEffectsLoad(0, nullptr);
    EXPECT_EQ(SampleErrors(&log), std::vector<std::string>{});
}

// The textures that are not the terrain's read as images with their mip chains.
TEST_F(SampleWorldTest, TexturesLoad) {
    CLogCapture log;
    unsigned textures = 0;
    for (uint32_t fileId : FilesOfType(DN_BLOAT_TYPE_RAW)) {
        std::vector<uint8_t> bytes = Bytes(fileId);
        if (bytes.size() < 4 || memcmp(bytes.data(), "DDS ", 4)) continue;
        SCOPED_TRACE(fileId);
        ++textures;
        uint8_t** bits = nullptr;
        GrFormat format;
        ImgDims size;
        unsigned levels = 0;
        ASSERT_TRUE(GrImageLoadFromFile(Path(fileId).c_str(), &bits, nullptr, &format, &size, &levels));
        EXPECT_EQ(levels, GrImageGetLevelCount(size));
        GrImageFree(bits);
    }
    EXPECT_GE(textures, 30u);
    EXPECT_EQ(SampleErrors(&log), std::vector<std::string>{});
}

// The interface's sounds decode whole with the client's MP3 decoder.
TEST_F(SampleWorldTest, SoundsDecode) {
    Mp3Startup();
    for (uint32_t fileId : {175324u, 175326u, 175328u, 175330u, 175332u, 175334u, 96693u, 265625u, 265626u}) {
        SCOPED_TRACE(fileId);
        Mp3Pcm pcm = Mp3FixtureDecode(Bytes(fileId));
        EXPECT_GT(pcm.frames, 0);
        EXPECT_EQ(pcm.channels, 1);
        EXPECT_EQ(pcm.rate, 22050);
    }
}

// The sample profession has eight skills, a bar's worth, with names and icons, and items: a sword and a shield with
// models of their own that carry their icons, a jerkin that is a piece of the composite catalogue.
TEST_F(SampleWorldTest, TheProfessionHasSkillsAndItems) {
    CLogCapture log;
    UseEnglishFiles();
    EXPECT_EQ(ConstSkillGetData(0)->profession, 0u);
    const char16_t* names[] = {u"Steady Strike", u"Shield Wall", u"Rallying Call", u"Second Wind",
                               u"Sweeping Blow", u"Hold Fast",   u"Watchword",     u"Last Stand"};
    for (unsigned skill = 1; skill <= 8; ++skill) {
        SCOPED_TRACE(skill);
        const SkillData& data = *ConstSkillGetData(skill);
        EXPECT_EQ(data.skillId, skill);
        EXPECT_EQ(data.profession, 1u);
        EXPECT_EQ(Decode(TextEncodeId(data.name)), names[skill - 1]);
        EXPECT_NE(Decode(TextEncodeId(data.desc)), u"");
        EXPECT_GT(ConstSkillGetEnergy(data.energyCode), 0);
        uint8_t** bits = nullptr;
        GrFormat format;
        ImgDims size;
        unsigned levels = 0;
        ASSERT_TRUE(GrImageLoadFromFile(Path(data.icon).c_str(), &bits, nullptr, &format, &size, &levels));
        GrImageFree(bits);
    }
    EXPECT_EQ(ConstSkillGetData(9)->profession, 0u);
    for (unsigned index : {0u, 1u}) {
        SCOPED_TRACE(index);
        const ItemPvpItem& item = *ConstItemPvpGetItem(index);
        EXPECT_TRUE(HasGeometry(item.fileId));
        // The icon: the model's interface picture, unpacked to its stream, reads as a 64 x 64 image.
        ASSERT_TRUE(FileExistsId(nullptr, item.fileId, MODEL_STREAM_UI_IMPOSTOR) ||
                    IMdlDecompUnpackUiImpostor(item.fileId));
        char16_t icon[FILE_ID_STREAM_PATH_CHARS];
        FileIdToPathStream(item.fileId, MODEL_STREAM_UI_IMPOSTOR, icon);
        uint8_t** bits = nullptr;
        GrFormat format;
        ImgDims size = {};
        unsigned levels = 0;
        ASSERT_TRUE(GrImageLoadFromFile(icon, &bits, nullptr, &format, &size, &levels));
        GrImageFree(bits);
        EXPECT_EQ(size.x, 64u);
        EXPECT_EQ(size.y, 64u);
    }
    const ItemPvpItem& jerkin = *ConstItemPvpGetItem(2);
    EXPECT_EQ(Decode(TextEncodeId(jerkin.name)), u"Leather Jerkin");
    CompositeInit();
    EXPECT_TRUE(CompositeDataIsItem(jerkin.fileId));
    EXPECT_TRUE(HasGeometry(CompositeGetItemGeometry(jerkin.fileId)));
    CompositeShutdown();
    EXPECT_EQ(SampleErrors(&log), std::vector<std::string>{});
}

// The map loads with its terrain, props, environment, shore and a path in step with the server's, and the mission
// names a picture of it.
TEST_F(SampleWorldTest, TheMapLoadsWithItsParts) {
    CLogCapture log;
    const uint32_t mapFile = SampleMapFile();
    ASSERT_TRUE(MapCreate(Path(mapFile).c_str(), nullptr, 0));
    CMap* map = MapGet();
    EXPECT_TRUE(map->terrain && map->props && map->environment && map->shore && map->path);
    EXPECT_TRUE(PathIsInSync((IPath::PathState*)map->path));
    EXPECT_EQ(MapGetMissionStartCount(0), 1u);
    float altitude = 0;
    Vec3 normal;
    const MapMissionStart* start = MapGetMissionStart(0, 0);
    ASSERT_TRUE(start);
    EXPECT_TRUE(MapQueryAltitude({start->x, start->y, 0, 0}, 10, &altitude, &normal));
    EXPECT_LT(altitude, 0) << "the landing lies above the water";
    MapDestroy();
    // The mission's picture, apart from the map file: the DXT1 picture that the map window cuts into tiles and the
    // task tracker shows as its icon.
    const uint32_t picture = ConstMissionGetClientData(SAMPLE_MISSION)->mapFile;
    EXPECT_NE(picture, mapFile);
    uint8_t** bits = nullptr;
    GrFormat format;
    ImgDims size;
    unsigned levels = 0;
    ASSERT_TRUE(GrImageLoadFromFile(Path(picture).c_str(), &bits, nullptr, &format, &size, &levels));
    EXPECT_EQ(format, GR_FORMAT_DXT1);
    EXPECT_EQ(size.x, 256u);
    EXPECT_EQ(size.y, 256u);
    GrImageFree(bits);
    EXPECT_EQ(SampleErrors(&log), std::vector<std::string>{});
}

// The character of the sample account's profession is assembled from the catalogue, in its jerkin, without
// substitutes.
TEST_F(SampleWorldTest, ThePlayerCharacterIsAssembled) {
    CLogCapture log;
    CompositeInit();
    // Detail 3 is the selection scene's: its skeleton comes from the high-detail list.
    for (unsigned detail : {0u, 3u})
        for (unsigned sex : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "detail " << detail << " sex " << sex);
            const uint32_t appearance = CharDataAppearanceEncode(CHAR_APPEARANCE_PROFESSION, 1) |
                                        CharDataAppearanceEncode(CHAR_APPEARANCE_GENDER, sex);
            HModel model = nullptr;
            HComposite player = CompositeCreatePlayer(detail, 0, appearance, {0, 0, 0}, &model, nullptr);
            ASSERT_TRUE(player && model);
            CompositeSetItem(player, ConstItemPvpGetItem(2)->fileId, 0, 0);
            CompositeProcessPending();
            HandleClose(model);
            HandleClose(player);
        }
    CompositeShutdown();
    for (const std::u16string& line : log.Lines())
        EXPECT_EQ(line.find(u"Composite:"), std::u16string::npos) << Narrow(line);
    EXPECT_EQ(SampleErrors(&log), std::vector<std::string>{});
}

// The archive with three faults, as file servers might send them: the glyph file of font 0's first range cut to
// half, the map's environment chunk damaged (its signature), one English string file missing.
class SampleDamageTest : public SampleWorldTest {
protected:
    std::u16string ArchivePath() override {
        std::filesystem::copy_file(Narrow(s_world->Archive()), m_dir.File("damaged.dat"));
        return m_dir.FileW("damaged.dat");
    }
    void SetUp() override {
        SampleWorldTest::SetUp();
        SampleDamages damages;
        ASSERT_TRUE(SampleDamageArchive(&damages));
        m_glyphs = damages.glyphs;
        m_map = damages.map;
        m_strings = damages.strings;
    }
    // The archive's files with their streams.
    static std::set<std::pair<uint32_t, unsigned>> Stored() {
        HFile any = FileOpenArchive(nullptr, 1, 0, FILE_OPEN_WRITE, nullptr);
        ExeFileArchive* store = (ExeFileArchive*)FileGetStore(any);
        HandleClose(any);
        TArray<FileRecord> records;
        ExeFileEnumIds(store, &records);
        std::set<std::pair<uint32_t, unsigned>> stored;
        for (unsigned i = 0; i < records.Count(); ++i)
            stored.insert({records[i].highestId, records[i].stream});
        return stored;
    }

    CTempDir m_dir;
    uint32_t m_glyphs = 0, m_map = 0, m_strings = 0;
};

// Each fault is logged where its loader meets it and the client goes on: the cut range leaves its characters
// without glyphs, the damaged map gives way to the default map, the missing strings wait for their download while
// the other files' decode. The loaders write nothing into the archive.
TEST_F(SampleDamageTest, EachFaultIsLoggedAndTheClientGoesOn) {
    const std::set<std::pair<uint32_t, unsigned>> before = Stored();
    CLogCapture log;
    const ConstFontData& data = *ConstFontGetData(0);
    const uint32_t cell[2] = {data.size, data.glyphHeight};
    HGrFont font = GrFontCreate(false, cell);
    GrFontAddRange(font, 0x21, 0x7F, Path(m_glyphs).c_str());
    GrFontAddRange(font, 0xA1, 0xFF, Path(data.fileIds[1]).c_str());
    const uint8_t* glyphData = nullptr;
    EXPECT_FALSE(IGrFontResolve(font)->FindGlyph(u'A', &glyphData));
    EXPECT_TRUE(IGrFontResolve(font)->FindGlyph(u'\u00E9', &glyphData));
    HandleClose(font);

    EXPECT_TRUE(MapCreate(Path(m_map).c_str(), nullptr, 0));
    EXPECT_EQ(MapGet()->params.right - MapGet()->params.left, MAP_DEFAULT_SIZE) << "the default map";
    MapDestroy();

    UseEnglishFiles();
    Decoded waiting;
    TextDecode(TextEncodeId(1345), Decoded::Proc, &waiting);
    EXPECT_EQ(Decode(TextEncodeId(171)), u"Account");
    EXPECT_TRUE(waiting.texts.empty());
    TextDecodeCancel(Decoded::Proc, &waiting);
    EXPECT_NE(std::find(s_downloads.begin(), s_downloads.end(), m_strings), s_downloads.end());

    std::vector<std::string> errors = SampleErrors(&log);
    auto logged = [&](const char* text) {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("Font range 0x21 - 0x7f")) << testing::PrintToString(errors);
    EXPECT_TRUE(logged("Environment")) << testing::PrintToString(errors);
    EXPECT_TRUE(logged("Creating default map")) << testing::PrintToString(errors);
    EXPECT_EQ(Stored(), before);
}

} // namespace SampleWorldTests
