/*
 * Pins down how a name and password become a digest, how the digest and two numbers become a
 * proof, and that random fills differ from call to call. One table compares pairs of inputs that
 * must or must not share a digest. A second test runs the same inputs through the peer's own
 * functions and feeds each side's digest into its own proof, so both steps must agree byte for
 * byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Net/GameLib/GmPassword.h"
#include "Net/Peer/PeerMsg.h"

namespace {

std::vector<uint8_t> Digest(const std::u16string& name, const std::u16string& password) {
    std::vector<uint8_t> digest(GM_PASSWORD_DIGEST_BYTES);
    GmPasswordDigest(name.c_str(), password.c_str(), digest.data());
    return digest;
}

TEST(GmPassword, DigestRules) {
    // Both strings sit exactly at their limit, so one more character must change nothing: the 64th
    // of the name and the 101st of the password are dropped. Removing one instead leaves 62 or 99,
    // which must change the digest.
    const std::u16string name63(63, u'n'), password100(100, u'p');
    struct {
        std::u16string name, password, sameName, samePassword;
        bool same;
    } cases[] = {
        {u"MiXeD.Name", u"Secret", u"mixed.name", u"Secret", true},
        {u"name", u"Secret", u"name", u"secret", false},   // the password's case counts
        {u"\u00C9cole", u"x", u"\u00E9cole", u"x", false}, // only A-Z are lowered
        {name63 + u"X", u"x", name63, u"x", true},         // names count 63 characters
        {name63, u"x", name63.substr(1), u"x", false},
        {u"n", password100 + u"Q", u"n", password100, true}, // passwords count 100
        {u"n", password100, u"n", password100.substr(1), false},
        {u"ab", u"c", u"a", u"bc", false}, // the password comes first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(Digest(c.name, c.password) == Digest(c.sameName, c.samePassword), c.same);
    }
}

TEST(GmPassword, DigestAndProofMatchThePeer) {
    const std::u16string names[] = {u"", u"Account.Name", std::u16string(80, u'Z')};
    const std::u16string passwords[] = {u"", u"p\u00E4ss w\u4E2Drd", std::u16string(130, u'w')};
    for (const std::u16string& name : names) {
        for (const std::u16string& password : passwords) {
            std::vector<uint8_t> ours = Digest(name, password);
            uint8_t theirs[20];
            PeerPasswordDigest(name, password, theirs);
            // The proofs take these digests as input, so comparing them means something only once
            // the digests agree.
            ASSERT_EQ(std::memcmp(ours.data(), theirs, 20), 0);
            uint8_t ourProof[20], theirProof[20];
            GmPasswordProof(0x12345678, 0xCAFEF00D, ours.data(), ourProof);
            PeerPasswordProof(0x12345678, 0xCAFEF00D, theirs, theirProof);
            EXPECT_EQ(std::memcmp(ourProof, theirProof, 20), 0);
        }
    }
}

TEST(GmRandom, EqualBuffersGiveDifferentBytes) {
    for (unsigned count : {4u, 20u, 21u, 1000u}) {
        SCOPED_TRACE(count);
        // Both buffers start as zeros, so a difference between them can only come from the calls.
        std::vector<uint8_t> a(count, 0), b(count, 0);
        GmRandomBytes(count, a.data());
        GmRandomBytes(count, b.data());
        EXPECT_NE(a, b);
    }
    uint32_t first = 0, second = 0;
    GmRandom32(&first);
    GmRandom32(&second);
    EXPECT_NE(first, second);
}

} // namespace
