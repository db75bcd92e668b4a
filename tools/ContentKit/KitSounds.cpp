// Sounds: the interface's clicks and notices as short generated tones in MP3, as the game's sounds are stored, and
// the sound system's start-up files: its reverb environments and its categories.
#include <cmath>

#include "ContentKit.h"
#include "Engine/Sound/Mp3Writer.h"

namespace {

constexpr int RATE = 22050;

// A tone that sweeps from one pitch to another under an envelope that rises fast and falls away, with a soft
// second harmonic.
struct Tone {
    uint32_t fileId;
    float hzFrom, hzTo, seconds;
};

// The sounds the interface plays by file id: the card and button clicks of the pre-game screens, the name
// entry's tick, the compass ping, a quest's mark, a whisper, death and return, and the pre-game chime.
constexpr Tone TONES[] = {
    {175324, 880, 880, 0.06f}, {175326, 660, 990, 0.12f},   {175328, 520, 520, 0.07f},  {175330, 740, 740, 0.05f},
    {175332, 600, 700, 0.08f}, {175334, 1200, 1200, 0.03f}, {63533, 1320, 1320, 0.25f}, {122702, 523, 1046, 0.5f},
    {152357, 988, 1318, 0.2f}, {265625, 330, 165, 0.9f},    {265626, 392, 784, 0.8f},   {96693, 262, 392, 1.5f},
};

std::vector<uint8_t> Encode(const Tone& tone) {
    const unsigned samples = (unsigned)(tone.seconds * RATE);
    std::vector<int16_t> pcm(samples);
    double phase = 0;
    for (unsigned i = 0; i < samples; ++i) {
        const double t = (double)i / RATE, along = t / tone.seconds;
        const double hz = tone.hzFrom * std::pow(tone.hzTo / tone.hzFrom, along);
        phase += 2 * 3.14159265358979 * hz / RATE;
        const double envelope = std::min(1.0, t / 0.005) * std::pow(1 - along, 2.0);
        pcm[i] = (int16_t)std::lround(9000 * envelope * (std::sin(phase) + 0.3 * std::sin(2 * phase)));
    }
    Mp3EncodeFormat format;
    format.sampleRate = RATE;
    format.mode = Mp3Mode::Mono;
    format.kbps = 64;
    return Mp3Encode(format, pcm);
}

// Reverb environments, one section each, and categories (names of at most seven letters) with their budgets.
constexpr char16_t ENVIRONMENTS[] = u"[Outdoors]\r\nRoomEffect=-1000\r\nRoomEffectHF=-800\r\nDecayTime=1.2\r\n"
                                    u"Reflections=-2800\r\nReverb=-1500\r\n\r\n"
                                    u"[Hall]\r\nRoomEffect=-1000\r\nRoomEffectHF=-300\r\nDecayTime=2.8\r\n"
                                    u"Reflections=-1200\r\nReverb=200\r\n\r\n";
constexpr char16_t CATEGORIES[] =
    u"[ui]\r\nVolume=0\r\nMinSounds=2\r\nMaxSounds=4\r\nSoundType=2\r\n\r\n"
    u"[effect]\r\nVolume=0\r\nMinSounds=8\r\nMaxSounds=24\r\nSoundType=1\r\n3DMode=1\r\n\r\n"
    u"[ambient]\r\nVolume=-300\r\nMinSounds=2\r\nMaxSounds=6\r\nSoundType=0\r\n\r\n"
    u"[voice]\r\nVolume=0\r\nMinSounds=1\r\nMaxSounds=2\r\nSoundType=4\r\n\r\n";
constexpr uint32_t ENVIRONMENTS_FILE = 175191, CATEGORIES_FILE = 175192;

} // namespace

void KitWriteSounds(KitContent* kit) {
    for (const Tone& tone : TONES) {
        KitAddAt(kit, tone.fileId, Encode(tone));
        kit->startup.push_back(tone.fileId);
    }
    for (auto [fileId, text] : {std::pair{ENVIRONMENTS_FILE, ENVIRONMENTS}, std::pair{CATEGORIES_FILE, CATEGORIES}}) {
        KitAddAt(kit, fileId, KitProfile(text));
        kit->startup.push_back(fileId);
    }
}
