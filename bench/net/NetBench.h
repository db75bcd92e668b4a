// Two message connections of one protocol without sockets, keyed alike: what the sender packs and encrypts, the
// receiver decrypts and unpacks once the bytes are handed over. Each run starts both ciphers from their keyed
// state, so it packs and unpacks the same bytes.
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "Net/Msg/MsgLocal.h"

struct NetBenchPair {
    MsgConn* sender;
    MsgConn* receiver;
    MsgRc4State sendStart;
    MsgRc4State recvStart;
};

inline NetBenchPair NetBenchConnect(uint32_t protocol, uint8_t keyByte) {
    static const uint8_t noExchange[MSG_KEY_EXCHANGE_PARAM_BYTES] = {};
    const uint8_t key[20] = {keyByte, keyByte, keyByte};
    uint8_t keyRecord[22] = {1, 22};
    memcpy(keyRecord + 2, key, 20);
    auto status = [](void*, unsigned) { return true; };
    NetBenchPair pair;
    pair.sender = MsgConnCreate(nullptr, protocol, status, sizeof noExchange, noExchange, 20, key);
    pair.receiver = MsgConnCreate(nullptr, protocol, status, sizeof noExchange, noExchange, 20, key);
    MsgConnReceive(pair.sender, keyRecord, sizeof keyRecord, nullptr);
    MsgConnReceive(pair.receiver, keyRecord, sizeof keyRecord, nullptr);
    pair.sendStart = pair.sender->sendCipher;
    pair.recvStart = pair.receiver->recvCipher;
    return pair;
}

// Before a run's sends.
inline void NetBenchRestart(NetBenchPair* pair) {
    pair->sender->sendCipher = pair->sendStart;
    pair->receiver->recvCipher = pair->recvStart;
}

// The stream of count sends as packed (plain) and as sent (cipher): the output is taken whenever it holds more
// than takeAbove bytes, before it can fill, so no write happens. Returns the send cipher's state after it.
inline MsgRc4State NetBenchCapture(NetBenchPair* pair, unsigned count, unsigned takeAbove,
                                   const std::function<void(unsigned)>& send, std::vector<uint8_t>* plain,
                                   std::vector<uint8_t>* cipher) {
    auto take = [&] {
        plain->insert(plain->end(), pair->sender->output, pair->sender->output + pair->sender->outputBytes);
        pair->sender->outputBytes = 0;
    };
    for (unsigned i = 0; i < count; ++i) {
        if (pair->sender->outputBytes > takeAbove) take();
        send(i);
    }
    take();
    *cipher = *plain;
    MsgRc4State state = pair->sendStart;
    MsgRc4Crypt(&state, (unsigned)cipher->size(), cipher->data(), cipher->data());
    return state;
}

// The sent stream as the receiver reads it, in pieces of one output buffer.
inline void NetBenchReceive(NetBenchPair* pair, const std::vector<uint8_t>& cipher) {
    for (size_t at = 0; at < cipher.size(); at += MSG_OUTPUT_BYTES) {
        size_t piece = std::min(cipher.size() - at, (size_t)MSG_OUTPUT_BYTES);
        MsgConnReceive(pair->receiver, cipher.data() + at, (unsigned)piece, nullptr);
    }
}
