// Fireworks: launches, bursts, particle ageing and the sprite layers.
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Env/EnvFireworks.h"

namespace {

// Simulates fireworks and rebuilds their sprites on every EnvFireworksUpdate. Countdown timers
// launch bursts; a burst adds particles to the layers until its Update returns false, and the
// particles then live on without it. AgeParticles moves them and drops the expired ones, after
// which each survivor becomes a camera-style quad in its layer's dynaset. All particles of one
// EnvFireworks share a single light, held by one particle at a time through lightOwned. The count
// of live bursts is shared by every EnvFireworks.
constexpr float PI = 3.14159265f;
// Must match the layout of SpriteVertex: three position floats, a packed colour, then two texture
// coordinates.
constexpr uint32_t SPRITE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0; // 0x109
constexpr float FLASH_START = 250, FLASH_END = 5000, FLASH_LIFE = 0.6f;
constexpr float TRAIL_START = 100, TRAIL_END = 2000, TRAIL_LIFE = 2.0f;
constexpr float FLIGHT_TIME = 1.0f;
constexpr float TRAIL_RATE = 40.0f;
constexpr unsigned KIND3_PARTICLES = 100, KIND2_PARTICLES = 60;
constexpr float KIND3_START = 100, KIND3_END = 1000, KIND3_SPEED = 2000, PARTICLE_LIFE = 2.0f;
constexpr float KIND2_START = 100, KIND2_END = 500, KIND2_SPEED = 1200, KIND2_SPEED_RANGE = 1300;
constexpr float LIGHT_FACTOR = 2.0f;
constexpr float LAUNCH_RADIUS = 14036.0f;
// Looping, as sound type 1.
constexpr uint32_t SOUND_FLAGS = SND_FLAG_LOOPING | 1;
// Explode picks a column with % 6, so the row length and that number must change together.
constexpr uint32_t PALETTES[2][6] = {{0xFF10F7FF, 0xFF0096E9, 0xFF00D3FF, 0xFFEE4500, 0xFFC82900, 0xFFF79E00},
                                     {0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990}};
// The two ends between which Update draws the longest delay; a second random factor then scales it
// down.
struct LaunchKind {
    float first, second;
};
constexpr LaunchKind LAUNCHES[ENV_FIREWORKS_KINDS] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};
// These values index both LAUNCHES and the timers, so their order must match the table.
enum { KIND_FLASH = 0, KIND_ROCKET2 = 1, KIND_ROCKET3 = 2 };

// Raised and lowered only by the EnvBurst constructor and destructor, so a burst that is not
// deleted would use up a place for good.
unsigned s_liveBursts;

// A zero vector has no direction and yields {0, 0, -1}, which avoids a division by zero.
Vec3 Normalized(const Vec3& v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Vec3{v.x / length, v.y / length, v.z / length} : Vec3{0, 0, -1};
}

// Up is negative z here. The point lies at LAUNCH_RADIUS horizontally, on the half where y is not
// positive, and e sets the height: z runs from about -2738 to about -13349.
Vec3 RandomSkyPoint() {
    float a = RandFloatRange(-PI, 0);
    float e = RandFloatRange(0.19634955f, 1.2566371f);
    return {std::cos(a) * LAUNCH_RADIUS, std::sin(a) * LAUNCH_RADIUS, -std::sin(e) * LAUNCH_RADIUS};
}

void AddParticle(EnvFireworks* fw, unsigned layer, EnvParticle particle, bool wantsLight) {
    // The first particle that asks while the light is free gets it and keeps it until it expires
    // in AgeParticles; later ones go without.
    particle.carriesLight = wantsLight && !fw->lightOwned;
    if (particle.carriesLight) fw->lightOwned = 1;
    fw->particles[layer].Add(particle);
}

// The particle starts at rest with no acceleration, and callers set a velocity afterwards. fadeIn
// and hold are fractions of the life, not seconds: 0.1 of a 2 second life is 0.2 seconds.
EnvParticle Particle(const Vec3& position, float life, float startSize, float endSize, uint32_t colour, float fadeIn,
                     float hold) {
    return {position, {0, 0, 0}, {0, 0, 0}, 0, life, startSize, endSize, colour, 0, fadeIn, hold};
}

} // namespace

// Base of the launched effects, which are deleted through this type and therefore need the virtual
// destructor. The burst keeps a plain pointer to its EnvFireworks and must not outlive it.
class EnvBurst {
public:
    explicit EnvBurst(EnvFireworks* fw) : m_fireworks(fw) { ++s_liveBursts; }
    virtual ~EnvBurst() { --s_liveBursts; }
    // False once the burst is over.
    virtual bool Update(float seconds) = 0;

protected:
    EnvFireworks* m_fireworks;
};

namespace {

// Emits one white particle that asks for the light and is over at its first update.
class FlashBurst final : public EnvBurst {
public:
    using EnvBurst::EnvBurst;
    bool Update(float) override {
        AddParticle(m_fireworks, 0, Particle(RandomSkyPoint(), FLASH_LIFE, FLASH_START, FLASH_END, 0xFFFFFFFF, 0.1f, 0),
                    true);
        return false;
    }
};

class RocketBurst final : public EnvBurst {
public:
    RocketBurst(EnvFireworks* fw, unsigned kind) : EnvBurst(fw), m_kind(kind), m_target(RandomSkyPoint()) {
        // Same x and y as the target, so the rocket climbs straight up from z = 0.
        m_start = {m_target.x, m_target.y, 0};
    }
    bool Update(float seconds) override {
        m_age += seconds;
        // Clamped so that a long step cannot carry the trail beyond the target.
        float k = std::fmin(m_age / FLIGHT_TIME, 1.0f);
        Vec3 position = {m_start.x + (m_target.x - m_start.x) * k, m_start.y + (m_target.y - m_start.y) * k,
                         m_start.z + (m_target.z - m_start.z) * k};
        m_trail += seconds;
        // Adds at most one puff per update, and the remainder is dropped. With steps of 0.016 the
        // sum passes 0.025 on every second update.
        if (m_trail > 1.0f / TRAIL_RATE) {
            m_trail = 0;
            AddParticle(m_fireworks, 2, Particle(position, TRAIL_LIFE, TRAIL_START, TRAIL_END, 0x30FFFFFF, 0.1f, 0.4f),
                        false);
        }
        // The same call then returns false, and the burst is deleted before it could explode
        // again.
        if (m_age > FLIGHT_TIME) Explode();
        return m_age < FLIGHT_TIME;
    }

private:
    void Explode() {
        uint32_t colour = PALETTES[m_fireworks->palette ? 1 : 0][RandLcg15() % 6];
        if (m_kind == KIND_ROCKET2) {
            float r = RandFloat();
            // One random r drives both speed and flash size, so faster rings come with bigger
            // flashes: r = 0.5 gives speed 1850 and a flash growing to 5750.
            float speed = KIND2_SPEED + KIND2_SPEED_RANGE * r;
            // m is the axis of the ring; the particles below fly at right angles to it.
            Vec3 m = Normalized(EnvFireworksRandomDirection());
            EnvParticle flash = Particle(m_target, FLASH_LIFE, FLASH_START, FLASH_END * (0.8f + 0.7f * r), 0xFFFFFFFF,
                                         RandFloatRange(0.05f, 0.15f), RandFloatRange(0, 0.6f));
            AddParticle(m_fireworks, 0, flash, false);
            for (unsigned i = 0; i < KIND2_PARTICLES; ++i) {
                EnvParticle p = Particle(m_target, PARTICLE_LIFE, KIND2_START, KIND2_END, colour, 0.1f, 0.3f);
                // The last particle has no size and stays at the centre. It is never seen and
                // exists to carry the light, whose colour and fade follow it.
                bool last = i + 1 == KIND2_PARTICLES;
                if (last) {
                    p.startSize = p.endSize = 0;
                } else {
                    Vec3 d = Normalized(EnvFireworksRandomDirection());
                    float dot = d.x * m.x + d.y * m.y + d.z * m.z;
                    // A direction almost along m would leave very little after the projection, so
                    // it is drawn once more.
                    if (dot >= 0.95f) {
                        d = Normalized(EnvFireworksRandomDirection());
                        dot = d.x * m.x + d.y * m.y + d.z * m.z;
                    }
                    // Removing the part along m leaves a vector in the ring's plane; normalizing
                    // it gives all the particles the same speed.
                    Vec3 v = Normalized({d.x - dot * m.x, d.y - dot * m.y, d.z - dot * m.z});
                    p.velocity = {v.x * speed, v.y * speed, v.z * speed};
                }
                AddParticle(m_fireworks, 0, p, last);
            }
            return;
        }
        for (unsigned i = 0; i < KIND3_PARTICLES; ++i) {
            EnvParticle p = Particle(m_target, PARTICLE_LIFE, KIND3_START, KIND3_END, colour, 0.1f, 0.3f);
            bool last = i + 1 == KIND3_PARTICLES;
            if (last) {
                p.startSize = p.endSize = 0;
            } else {
                Vec3 d = Normalized(EnvFireworksRandomDirection());
                // Equal speed in random directions makes an expanding sphere instead of a ring.
                p.velocity = {d.x * KIND3_SPEED, d.y * KIND3_SPEED, d.z * KIND3_SPEED};
            }
            AddParticle(m_fireworks, 1, p, last);
        }
    }

    unsigned m_kind;
    Vec3 m_target, m_start = {};
    float m_age = 0, m_trail = 0;
};

void SetLightBlack(EnvFireworks* fw) {
    const uint8_t black[3] = {0, 0, 0};
    GrLightSetColor(fw->light, black, 0);
}

// Ages and moves every particle; the box grows over those that live on.
void AgeParticles(EnvFireworks* fw, float t, Vec3* low, Vec3* high) {
    for (TArray<EnvParticle>& layer : fw->particles) {
        // Counting down keeps the indices still to be visited valid when an entry is deleted.
        for (unsigned i = layer.Count(); i-- > 0;) {
            EnvParticle& p = layer[i];
            p.age += t;
            if (p.age > p.lifetime) {
                // The light has to go dark and be released here, or no later particle could take
                // it.
                if (p.carriesLight) {
                    SetLightBlack(fw);
                    fw->lightOwned = 0;
                }
                layer.DeleteUnordered(i);
                continue;
            }
            float* position = &p.position.x;
            float* velocity = &p.velocity.x;
            const float* acceleration = &p.acceleration.x;
            for (unsigned axis = 0; axis < 3; ++axis) {
                float dv = acceleration[axis] * t;
                // Adding half the velocity change is exact for constant acceleration: from rest
                // with acceleration 10 and t = 0.5, the move is 0.5 * 2.5 = 1.25.
                position[axis] += t * (velocity[axis] + dv / 2);
                velocity[axis] += dv;
            }
            low->x = std::fmin(low->x, p.position.x), low->y = std::fmin(low->y, p.position.y);
            low->z = std::fmin(low->z, p.position.z);
            high->x = std::fmax(high->x, p.position.x), high->y = std::fmax(high->y, p.position.y);
            high->z = std::fmax(high->z, p.position.z);
        }
    }
}

struct SpriteVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

} // namespace

// t is the share of life used, from 0 to 1. With fadeIn 0.1 and hold 0.3, t = 0.05 gives 0.5, t =
// 0.25 gives 1 and t = 0.7 gives 0.5. fadeIn plus hold must stay below 1, or the last division
// breaks down; the bursts here reach 0.75 at most.
float EnvParticleFade(const EnvParticle& p, float t) {
    if (p.fadeIn != 0 && t < p.fadeIn) return t / p.fadeIn;
    float full = p.fadeIn + p.hold;
    if (t < full) return 1;
    return 1 - (t - full) / (1 - full);
}

Vec3 EnvFireworksRandomDirection() {
    // Scales a 15-bit number to -1..1: 0 gives -1 and 32767 gives about 1.
    constexpr float C = 6.1037019e-05f;
    float z = (float)RandLcg15() * C - 1;
    float y = (float)RandLcg15() * C - 1;
    float x = (float)RandLcg15() * C - 1;
    // Points closer than 0.1 to the centre are replaced. The others keep their varying length, so
    // callers normalize the result.
    if (x * x + y * y + z * z < 0.010000001f) return {0, 0, -1};
    return {x, y, z};
}

unsigned EnvFireworksLiveBursts() {
    return s_liveBursts;
}

EnvFireworks* EnvFireworksCreate(const char16_t* const textures[ENV_FIREWORKS_LAYERS], const char16_t* sound,
                                 uint32_t palette) {
    auto* fw = new EnvFireworks{};
    fw->palette = palette;
    for (TArray<EnvParticle>& layer : fw->particles)
        layer.SetGrowthStep(3);
    const uint8_t black[3] = {0, 0, 0};
    fw->light = GrLightCreate(0, black, 0);
    GrLightSetDirection(fw->light, {0, 0, 1}, false);
    HGrMaterial materials[ENV_FIREWORKS_LAYERS];
    for (unsigned j = 0; j < ENV_FIREWORKS_LAYERS; ++j) {
        fw->layers[j] = GrDynasetCreate(SPRITE_FVF, 0);
        HGrTexture texture = GrTextureLoad(textures[j], 0);
        const uint32_t op = j == 2 ? 7 : 4, flags = 0x1E2;
        const int32_t array = -1, transform = -1;
        materials[j] = GrMaterialCreate(1, &texture, &op, &flags, &array, &transform, 0x1C0, j == 2 ? 9 : 10);
        // The material has been built, so only this local handle is dropped; the dynasets stay in
        // fw until EnvFireworksDelete.
        HandleClose(texture);
    }
    fw->model = GrModelCreate(ENV_FIREWORKS_LAYERS, (const HGrGeoset*)fw->layers, materials, nullptr, nullptr);
    for (HGrMaterial material : materials)
        HandleClose(material);
    // The model takes its transform from the world matrix, so identity is loaded for the call and
    // the caller's matrix restored afterwards.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(fw->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    if (sound) fw->sound = SndPlay(sound, SOUND_FLAGS);
    return fw;
}

void EnvFireworksDelete(EnvFireworks* fw) {
    // Deleting the bursts also lowers s_liveBursts; otherwise they would go on counting against
    // other fireworks.
    for (unsigned i = 0; i < fw->bursts.Count(); ++i)
        delete fw->bursts[i];
    fw->bursts.Free();
    HandleClose(fw->model);
    for (HGrDynaset layer : fw->layers)
        HandleClose(layer);
    HandleClose(fw->light);
    if (fw->sound) HandleClose(fw->sound);
    for (TArray<EnvParticle>& layer : fw->particles)
        layer.Free();
    delete fw;
}

void EnvFireworksUpdate(EnvFireworks* fw, float t, const Vec3&, const Vec3& c) {
    for (unsigned kind = 0; kind < ENV_FIREWORKS_KINDS; ++kind) {
        fw->timers[kind] -= t;
        // Each kind launches at most once per update, however large t is.
        if (fw->timers[kind] > 0) continue;
        float r1 = RandFloat(), r2 = RandFloat();
        const LaunchKind& launch = LAUNCHES[kind];
        // With both random values at 0.5, kind 0 waits 0.5 * (5 - 4 * 0.5) = 1.5.
        fw->timers[kind] = r2 * (launch.first + (launch.second - launch.first) * r1);
        EnvBurst* burst = kind == KIND_FLASH ? (EnvBurst*)new FlashBurst(fw) : new RocketBurst(fw, kind);
        // The new burst has already counted itself, so exactly ENV_FIREWORKS_MAX_BURSTS may live.
        // The timer is already set again, so a refused launch is lost, not postponed.
        if (s_liveBursts > ENV_FIREWORKS_MAX_BURSTS)
            delete burst;
        else
            fw->bursts.Add(burst);
    }
    // r and u span the sprite plane: r is horizontal and perpendicular to c, and u is the cross
    // product of c and r. For c = {0, 1, 0} they are {1, 0, 0} and {0, 0, -1}, which is up.
    Vec3 r = Normalized({c.y, -c.x, 0});
    Vec3 u = {c.y * r.z - c.z * r.y, c.z * r.x - c.x * r.z, c.x * r.y - c.y * r.x};

    Vec3 low = {1e30f, 1e30f, 1e30f}, high = {-1e30f, -1e30f, -1e30f};
    // Runs before the bursts, so particles born in this update are first drawn at age 0.
    AgeParticles(fw, t, &low, &high);
    for (unsigned i = fw->bursts.Count(); i-- > 0;) {
        if (fw->bursts[i]->Update(t)) continue;
        delete fw->bursts[i];
        fw->bursts.DeleteOrdered(i);
    }
    // The box is still inverted when no particle survived the ageing, so it collapses to the
    // origin.
    if (low.x > high.x) low = high = {0, 0, 0};

    for (unsigned j = 0; j < ENV_FIREWORKS_LAYERS; ++j) {
        const TArray<EnvParticle>& layer = fw->particles[j];
        unsigned n = layer.Count();
        auto* vertices = (SpriteVertex*)GrDynasetLockVertices(fw->layers[j], 4 * n);
        uint16_t* indices = GrDynasetLockIndices(fw->layers[j], 6 * n);
        for (unsigned i = 0; i < n; ++i) {
            const EnvParticle& p = layer[i];
            float life = p.lifetime > 0 ? p.age / p.lifetime : 1;
            float tp = std::fmin(std::fmax(life, 0.0f), 1.0f);
            float s = p.startSize + tp * (p.endSize - p.startSize);
            float f = EnvParticleFade(p, tp);
            // Integer scaling that rounds down: alpha 0x30 at fade 0.5 gives 48 * 127 / 255 = 23.
            uint32_t alpha = (p.colour >> 24) * (uint32_t)std::floor(f * 255) / 255;
            uint32_t colour = (p.colour & 0xFFFFFF) | alpha << 24;
            const float corners[4][4] = {
                {-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {0.5f, -0.5f, 1, 1}, {-0.5f, -0.5f, 0, 1}};
            for (unsigned k = 0; k < 4; ++k) {
                float a = corners[k][0] * s, b = corners[k][1] * s;
                vertices[4 * i + k] = {p.position.x + a * r.x + b * u.x,
                                       p.position.y + a * r.y + b * u.y,
                                       p.position.z + a * r.z + b * u.z,
                                       colour,
                                       corners[k][2],
                                       corners[k][3]};
            }
            // Indices are 16 bits wide, so a layer can address at most 16384 particles.
            const uint16_t base = (uint16_t)(4 * i);
            const uint16_t quad[6] = {base,
                                      (uint16_t)(base + 1),
                                      (uint16_t)(base + 3),
                                      (uint16_t)(base + 3),
                                      (uint16_t)(base + 1),
                                      (uint16_t)(base + 2)};
            for (unsigned k = 0; k < 6; ++k)
                indices[6 * i + k] = quad[k];
            if (p.carriesLight) {
                // The light shines from the particle towards the origin, and its strength follows
                // the fade up to LIGHT_FACTOR. This also works for the carriers of zero size.
                GrLightSetDirection(fw->light, Normalized({-p.position.x, -p.position.y, -p.position.z}), false);
                const uint8_t rgb[3] = {(uint8_t)(p.colour >> 16), (uint8_t)(p.colour >> 8), (uint8_t)p.colour};
                GrLightSetColor(fw->light, rgb, LIGHT_FACTOR * f);
            }
        }
        GrDynasetUnlockVertices(fw->layers[j], low, high);
        GrDynasetUnlockIndices(fw->layers[j]);
    }
}
