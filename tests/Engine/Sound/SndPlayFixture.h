// Sounds played on the recording device (standing in for the mute device) from files in a temporary folder: two
// short MP3 files, category and environment init files, and sound scripts. The decode thread runs a pass only
// when the test steps it.
#pragma once
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

// Sound-script bytecode, instruction by instruction.
class CSndScriptAsm {
public:
    CSndScriptAsm& Op(uint8_t op) {
        m_code.push_back(op);
        return *this;
    }
    CSndScriptAsm& Push(int32_t value) {
        Op(2);
        uint8_t bytes[4];
        WriteLe32(bytes, (uint32_t)value);
        m_code.insert(m_code.end(), bytes, bytes + 4);
        return *this;
    }
    // An instruction with a byte operand (variables) or a 16-bit one (jumps).
    CSndScriptAsm& OpByte(uint8_t op, uint8_t operand) { return Op(op).Byte(operand); }
    CSndScriptAsm& OpJump(uint8_t op, uint16_t target) { return Op(op).Byte((uint8_t)target).Byte(target >> 8); }
    CSndScriptAsm& Byte(uint8_t value) {
        m_code.push_back(value);
        return *this;
    }
    uint16_t Here() const { return (uint16_t)m_code.size(); }
    const std::vector<uint8_t>& Code() const { return m_code; }

private:
    std::vector<uint8_t> m_code;
};

// Instructions the tests name.
enum : uint8_t {
    SCRIPT_WAIT = 11,
    SCRIPT_PLAY = 13,
    SCRIPT_LOOP = 19,
    SCRIPT_WAIT_CHILDREN = 27,
    SCRIPT_ENVIRONMENT = 29,
    SCRIPT_SET_GLOBAL = 46,
};

// A sound-script file: chunk 1 the names (UTF-16, each ending in a zero), chunk 2 the bytecode.
inline std::vector<uint8_t> SndScriptFile(std::initializer_list<std::u16string> names,
                                          const std::vector<uint8_t>& code) {
    HRiff riff = RiffCreate(8);
    TArray<uint8_t>* chunk = RiffWriteChunkBegin(riff, 1);
    for (const std::u16string& name : names) {
        for (char16_t ch : name + u'\0') {
            uint8_t bytes[2] = {(uint8_t)ch, (uint8_t)(ch >> 8)};
            chunk->AddBytes(bytes, 2);
        }
    }
    RiffWriteChunkEnd(riff, 1);
    chunk = RiffWriteChunkBegin(riff, 2);
    chunk->AddBytes(code.data(), (unsigned)code.size());
    RiffWriteChunkEnd(riff, 2);
    TArray<uint8_t> file;
    RiffSave(riff, &file);
    HandleClose(riff);
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

class SndPlayTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        SndThreadSetManualForTest(true);
        Write("mono.mp3", Encoded(Mp3Mode::Mono));
        Write("stereo.mp3", Encoded(Mp3Mode::JointStereo));
    }

    // On the recording device, with an empty call list.
    void Start() {
        StartOn(SND_DEVICE_MUTE, &device);
        device.Clear();
    }

    std::u16string Path(const char* name) const { return m_dir.FileW(name); }
    void Write(const char* name, const std::vector<uint8_t>& data) const {
        std::ofstream(m_dir.File(name), std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
    }
    void WriteText(const char* name, const char* text) const { std::ofstream(m_dir.File(name)) << text; }
    void Categories(const char* text) const {
        WriteText("Categories.ini", text);
        SndLoadCategories(Path("Categories.ini").c_str());
    }
    void Script(const char* name, std::initializer_list<std::u16string> names, const CSndScriptAsm& code) const {
        Write(name, SndScriptFile(names, code.Code()));
    }

    // Decode passes and sound frames of no time until no cache entry waits for its data.
    static void Settle() {
        ASSERT_TRUE(WaitUntil([] {
            SndThreadStepForTest();
            SndUpdate();
            return !ISnd::s_snd.cache.pending.Head();
        }));
    }
    HSound Play(const char* name, uint32_t flags = 0) {
        HSound sound = SndPlay(Path(name).c_str(), flags);
        Settle();
        return sound;
    }
    HSound Play3d(const char* name, uint32_t flags, float x, float y, float z, float distance = 0) {
        const float position[3] = {x, y, z};
        HSound sound = SndPlay3d(Path(name).c_str(), flags, position, distance);
        Settle();
        return sound;
    }

    // The device buffer that the sound plays on, or null.
    static SndTestDevice::Buffer* BufferOf(HSound sound) {
        ISnd::CSoundImp* instance = ISnd::SoundOf(sound);
        return instance ? static_cast<SndTestDevice::Buffer*>(instance->m_buffer) : nullptr;
    }
    unsigned Plays() const { return (unsigned)device.LinesNamed({"PlaySound"}).size(); }

    // 0.5 s of 16 kHz at 32 kbit/s: a few kilobytes, encoded once.
    static const std::vector<uint8_t>& Encoded(Mp3Mode mode) {
        static std::vector<uint8_t> s_files[3];
        std::vector<uint8_t>& file = s_files[(int)mode];
        if (file.empty()) {
            Mp3EncodeSpec spec;
            spec.sampleRate = 16000;
            spec.mode = mode;
            spec.kbps = 32;
            spec.seconds = 0.5;
            file = Mp3FixtureEncode(spec);
        }
        return file;
    }

    CTempDir m_dir;
};
