/*
 * Produces random bytes by hashing a mix of a process-wide pool, the caller's bytes, clocks,
 * counters and the OS's random source. GmRandomBytes works on a local copy of the pool, folds the
 * digest into the buffer and stores a changed pool for the next call. GmRandom32 does the same for
 * a single word.
 */
#include <atomic>
#include <bit>

#include "Base/Crypt/Crypt.h"
#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Net/GameLib/GmPassword.h"

constexpr unsigned GM_POOL_BYTES = 20;

// Shared by every thread without a lock: calls that overlap may lose each other's update, which leaves the
// pool no weaker. Atomic words keep that overlap defined.
static std::atomic<uint32_t> s_pool[GM_POOL_BYTES / 4];

void GmRandomBytes(unsigned count, void* buffer) {
    ASSERT(count);
    ASSERT(buffer);
    // The buffer is input as well as output, so its bytes must be initialised before the call.
    uint8_t* bytes = (uint8_t*)buffer;
    uint8_t pool[GM_POOL_BYTES];
    for (unsigned i = 0; i < GM_POOL_BYTES / 4; ++i)
        WriteLe32(pool + 4 * i, s_pool[i].load(std::memory_order_relaxed));

    // Taking the larger size and wrapping both indexes reaches every byte on either side. With
    // count 4, buffer byte 0 goes into pool bytes 0, 4, 8, 12 and 16, and the digest is folded
    // back the same way.
    unsigned steps = count > GM_POOL_BYTES ? count : GM_POOL_BYTES;
    for (unsigned step = 0; step < steps; ++step)
        pool[step % GM_POOL_BYTES] ^= bytes[step % count];

    uint32_t w[GM_POOL_BYTES / 4];
    for (unsigned i = 0; i < GM_POOL_BYTES / 4; ++i)
        w[i] = ReadLe32(pool + 4 * i);
    w[0] ^= ExeTimeGetMs();
    // w[0] has to change first, as its rotated copies carry the time into w[1] and w[3]. w[4]
    // takes no clock or counter, only the OS's bytes below.
    w[1] ^= std::rotl(w[0], 1);
    w[2] ^= (uint32_t)ExeTimeGetFileTime();
    w[3] ^= std::rotl(w[0], 1);
    w[0] ^= ExeGetPerfCounter(EXE_PERF_SOCK_ACCEPTED);
    w[1] ^= std::rotl(w[0], 1);
    w[2] ^= ExeGetPerfCounter(EXE_PERF_SOCK_CONNECTS_STARTED);
    w[3] ^= std::rotl(w[0], 1);
    // The clocks and counters are guessable; the OS's source is not.
    uint8_t os[GM_POOL_BYTES];
    OsGetRandomBytes(os, sizeof os);
    for (unsigned i = 0; i < GM_POOL_BYTES / 4; ++i)
        WriteLe32(pool + 4 * i, w[i] ^ ReadLe32(os + 4 * i));

    uint8_t digest[CRYPT_SHA1_BYTES];
    CryptHash(CRYPT_ALGORITHM_SHA1, digest, sizeof pool, pool);
    for (unsigned step = 0; step < steps; ++step)
        bytes[step % count] ^= digest[step % GM_POOL_BYTES];
    // Keeps the pool xored with its digest, so the words carried to the next call are not the ones
    // just hashed.
    for (unsigned i = 0; i < GM_POOL_BYTES / 4; ++i)
        s_pool[i].store(ReadLe32(pool + 4 * i) ^ ReadLe32(digest + 4 * i), std::memory_order_relaxed);
    OsZeroSecure(pool, sizeof pool);
    OsZeroSecure(os, sizeof os);
}

void GmRandom32(uint32_t* value) {
    uint8_t bytes[4];
    // The old value is mixed in too, so *value must be initialised.
    WriteLe32(bytes, *value);
    GmRandomBytes(sizeof bytes, bytes);
    *value = ReadLe32(bytes);
}
