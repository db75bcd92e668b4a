/*
 * Plays the client's authentication server, the door of its game server and its web portal, all
 * three over one shared CPeerRealm that holds accounts, tokens, tickets, worlds and settings. A
 * client first gets a portal session, logs in there and asks for a token; it spends the token in
 * C_LOGIN on an authentication connection, and a game request there leaves a ticket in the realm.
 * The game role then looks for the ticket that matches the key and character id in the
 * connection's preamble, and goes on to the scripted steps, a world or character creation.
 * Connections run on threads of their own, so the realm's state is read and written under m_lock,
 * which is not recursive: code that holds it must not call anything that takes it again, and
 * replies are sent after it is released.
 */
#include "Net/Peer/PeerAuth.h"

#include <nettle/base64.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Goes out in S_READY and later enters PeerPasswordProof when a password changes. The client
// computes its proof from the value it was sent, so both uses must stay the same number.
constexpr uint32_t PEER_SERVER_VALUE = 0x5EED0001;
constexpr uint32_t PEER_ANNOUNCED = 1;
// The length of user ids, character ids, game keys and tokens alike. The game role cuts two pieces
// of this length out of the preamble to find a ticket, so a change here has to reach those offsets
// too.
constexpr unsigned PEER_ID_BYTES = 16;
// A character summary's word of chapter (bits 0-3) and level (bits 4-8).
constexpr size_t SUMMARY_LEVEL_AT = 28;
// The largest total that C_BLOB accepts. It equals the bound of S_BLOB's array in the table below,
// so a blob that was stored can also be sent back at the next login.
constexpr unsigned PEER_UPLOAD_MAX = 2048;
constexpr uint16_t PEER_ADDRESS_FAMILY_INET = 2;
// In host order; LoopbackAddress writes it from the high byte down, which gives 7F 00 00 01.
constexpr uint32_t PEER_LOOPBACK = 0x7F000001;
constexpr uint32_t GAME_DEFAULT = 11; // a game request's type: the account's default map

using namespace PeerField;

// Authentication messages: the client's, then the server's.
enum : uint32_t {
    C_HEARTBEAT = 0,
    C_USER = 1,
    C_INSTALL = 2,
    C_SHOP_INIT = 4,
    C_CHANGE_NAME = 5,
    C_DELETE = 7,
    C_CREATE = 9,
    C_SELECT = 10,
    C_DISTRICTS = 11,
    C_FRIEND_UPDATE = 12,
    C_LOGOUT = 13,
    C_STATUS = 14,
    C_COMMAND = 17,
    C_LANGUAGE = 22,
    C_RESEND_EMAIL = 23,
    C_RESET_PASS = 24,
    C_CHANGE_PASS = 25,
    C_FRIEND_ADD = 26,
    C_FRIEND_RENAME = 27,
    C_BLOB_CHUNK = 32,
    C_BLOB = 33,
    C_BLOB_CRC = 35,
    C_GAME_KEYED = 37,
    C_DIALOG = 38,
    C_SHOP_CATALOG = 39,
    C_GAME = 41,
    C_RENAME = 42,
    C_SHOP_CHECKOUT = 44,
    C_SHOP_END = 45,
    C_SHOP_BITS = 53,
    C_PAID_RENAME = 55,
    C_LOGIN = 56,
};
// These numbers overlap the client's: 4 is C_SHOP_INIT from the client and S_TEXT from the server.
// An id therefore has a meaning only together with its direction, and the two directions have
// separate tables.
enum : uint32_t {
    S_READY = 1,
    S_RESULT = 3,
    S_TEXT = 4,
    S_CHARACTER = 7,
    S_GAME_SERVER = 9,
    S_FRIEND = 10,
    S_LOGIN_RESULT = 17,
    S_ACCOUNT_STATE = 20,
    S_BLOB = 22,
    S_DISTRICTS = 26,
    S_FINISH = 27,
    S_SHOP_STATUS = 28,
    S_SHOP_CATALOG = 29,
    S_SHOP_ITEM = 35,
    S_SHOP_BITS = 38,
};

// Reads byte by byte, so p needs no alignment, but four bytes must be there. The casts come before
// the shifts because a byte of 0x80 or more, shifted by 24 as a signed int, would not fit.
uint32_t Le32(const uint8_t* p) {
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

std::vector<uint8_t> RandomBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t done = 0;
    // getrandom may deliver fewer bytes than asked, or fail when a signal interrupts it. Only a
    // positive count moves done forward; after anything else the loop asks again for the rest.
    while (done < count) {
        ssize_t got = getrandom(bytes.data() + done, count - done, 0);
        if (got > 0) done += (size_t)got;
    }
    return bytes;
}

// An account's character keeps its id when the peer starts again, as a server's stored characters do: the client
// that played him before asks for his games by that id. Two 64-bit FNV-1a sums of the account's and his name.
std::vector<uint8_t> StableId(const std::u16string& account, const std::u16string& character) {
    std::vector<uint8_t> id;
    // The two sums differ in their starting value only and run over the same input. Each gives 8
    // bytes, together the 16 of PEER_ID_BYTES.
    for (uint64_t sum : {0xCBF29CE484222325ull, 0x84222325CBF29CE4ull}) {
        // The zero unit added to each name marks where it ends: without it the account "ab" with
        // the character "c" would hash like "a" with "bc". The spelling counts, so "Anna" and
        // "anna" give different ids although SameName takes them for equal.
        for (const std::u16string* text : {&account, &character})
            for (char16_t c : *text + u'\0') {
                sum = (sum ^ (uint64_t)(c & 0xFF)) * 0x100000001B3ull;
                sum = (sum ^ (uint64_t)(c >> 8)) * 0x100000001B3ull;
            }
        for (unsigned i = 0; i < 8; ++i)
            id.push_back((uint8_t)(sum >> (8 * i)));
    }
    return id;
}

// Folds ASCII letters only, 'A' (65) to 'a' (97). Other letters stay as they are, so two names
// that differ in the case of an accented letter are different names here.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? (char16_t)(c + 32) : c;
}
// The sizes are compared first because this form of std::equal reads as many units from b as a
// has, and would run past the end of a shorter b.
bool SameName(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Lower(x) == Lower(y); });
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A surrogate pair becomes one code point, and ++i consumes its second half. For D83D
        // DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The check of i + 1 keeps a first half at
        // the end of the text from reading beyond it.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits, and the shifts bind tighter than the ORs. U+20AC,
            // for example, becomes E2 82 AC.
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | c >> 18);
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        uint8_t b = (uint8_t)text[i];
        // The lead byte tells how many continuation bytes follow, and the mask 0x3F >> extra keeps
        // its payload: 5 bits for one more byte, 4 for two, 3 for three. The cast to uint8_t above
        // matters where char is signed, since the comparisons need values from 0 to 255.
        unsigned extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        uint32_t c = extra ? b & (0x3F >> extra) : b;
        for (unsigned k = 1; k <= extra && i + k < text.size(); ++k)
            c = c << 6 | ((uint8_t)text[i + k] & 0x3F);
        i += extra + 1;
        // Code points past 16 bits are split in two halves of 10 bits. 0x1F600 less 0x10000 is
        // 0xF600; its upper part 0x3D gives D83D and its lower part 0x200 gives DE00, the reverse
        // of Utf8.
        if (c >= 0x10000) {
            out += (char16_t)(0xD800 + ((c - 0x10000) >> 10));
            out += (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += (char16_t)c;
        }
    }
    return out;
}

// Works in one pass over the source, so the ampersands it writes itself are not escaped a second
// time.
std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// The text of the first element of the name in a request document, unescaped; false when there is none.
bool Element(const std::string& doc, const std::string& name, std::string* text) {
    // A plain search for the bare tag, not an XML parser: an element written with attributes is
    // not found. The text behind the pointer changes only when both tags are there.
    size_t start = doc.find("<" + name + ">");
    if (start == std::string::npos) return false;
    start += name.size() + 2;
    size_t end = doc.find("</" + name + ">", start);
    if (end == std::string::npos) return false;
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    text->clear();
    // An entity is replaced and stepped over in one go, so its result is not looked at again:
    // "&amp;lt;" becomes "&lt;" and not "<". An entity outside the table is copied as it stands,
    // character by character.
    for (size_t i = start; i < end;) {
        bool entity = false;
        for (const auto& [code, c] : kEntities) {
            if (doc.compare(i, strlen(code), code) == 0) {
                *text += c;
                i += strlen(code);
                entity = true;
                break;
            }
        }
        if (!entity) *text += doc[i++];
    }
    return true;
}

bool Base64Decode(const std::string& text, std::string* out) {
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    // The extra byte keeps the buffer from being empty when the text is. After the update, length
    // is the number of bytes decoded.
    std::vector<uint8_t> bytes(BASE64_DECODE_LENGTH(text.size()) + 1);
    size_t length = bytes.size();
    // The update fails on a character outside the alphabet, the final call on input that stops in
    // the middle of a group or lacks its padding. In both cases out keeps its old content.
    if (!base64_decode_update(&ctx, &length, bytes.data(), text.size(), text.data()) || !base64_decode_final(&ctx))
        return false;
    out->assign((const char*)bytes.data(), length);
    return true;
}

// The portal reports a failure twice: as the HTTP status, and as the numeric code in the body that
// tells the reasons apart, since the refusals here share status 403.
PeerHttpAnswer PortalError(unsigned status, uint32_t code) {
    return {status, "<Error>\n\t<code>" + std::to_string(code) + "</code>\n</Error>\n", PeerHttpAnswer::NORMAL};
}

// The size check has to come first, because the subtraction would wrap for a text shorter than the
// ending. The portal routes by path endings, so whatever stands before them in the path is
// ignored.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && !text.compare(text.size() - end.size(), end.size(), end);
}

// The 24-byte socket address of 127.0.0.1 at the port: family, port and address in network order, 16 zeros.
std::vector<uint8_t> LoopbackAddress(uint16_t port) {
    std::vector<uint8_t> address(24);
    address[0] = (uint8_t)PEER_ADDRESS_FAMILY_INET;
    // The high byte goes first: port 8080 is 0x1F90 and is stored as 1F 90. The other bytes of the
    // vector start at zero, which covers the second byte of the family and the padding.
    address[2] = (uint8_t)(port >> 8);
    address[3] = (uint8_t)port;
    for (int i = 0; i < 4; ++i)
        address[4 + i] = (uint8_t)(PEER_LOOPBACK >> (24 - 8 * i));
    return address;
}

// The servers' tables of the authentication protocol.
PeerChannel PeerAuthChannel() {
    // The first entry of a row repeats the id, and a message's field list leaves it out: for
    // C_SELECT, fields[0] is the transaction id and fields[1] the name. An array takes two fields,
    // its count and then its bytes, so the summary of C_CREATE is fields[3] and the bytes of
    // C_BLOB_CHUNK are fields[2]. Changing a row shifts the indexes that the session code uses.
    PeerChannel channel;
    const unsigned name = 20, account = 64, text = 256;
    channel.fromClient = {
        {C_HEARTBEAT, {C_HEARTBEAT, W}},
        {C_USER, {C_USER, Text(32), Text(32)}},
        {C_INSTALL, {C_INSTALL, W, Block(16)}},
        {C_SHOP_INIT, {C_SHOP_INIT, W}},
        {C_CHANGE_NAME, {C_CHANGE_NAME, W, W, Block(20), Block(20), Text(account)}},
        {C_DELETE, {C_DELETE, W, Text(name)}},
        {C_CREATE, {C_CREATE, W, Text(name), ArrayOf(0, 64), VAR}},
        {C_SELECT, {C_SELECT, W, Text(name)}},
        {C_DISTRICTS, {C_DISTRICTS, W, W, W, W}},
        {C_FRIEND_UPDATE, {C_FRIEND_UPDATE, W, W, Block(16)}},
        {C_LOGOUT, {C_LOGOUT, W}},
        {C_STATUS, {C_STATUS, W}},
        {C_COMMAND, {C_COMMAND, Text(text)}},
        {C_LANGUAGE, {C_LANGUAGE, W}},
        {C_RESEND_EMAIL, {C_RESEND_EMAIL, W}},
        {C_RESET_PASS, {C_RESET_PASS, W, Text(account)}},
        {C_CHANGE_PASS, {C_CHANGE_PASS, W, W, Block(20), Block(20)}},
        {C_FRIEND_ADD, {C_FRIEND_ADD, W, W, Text(name), Text(name)}},
        {C_FRIEND_RENAME, {C_FRIEND_RENAME, W, Block(16), Text(name)}},
        {C_BLOB_CHUNK, {C_BLOB_CHUNK, W, ArrayOf(0, 512), VAR}},
        {C_BLOB, {C_BLOB, W, W}},
        {C_BLOB_CRC, {C_BLOB_CRC, W}},
        {C_GAME_KEYED, {C_GAME_KEYED, W, W, W, W, W, Block(16)}},
        {C_DIALOG, {C_DIALOG, Int(1)}},
        {C_SHOP_CATALOG, {C_SHOP_CATALOG, W}},
        {C_GAME, {C_GAME, W, W, W, W, W, W}},
        {C_RENAME, {C_RENAME, W, Text(name), Text(name)}},
        {C_SHOP_CHECKOUT, {C_SHOP_CHECKOUT, W, Block(8), W, ArrayOf(2, 128), VAR, ArrayOf(2, 128), VAR}},
        {C_SHOP_END, {C_SHOP_END, W}},
        {C_SHOP_BITS, {C_SHOP_BITS, W}},
        {C_PAID_RENAME, {C_PAID_RENAME, W, Text(name), Text(name)}},
        {C_LOGIN, {C_LOGIN, W, Block(16), Block(16), Text(name), Text(32)}},
    };
    // Send packs its fields against these rows, so a reply must give its values in the order and
    // kinds listed here. Rows written with a bare number mostly have no constant above; number 8
    // is the refusal that carries an address.
    channel.toClient = {
        {0, {0, W}},
        {S_READY, {S_READY, W, W}},
        {S_RESULT, {S_RESULT, W, W}},
        {S_TEXT, {S_TEXT, W, Text(2048)}},
        {S_CHARACTER, {S_CHARACTER, W, Block(16), W, Text(name), ArrayOf(0, 64), VAR}},
        {8, {8, W, W, Block(24), W}},
        {S_GAME_SERVER, {S_GAME_SERVER, W, W, W, Block(24), W}},
        {S_FRIEND, {S_FRIEND, W, W, Block(16), Text(name)}},
        {11, {11, W, Block(16), Text(name), Text(name)}},
        {12, {12, W, Text(name), Text(text)}},
        {13, {13, W, W, Text(text), Text(text)}},
        {16, {16, W, W, Block(16), Text(name), Text(name), Text(text)}},
        {S_LOGIN_RESULT,
         {S_LOGIN_RESULT, W, W, W, Block(8), Block(8), Block(16), Block(16), W, ArrayOf(0, 200), VAR, Int(1), W}},
        {18, {18, W, W, Block(16), Text(name), Text(name), Text(text)}},
        {19, {19, W}},
        {S_ACCOUNT_STATE, {S_ACCOUNT_STATE, W, W}},
        {S_BLOB, {S_BLOB, W, ArrayOf(0, 2048), VAR}},
        {23, {23, ArrayOf(0, 4096), VAR}},
        {S_DISTRICTS, {S_DISTRICTS, W, Repeat(11), Int(1), Int(1)}},
        {S_FINISH, {S_FINISH, W, W, W, W}},
        {S_SHOP_STATUS, {S_SHOP_STATUS, W, W}},
        {S_SHOP_CATALOG, {S_SHOP_CATALOG, W, W, W}},
        {32, {32, W, Int(2), Int(1), Int(1), Text(name)}},
        {33, {33, W, Int(2), Int(1), Int(1), Text(name)}},
        {35, {35, W, W, Block(16), Block(16), Block(16), Text(16)}},
        {S_SHOP_BITS, {S_SHOP_BITS, W, W}},
    };
    return channel;
}

// The servers' tables of the game connection layer.
PeerChannel PeerGameChannel() {
    // Used by the scripted, world and creation runs of the game role alike. Ids 10 and 11 occur in
    // both directions with different layouts.
    PeerChannel channel;
    channel.fromClient = {
        {8, {8}},
        {9, {9, W, W}},
        {10, {10, Block(16), W, W, W, Block(12), W, W, W, W, W, W, W, Text(64), Text(20)}},
        {11, {11, Block(16), W, W, W, W, Text(16), Text(128)}},
    };
    channel.toClient = {
        {10, {10, W, W}}, {11, {11, W}}, {12, {12}}, {13, {13, W}}, {14, {14, W, W, Text(256), Text(256)}},
    };
    return channel;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" of 16 bytes as GUIDs store them: a little-endian word, two
// little-endian halves, then eight bytes in order.
std::string PeerGuidText(const std::vector<uint8_t>& g) {
    // Needs 16 bytes in g. The result has 36 characters and fits the buffer with its terminator.
    // The bytes 01 02 03 up to 10 (hex) print as 04030201-0605-0807-090A-0B0C0D0E0F10: the first
    // three groups are turned round, the rest is not.
    char text[40];
    snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Le32(g.data()), g[4] | g[5] << 8,
             g[6] | g[7] << 8, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

} // namespace

std::vector<uint8_t> PeerCharacterSummary(uint32_t map, uint32_t appearance, uint32_t level) {
    constexpr uint32_t MAP_TAG = 0x6E657762, CHAPTER = 1;
    std::vector<uint8_t> bytes;
    // Appends the low width bytes of the value, lowest first. The order and widths of the calls
    // below are the layout itself: 2 + 2 + 4 puts the appearance at offset 8, and 4 + 16 more puts
    // the level word at 28. The game role reads both back at these offsets.
    auto put = [&](uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i)
            bytes.push_back((uint8_t)(value >> 8 * i));
    };
    put(6, 2);       // version
    put(map, 2);     // the last map
    put(MAP_TAG, 4); // its tag
    put(appearance, 4);
    for (unsigned i = 0; i < 4; ++i)
        put(0, 4);                         // location
    // Level 20 gives 1 | 20 << 4 = 0x141, and the reader gets 20 back with >> 4 & 0x1F. The level
    // has five bits, so 31 is the highest that survives; 32 would be stored as 0.
    put(CHAPTER | (level & 0x1F) << 4, 4); // at SUMMARY_LEVEL_AT: chapter, level; no PvP, secondary or extras
    put(0, 1);                             // no equipment entries
    put(0, 4);                             // reserved
    return bytes;
}

// The two message tables are built once here and not changed by any method below, which is why the
// sessions read them without taking the lock.
CPeerRealm::CPeerRealm() : m_authChannel(PeerAuthChannel()), m_gameChannel(PeerGameChannel()) {
    m_districts = {{0, 12}, {3, 40}, {12, 5}}; // the last index lies past the table: it counts in the total only
}

void CPeerRealm::AddAccount(const std::u16string& name, const std::u16string& password,
                            const std::vector<std::u16string>& characters) {
    PeerAccount account;
    account.name = name;
    // PeerPasswordDigest writes through a bare pointer, so the 20 bytes must exist before the
    // call. The name goes into the digest as well as the password, so an account that gets a new
    // name needs a new digest with it.
    account.digest.resize(20);
    PeerPasswordDigest(name, password, account.digest.data());
    account.userId = RandomBytes(PEER_ID_BYTES);
    std::lock_guard<std::mutex> guard(m_lock);
    // Characters take the default summary of this moment. If that is still empty, a later
    // SetSummaries fills it in, so the two calls may come in either order.
    for (const std::u16string& character : characters)
        account.characters.push_back({character, StableId(name, character), 0, m_summary});
    m_accounts.push_back(std::move(account));
}

void CPeerRealm::SetEulaVersion(const std::u16string& name, uint32_t version) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (PeerAccount* account = Find(name)) account->eulaVersion = version;
}

// Checked at the portal's login, after the password. A portal session or a token handed out before
// the ban goes on working.
void CPeerRealm::Ban(const std::u16string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (PeerAccount* account = Find(name)) account->banned = true;
}

void CPeerRealm::SetGameFull(bool full) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gameFull = full;
}

// Overwrites value and summary of the character with the same name, even with an empty summary. An
// empty id means "keep the present one"; experience and the spelling of the name are left alone.
// An unknown account or character changes nothing.
void CPeerRealm::SetCharacter(const std::u16string& name, const PeerCharacter& character) {
    std::lock_guard<std::mutex> guard(m_lock);
    PeerAccount* account = Find(name);
    if (!account) return;
    for (PeerCharacter& own : account->characters) {
        if (!SameName(own.name, character.name)) continue;
        own.value = character.value;
        own.summary = character.summary;
        if (!character.id.empty()) own.id = character.id;
    }
}

// The port goes into the address of each game answer and map transfer at the time it is made, so
// it must be set before the client asks for a game.
void CPeerRealm::SetGameServer(uint16_t port) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gamePort = port;
}

// These steps serve a realm without worlds. As soon as a world is set, a game connection with a
// ticket runs in the world and the steps are not used.
void CPeerRealm::SetGameSteps(std::vector<PeerStep> steps) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gameSteps = std::move(steps);
}

// Replaces the whole list, and the first entry is the home map: new characters start there, and
// Map falls back to it. Call this before AddMap, since it drops the maps added earlier.
void CPeerRealm::SetWorld(const PeerWorld& world) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_worlds = {world};
}

void CPeerRealm::AddMap(const PeerWorld& map) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_worlds.push_back(map);
}

// A session copies the faults when it starts, so a change reaches later connections; staleTicket
// is the exception and is read from the realm at each game request.
void CPeerRealm::SetFaults(PeerRealmFaults faults) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults = std::move(faults);
}

void CPeerRealm::SetShop(PeerShop shop) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_shop = std::move(shop);
}

// A refusal whose result is 0 is no refusal, so passing such values turns the refusals off again.
void CPeerRealm::SetRefusals(PeerRefusal login, PeerRefusal select) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loginRefusal = login;
    m_selectRefusal = select;
}

// Sets the default for accounts added later and fills in characters that have no summary yet. A
// summary given by SetCharacter or stored by the client stays.
void CPeerRealm::SetSummaries(uint32_t map, uint32_t appearance, uint32_t level) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_summary = PeerCharacterSummary(map, appearance, level);
    for (PeerAccount& account : m_accounts) {
        for (PeerCharacter& character : account.characters) {
            if (character.summary.empty()) character.summary = m_summary;
        }
    }
}

// The function is called with m_lock held. It must not call a method of the realm that takes the
// lock, or its thread would wait for itself.
void CPeerRealm::SetLog(std::function<void(const std::string&)> log) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log = std::move(log);
}

// Hands out a copy, so the test can read it without the lock while sessions go on. The copy is not
// written when the name is unknown.
bool CPeerRealm::FindAccount(const std::u16string& name, PeerAccount* account) {
    std::lock_guard<std::mutex> guard(m_lock);
    PeerAccount* found = Find(name);
    if (found) *account = *found;
    return found != nullptr;
}

std::vector<PeerExchange> CPeerRealm::AuthLog() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_authLog;
}

// The list is copied but the results are shared, and a connection's entry is added before its run
// starts: a result found here may belong to a connection that is still going on.
std::vector<std::shared_ptr<CPeerScriptResult>> CPeerRealm::GameResults() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_gameResults;
}

std::vector<std::shared_ptr<CPeerWorldResult>> CPeerRealm::WorldResults() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_worldResults;
}

// The caller holds m_lock and must drop the pointer before releasing it, since a later AddAccount
// may move the accounts in memory.
PeerAccount* CPeerRealm::Find(const std::u16string& name) {
    for (PeerAccount& account : m_accounts) {
        if (SameName(account.name, name)) return &account;
    }
    return nullptr;
}

// Keeps one ticket for a pair of account and character: a repeated request replaces the earlier
// ticket, so the newest key and map count. The caller holds m_lock.
void CPeerRealm::Admit(Ticket ticket) {
    std::erase_if(m_tickets, [&](const Ticket& old) {
        return SameName(old.account, ticket.account) && old.characterId == ticket.characterId;
    });
    m_tickets.push_back(std::move(ticket));
}

// An unknown map gives the home map, and null means that there are no worlds at all. A caller that
// needs the exact map must compare the mission itself, as the transfer below does.
const PeerWorld* CPeerRealm::Map(uint32_t map) const {
    for (const PeerWorld& world : m_worlds)
        if (world.mission == map) return &world;
    return m_worlds.empty() ? nullptr : &m_worlds[0];
}

PeerRealmLink CPeerRealm::Link(const std::u16string& accountName) {
    // The sessions keep the link: a weak hold on the realm, so that neither keeps the other alive.
    std::weak_ptr<CPeerRealm> weak = weak_from_this();
    // Link reads the worlds and so runs under the caller's lock, but the functions it stores take
    // m_lock on their own later and must be called with it free. They keep the account's name
    // instead of a pointer and look it up again at each call, because the accounts may have moved
    // since.
    PeerRealmLink link;
    for (const PeerWorld& world : m_worlds)
        link.maps.push_back(world.mission);
    link.create = [weak, accountName](const std::u16string& name, uint32_t appearance, std::vector<uint8_t>* id,
                                      uint32_t* map, std::vector<uint8_t>* summary) -> uint32_t {
        std::shared_ptr<CPeerRealm> realm = weak.lock();
        if (!realm) return PEER_AUTH_ERROR_NOT_LOGGED_IN;
        std::lock_guard<std::mutex> guard(realm->m_lock);
        PeerAccount* account = realm->Find(accountName);
        if (!account) return PEER_AUTH_ERROR_NOT_LOGGED_IN;
        // A name must be free across the whole realm, not just in this account; the comparison
        // ignores ASCII case.
        for (const PeerAccount& any : realm->m_accounts)
            for (const PeerCharacter& character : any.characters)
                if (SameName(character.name, name)) return PEER_CREATE_NAME_TAKEN;
        // A new character starts on the home map at level 1.
        *map = realm->m_worlds.empty() ? 0 : realm->m_worlds[0].mission;
        *id = RandomBytes(PEER_ID_BYTES);
        *summary = PeerCharacterSummary(*map, appearance, 1);
        account->characters.push_back({name, *id, 0, *summary});
        if (realm->m_log) realm->m_log("create " + Utf8(name));
        return 0;
    };
    link.transfer = [weak, accountName](const std::vector<uint8_t>& characterId, uint32_t map) {
        std::shared_ptr<CPeerRealm> realm = weak.lock();
        if (!realm) return std::vector<uint8_t>{};
        std::lock_guard<std::mutex> guard(realm->m_lock);
        PeerAccount* account = realm->Find(accountName);
        const PeerWorld* world = realm->Map(map);
        // Map falls back to the home map, so the mission is compared again: an unknown map yields
        // an empty address instead of a trip home.
        if (!account || !world || world->mission != map) return std::vector<uint8_t>{};
        // The new ticket carries the key the account got at its last login, so the client can
        // enter the next map without a new game request.
        realm->Admit({account->name, account->gameKey, characterId, map, false});
        return LoopbackAddress(realm->m_gamePort);
    };
    // Adds to the stored character. The game role copies the total into the world at the next
    // entry, which is how experience survives a change of map.
    link.gain = [weak, accountName](const std::vector<uint8_t>& characterId, uint32_t experience) {
        std::shared_ptr<CPeerRealm> realm = weak.lock();
        if (!realm) return;
        std::lock_guard<std::mutex> guard(realm->m_lock);
        if (PeerAccount* account = realm->Find(accountName))
            for (PeerCharacter& character : account->characters)
                if (character.id == characterId) character.experience += experience;
    };
    return link;
}

// One connection of the authentication server: answers each client message from the realm's state.
class CPeerAuthSession {
public:
    CPeerAuthSession(CPeerConn& conn, CPeerRealm& realm) : m_conn(conn), m_realm(realm) {}

    // Runs until the client closes, a read or write fails, or a fault ends it. The handshake must
    // come first, because it sets up the ciphers that the reads and writes of the loop pass
    // through.
    void Serve() {
        PeerRealmFaults faults;
        {
            std::lock_guard<std::mutex> guard(m_realm.m_lock);
            faults = m_realm.m_faults;
        }
        m_conn.SetFaults(faults.authWrites);
        PeerHandshakeResult shake;
        if (!PeerMsgHandshake(m_conn, faults.authHandshake, &shake)) return;
        PeerRead read = [this](void* data, size_t bytes) { return m_conn.Read(data, bytes); };
        for (;;) {
            PeerMsg msg;
            std::string error;
            if (!PeerReadMsg(m_realm.m_authChannel.fromClient, read, &msg, &error)) return;
            {
                // The message is logged before it is answered, so one that gets no answer shows up
                // too. The index is kept because other sessions append to the same log, and the
                // replies must not land in their entries.
                std::lock_guard<std::mutex> guard(m_realm.m_lock);
                m_logIndex = m_realm.m_authLog.size();
                m_realm.m_authLog.push_back({msg, {}});
            }
            // The chosen bytes go out in place of an answer, then the connection closes; with no
            // bytes it just closes. The message itself is already in the log with an empty list of
            // replies.
            if (msg.id == faults.breakOn) {
                std::vector<uint8_t> bytes = faults.breakBytes;
                if (!bytes.empty()) m_conn.Write(bytes.data(), bytes.size());
                m_conn.Close();
                return;
            }
            if (msg.id == faults.silentOn) continue;
            if (!Answer(msg)) return;
        }
    }

private:
    using Fields = std::vector<PeerValue>;

    // Takes the realm's lock for the log entry, so callers must have released it. The write comes
    // after the lock is free again: it can block for long, and other sessions would wait. The id
    // is logged even if packing or writing then fails.
    bool Send(uint32_t id, Fields fields) {
        std::string error;
        std::vector<uint8_t> wire = PeerPack(m_realm.m_authChannel.toClient, {id, std::move(fields), {}}, &error);
        {
            std::lock_guard<std::mutex> guard(m_realm.m_lock);
            m_realm.m_authLog[m_logIndex].replies.push_back(id);
        }
        // An empty result means that the fields did not fit the table's row. That counts as a
        // failed send and ends the session.
        return !wire.empty() && m_conn.Write(wire.data(), wire.size());
    }
    bool Result(uint32_t transId, uint32_t status) { return Send(S_RESULT, {PeerWord(transId), PeerWord(status)}); }

    // Does not lock: the caller already holds the realm's lock, and taking it again would block.
    void Log(const std::string& line) {
        if (m_realm.m_log) m_realm.m_log(line);
    }

    // The logged-in account, under the realm's lock.
    PeerAccount* Account() { return m_loggedIn ? m_realm.Find(m_account) : nullptr; }
    // The result points into the account's vector, so adding or deleting a character makes it
    // invalid.
    static PeerCharacter* Character(PeerAccount* account, const std::u16string& name) {
        for (PeerCharacter& character : account->characters) {
            if (SameName(character.name, name)) return &character;
        }
        return nullptr;
    }
    PeerCharacter* AnyCharacter(const std::u16string& name) {
        for (PeerAccount& account : m_realm.m_accounts) {
            if (PeerCharacter* found = Character(&account, name)) return found;
        }
        return nullptr;
    }

    // The values follow the row of S_LOGIN_RESULT in the table. Without a character its id is 16
    // zeros, and the word 0 followed by no bytes is the empty array with its count.
    Fields LoginResult(uint32_t transId, const PeerAccount& account, const PeerCharacter* character) {
        std::vector<uint8_t> characterId = character ? character->id : std::vector<uint8_t>(PEER_ID_BYTES);
        return {PeerWord(transId),
                PeerWord(account.homeTerritory),
                PeerWord(account.state),
                PeerBytes(std::vector<uint8_t>(8)),
                PeerBytes(std::vector<uint8_t>(8)),
                PeerBytes(account.gameKey),
                PeerBytes(characterId),
                PeerWord(account.counter),
                PeerWord(0),
                PeerBytes({}),
                PeerWord(0),
                PeerWord(account.eulaVersion)};
    }

    // One refusal takes two forms: message 8 with the address of another server, or S_FINISH with
    // a non-zero result. Both end with the result word.
    static std::pair<uint32_t, Fields> Refusal(uint32_t transId, const PeerRefusal& refusal) {
        if (refusal.withAddress)
            return {8,
                    {PeerWord(transId), PeerWord(refusal.territory), PeerBytes(LoopbackAddress(refusal.port)),
                     PeerWord(refusal.result)}};
        return {
            S_FINISH,
            {PeerWord(transId), PeerWord(refusal.values[0]), PeerWord(refusal.values[1]), PeerWord(refusal.result)}};
    }

    bool Login(uint32_t transId, const Fields& f) {
        // A unique_lock, because Send locks the realm again: every path out of here unlocks before
        // it sends.
        std::unique_lock<std::mutex> guard(m_realm.m_lock);
        auto token = m_realm.m_tokens.find(f[2].bytes);
        PeerAccount* account = token == m_realm.m_tokens.end() ? nullptr : m_realm.Find(token->second);
        // The token names the account, and the user id in the message must belong to that same
        // account. On a mismatch the token stays in the realm.
        if (!account || account->userId != f[1].bytes) {
            guard.unlock();
            return Result(transId, PEER_AUTH_ERROR_TOKEN);
        }
        // A token is good for one login. It is spent even when the refusal below follows, so
        // another attempt needs a new one from the portal.
        m_realm.m_tokens.erase(token);
        if (PeerRefusal refusal = m_realm.m_loginRefusal; refusal.result) {
            std::u16string name = account->name;
            guard.unlock();
            auto [id, fields] = Refusal(transId, refusal);
            return Send(S_TEXT, {PeerWord(transId), PeerText(name)}) && Send(id, std::move(fields));
        }
        m_account = account->name;
        m_loggedIn = true;
        ++account->counter;
        // Each login gives the account a fresh game key, which the client learns from
        // S_LOGIN_RESULT and later shows to the game server. Tickets made afterwards carry this
        // key.
        account->gameKey = RandomBytes(PEER_ID_BYTES);
        // Prefers the character the client names, then the account's first. With none m_character
        // stays empty, and a game request works for character creation only.
        PeerCharacter* chosen = Character(account, f[3].text);
        if (!chosen && !account->characters.empty()) chosen = &account->characters[0];
        m_character = chosen ? chosen->name : u"";
        // The replies are gathered under the lock and sent after it. They hold copies, so changes
        // by other sessions in between do not matter. The order is part of the conversation:
        // S_FINISH with result 0 comes last and closes the login.
        std::vector<std::pair<uint32_t, Fields>> replies;
        replies.push_back({S_ACCOUNT_STATE, {PeerWord(transId), PeerWord(account->state)}});
        for (const PeerCharacter& character : account->characters)
            replies.push_back(
                {S_CHARACTER,
                 {PeerWord(transId), PeerBytes(character.id), PeerWord(character.value), PeerText(character.name),
                  PeerWord((uint32_t)character.summary.size()), PeerBytes(character.summary)}});
        replies.push_back(
            {S_BLOB, {PeerWord(transId), PeerWord((uint32_t)account->blob.size()), PeerBytes(account->blob)}});
        replies.push_back({S_TEXT, {PeerWord(transId), PeerText(account->name)}});
        replies.push_back({S_LOGIN_RESULT, LoginResult(transId, *account, chosen)});
        replies.push_back({S_FINISH, {PeerWord(transId), PeerWord(0), PeerWord(0), PeerWord(0)}});
        guard.unlock();
        for (auto& [id, fields] : replies) {
            if (!Send(id, std::move(fields))) return false;
        }
        return true;
    }

    // The answer to a request of a logged-in account: an error status, or 0 with the replies already made.
    uint32_t AccountRequest(const PeerMsg& msg, std::vector<std::pair<uint32_t, Fields>>* replies) {
        // Runs under the realm's lock, so it must not send; it collects replies for Answer.
        // Besides 0 and the error codes it may return UINT32_MAX, which means that nothing goes
        // out for this message yet.
        const Fields& f = msg.fields;
        uint32_t transId = f[0].word;
        PeerAccount* account = Account();
        if (!account) return PEER_AUTH_ERROR_NOT_LOGGED_IN;
        // A case that makes its complete answer returns 0 itself. One that breaks out of the
        // switch gets the plain success S_RESULT added at the end.
        switch (msg.id) {
        case C_SELECT: {
            PeerCharacter* character = Character(account, f[1].text);
            if (!character) return PEER_AUTH_ERROR_NO_CHARACTER;
            // The refusal comes before m_character is set, so the character chosen earlier stays
            // the chosen one.
            if (m_realm.m_selectRefusal.result) {
                replies->push_back(Refusal(transId, m_realm.m_selectRefusal));
                return 0;
            }
            m_character = character->name;
            Log("select " + Utf8(character->name));
            replies->push_back({S_LOGIN_RESULT, LoginResult(transId, *account, character)});
            return 0;
        }
        case C_CREATE:
            // The chosen character's name stores its summary: the game screen keeps it up to date.
            if (PeerCharacter* own = Character(account, f[1].text); own && SameName(own->name, m_character)) {
                own->summary = f[3].bytes;
                Log("summary " + Utf8(own->name));
                break;
            }
            // The chosen character was dealt with above, so a match here is another character, of
            // this account or a different one.
            if (AnyCharacter(f[1].text)) return PEER_AUTH_ERROR_NAME_TAKEN;
            account->characters.push_back({f[1].text, RandomBytes(PEER_ID_BYTES), 0, f[3].bytes});
            Log("create " + Utf8(f[1].text));
            break;
        case C_DELETE: {
            PeerCharacter* character = Character(account, f[1].text);
            if (!character) return PEER_AUTH_ERROR_NO_CHARACTER;
            if (SameName(character->name, m_character)) m_character.clear();
            Log("delete " + Utf8(character->name));
            // The pointer lies inside the vector, so its distance from data() is the index to
            // erase. The pointer is of no use afterwards, so the name is compared and logged
            // before.
            account->characters.erase(account->characters.begin() + (character - account->characters.data()));
            break;
        }
        case C_RENAME:
        case C_PAID_RENAME: {
            PeerCharacter* character = Character(account, f[1].text);
            if (!character) return PEER_AUTH_ERROR_NO_CHARACTER;
            // The search covers the character being renamed too, so a new name that differs from
            // the old one in ASCII case alone is reported as taken.
            if (AnyCharacter(f[2].text)) return PEER_AUTH_ERROR_NAME_TAKEN;
            if (SameName(character->name, m_character)) m_character = f[2].text;
            Log("rename " + Utf8(character->name) + " " + Utf8(f[2].text));
            character->name = f[2].text;
            break;
        }
        case C_DISTRICTS: {
            // The count comes first, then an index and a number for each district. The list the
            // constructor sets gives 3, 0, 12, 3, 40, 12, 5 after the transaction id.
            Fields reply = {PeerWord(transId), PeerWord((uint32_t)m_realm.m_districts.size())};
            for (auto [index, count] : m_realm.m_districts) {
                reply.push_back(PeerWord(index));
                reply.push_back(PeerWord(count));
            }
            replies->push_back({S_DISTRICTS, std::move(reply)});
            return 0;
        }
        case C_FRIEND_ADD: {
            PeerCharacter* other = AnyCharacter(f[3].text);
            if (!other) return PEER_AUTH_ERROR_NO_FRIEND;
            // The friend is found by character name across all accounts, but the entry keeps the
            // character's id, by which later updates and renames look it up. The alias starts
            // empty.
            account->friends.push_back({other->id, other->name, u"", f[1].word});
            replies->push_back(
                {S_FRIEND, {PeerWord(transId), PeerWord(f[1].word), PeerBytes(other->id), PeerText(other->name)}});
            return 0;
        }
        case C_FRIEND_UPDATE:
        case C_FRIEND_RENAME: {
            // The two messages have the id in different places: the update carries its word before
            // it, the rename its text after it.
            const std::vector<uint8_t>& id = msg.id == C_FRIEND_UPDATE ? f[2].bytes : f[1].bytes;
            auto found = std::find_if(account->friends.begin(), account->friends.end(),
                                      [&](const PeerFriend& entry) { return entry.id == id; });
            if (found == account->friends.end()) return PEER_AUTH_ERROR_NO_FRIEND;
            if (msg.id == C_FRIEND_UPDATE)
                found->state = f[1].word;
            else
                found->alias = f[2].text;
            break;
        }
        case C_CHANGE_NAME:
        case C_CHANGE_PASS: {
            uint8_t proof[20];
            // The client proves that it knows the old password without sending it: the proof comes
            // from its own value, the server's value and the stored digest. Only when it matches
            // does the new digest in f[3] replace the old one.
            PeerPasswordProof(f[1].word, PEER_SERVER_VALUE, account->digest.data(), proof);
            if (f[2].bytes != std::vector<uint8_t>(proof, proof + 20)) return PEER_AUTH_ERROR_PROOF;
            account->digest = f[3].bytes;
            // The session finds its account by name, so m_account must change together with it, or
            // the next request would count as not logged in. An empty new name keeps the old one.
            if (msg.id == C_CHANGE_NAME && !f[4].text.empty()) account->name = m_account = f[4].text;
            break;
        }
        case C_BLOB:
            if (f[1].word > PEER_UPLOAD_MAX) return PEER_AUTH_ERROR_BLOB;
            m_uploadTotal = f[1].word;
            // A new upload drops the pieces of an unfinished one. A total of 0 has no chunks to
            // wait for, so the stored blob is cleared and the answer goes out at once.
            m_upload.clear();
            if (m_uploadTotal) return UINT32_MAX; // the chunks follow
            account->blob.clear();
            break;
        case C_BLOB_CHUNK:
            // Pieces are gathered beside the stored blob, which changes only when the total is
            // reached. With a total of 1200, chunks of 512 and 512 stay unanswered, and the last
            // one of 176 stores the blob and gets the result.
            m_upload.insert(m_upload.end(), f[2].bytes.begin(), f[2].bytes.end());
            if (m_upload.size() > m_uploadTotal) return PEER_AUTH_ERROR_BLOB;
            if (m_upload.size() < m_uploadTotal) return UINT32_MAX;
            account->blob = m_upload;
            break;
        case C_GAME:
        case C_GAME_KEYED: {
            // In a world the default map's request is the beginning of character creation, which the client sends with
            // the chosen character's id, or zeros without one.
            PeerCharacter* character = Character(account, m_character);
            // Creation needs no chosen character, so it is settled before the check for one. It
            // exists only in a realm with worlds; without them a request for the default map needs
            // a character like any other.
            const bool creation = !m_realm.m_worlds.empty() && msg.id == C_GAME && f[1].word == GAME_DEFAULT;
            if (!character && !creation) return PEER_AUTH_ERROR_NO_CHARACTER;
            if (m_realm.m_gameFull) return PEER_GAME_ERROR_FULL;
            std::vector<uint8_t> key = account->gameKey;
            // The ticket gets a key the client was not told, so the game server finds no match and
            // answers with its ticket error.
            if (m_realm.m_faults.staleTicket) key = RandomBytes(PEER_ID_BYTES);
            // The map's territory and the request's type (or the world's map it asks for), the game server, the
            // account's counter.
            const PeerWorld* world = m_realm.Map(f[2].word);
            // With worlds this is the map that was found, possibly the home map in place of an
            // unknown one; without them it is the request's type. The ticket and the reply must
            // carry the same number, since the game role picks the world by the ticket.
            const uint32_t map = world ? world->mission : f[1].word;
            m_realm.Admit(
                {account->name, key, character ? character->id : std::vector<uint8_t>(PEER_ID_BYTES), map, creation});
            replies->push_back({S_GAME_SERVER,
                                {PeerWord(transId), PeerWord(f[4].word), PeerWord(map),
                                 PeerBytes(LoopbackAddress(m_realm.m_gamePort)), PeerWord(account->counter)}});
            return 0;
        }
        case C_SHOP_CATALOG: {
            const PeerShop& shop = m_realm.m_shop;
            for (const PeerShopItem& item : shop.items) {
                std::vector<uint8_t> fields = item.fields;
                // The message has three blocks of 16 bytes. Shorter item data is filled up with
                // zeros and longer data is cut, so the slices below stay inside the vector.
                fields.resize(48);
                replies->push_back(
                    {S_SHOP_ITEM,
                     {PeerWord(transId), PeerWord(item.catalogId),
                      PeerBytes(std::vector<uint8_t>(fields.begin(), fields.begin() + 16)),
                      PeerBytes(std::vector<uint8_t>(fields.begin() + 16, fields.begin() + 32)),
                      PeerBytes(std::vector<uint8_t>(fields.begin() + 32, fields.end())), PeerText(u"")}});
            }
            // Comes after the items and closes the list, so a shop without items still gets an
            // answer.
            replies->push_back({S_SHOP_CATALOG, {PeerWord(transId), PeerWord(shop.currency), PeerWord(shop.discount)}});
            return 0;
        }
        case C_SHOP_CHECKOUT:
            replies->push_back({S_SHOP_STATUS, {PeerWord(transId), PeerWord(m_realm.m_shop.checkoutStatus)}});
            if (m_realm.m_shop.checkoutResult) return m_realm.m_shop.checkoutResult;
            break;
        case C_SHOP_BITS:
            replies->push_back({S_SHOP_BITS, {PeerWord(transId), PeerWord(m_realm.m_shop.promotionBits)}});
            break;
        case C_SHOP_INIT:
            if (m_realm.m_shop.startResult) return m_realm.m_shop.startResult;
            break;
        default: break; // the store's end, the resent e-mail: done
        }
        replies->push_back({S_RESULT, {PeerWord(transId), PeerWord(0)}});
        return 0;
    }

    // False ends the session, and it comes from a failed send alone. A refused request is an
    // answer like any other and the connection goes on.
    bool Answer(const PeerMsg& msg) {
        const Fields& f = msg.fields;
        switch (msg.id) {
        case C_INSTALL: return Send(S_READY, {PeerWord(PEER_SERVER_VALUE), PeerWord(PEER_ANNOUNCED)});
        case C_LOGIN: return Login(f[0].word, f);
        // No reply. The account's name may stay in m_account, because Account() gives null as long
        // as m_loggedIn is false.
        case C_LOGOUT:
            m_loggedIn = false;
            m_character.clear();
            return true;
        case C_RESET_PASS: {
            bool known;
            {
                std::lock_guard<std::mutex> guard(m_realm.m_lock);
                known = m_realm.Find(f[1].text) != nullptr;
            }
            return Result(f[0].word, known ? 0u : (uint32_t)PEER_AUTH_ERROR_NO_ACCOUNT);
        }
        // Read and logged, but the client gets no reply to these.
        case C_HEARTBEAT:
        case C_USER:
        case C_STATUS:
        case C_COMMAND:
        case C_LANGUAGE:
        case C_BLOB_CRC: return true;
        case C_DIALOG: { // the user agreement's version the player accepted
            std::lock_guard<std::mutex> guard(m_realm.m_lock);
            if (PeerAccount* account = Account()) account->eulaVersion = f[0].word;
            return true;
        }
        // What is left needs a logged-in account. The realm is changed under the lock and the
        // replies go out after it is released, because Send takes it again.
        default: {
            std::vector<std::pair<uint32_t, Fields>> replies;
            uint32_t status;
            {
                std::lock_guard<std::mutex> guard(m_realm.m_lock);
                status = AccountRequest(msg, &replies);
            }
            if (status == UINT32_MAX) return true;
            if (status) return Result(f[0].word, status);
            for (auto& [id, fields] : replies) {
                if (!Send(id, std::move(fields))) return false;
            }
            return true;
        }
        }
    }

    CPeerConn& m_conn;
    // A plain reference: the role that creates the session holds a shared pointer to the realm for
    // as long as it runs.
    CPeerRealm& m_realm;
    bool m_loggedIn = false;
    std::u16string m_account;
    // Kept as a name and looked up again at each use, so it has to follow a rename and be cleared
    // when the character is deleted.
    std::u16string m_character; // the chosen one, whose games the requests ask for
    uint32_t m_uploadTotal = 0;
    std::vector<uint8_t> m_upload;
    size_t m_logIndex = 0; // of the message being answered
};

PeerRole PeerAuthRole(std::shared_ptr<CPeerRealm> realm) {
    return [realm](CPeerConn& conn) { CPeerAuthSession(conn, *realm).Serve(); };
}

PeerRole PeerGameRole(std::shared_ptr<CPeerRealm> realm) {
    return [realm](CPeerConn& conn) {
        const std::vector<uint8_t>& preamble = conn.Preamble();
        // The client's game key and character id, 16 bytes each. The preamble must have at least
        // 56 bytes for these slices.
        std::vector<uint8_t> key(preamble.begin() + 24, preamble.begin() + 40);
        std::vector<uint8_t> characterId(preamble.begin() + 40, preamble.begin() + 56);
        auto result = std::make_shared<CPeerScriptResult>();
        PeerHandshake handshake;
        std::vector<PeerStep> steps;
        std::unique_ptr<PeerWorld> world;
        std::u16string name;
        bool creation = false;
        PeerRealmLink link;
        {
            std::lock_guard<std::mutex> guard(realm->m_lock);
            auto& tickets = realm->m_tickets;
            // Key and character must both match. A key from before the account's latest login
            // matches only a ticket that was made with it.
            auto ticket = std::find_if(tickets.begin(), tickets.end(), [&](const CPeerRealm::Ticket& t) {
                return t.key == key && t.characterId == characterId;
            });
            // Without a ticket world stays null and the steps stay empty: the scripted run below
            // just answers the handshake with the error status, and the connection shows up among
            // the game results.
            if (ticket == tickets.end()) {
                handshake.answer = PeerHandshake::ANSWER_STATUS;
                handshake.status = PEER_GAME_ERROR_TICKET;
            } else {
                if (const PeerWorld* map = realm->Map(ticket->map)) {
                    // A copy for this connection, so the character's look, level and experience do
                    // not change the realm's map for others.
                    world = std::make_unique<PeerWorld>(*map);
                    // The character wears the look its summary keeps, at its level (none below 1).
                    for (const PeerCharacter& c : realm->Find(ticket->account)->characters) {
                        if (c.id != characterId) continue;
                        name = c.name;
                        // The size checks match the offsets read: the appearance ends at byte 12,
                        // the level word at 28 + 4 = 32. A shorter or empty summary leaves the
                        // world's own values in place.
                        if (c.summary.size() >= 12) world->appearance = Le32(c.summary.data() + 8);
                        if (c.summary.size() >= 32)
                            world->level = std::max(Le32(c.summary.data() + SUMMARY_LEVEL_AT) >> 4 & 0x1F, 1u);
                        world->experience = c.experience;
                    }
                    // Also creation when the account has no character with the ticket's id, as
                    // with the zeros sent without a chosen one: there is nobody to enter the world
                    // with.
                    creation = ticket->creation || name.empty();
                    link = realm->Link(ticket->account);
                }
                // A ticket lets one connection in. It is erased after the last use of its fields,
                // since the iterator is invalid from then on.
                tickets.erase(ticket);
                steps = realm->m_gameSteps;
            }
            if (!world) realm->m_gameResults.push_back(result);
        }
        if (!world) return PeerScriptRun(conn, realm->m_gameChannel, handshake, steps, *result);
        // The realm keeps the result: a weak hold on it, so that neither keeps the other alive.
        std::weak_ptr<CPeerRealm> weak = realm;
        // Takes the realm's lock itself, so the world run must call it with the lock free.
        auto log = [weak](const std::string& line) {
            std::shared_ptr<CPeerRealm> realm = weak.lock();
            if (!realm) return;
            std::lock_guard<std::mutex> guard(realm->m_lock);
            if (realm->m_log) realm->m_log(line);
        };
        // The walks the player orders and the positions it reports, by the point's whole units: "walk" to a point,
        // "move" from a point along a direction, "position" where it stopped; the chat lines as sent, "say <line>".
        auto received = [log](const PeerMsg& msg) {
            if (msg.id == PEER_WORLD_CHAT_LINE && msg.fields.size() == 2) return log("say " + Utf8(msg.fields[1].text));
            const char* said = msg.id == PEER_WORLD_WALK_TO_POINT    ? "walk "
                               : msg.id == PEER_WORLD_WALK_DIRECTION ? "move "
                               : msg.id == PEER_WORLD_POSITION       ? "position "
                                                                     : nullptr;
            if (!said || msg.fields.size() < 2) return;
            // The message's words carry the bits of two floats, so they are copied and not
            // converted. The cast to long then cuts towards zero: 1234.75 is logged as 1234 and
            // -3.5 as -3.
            float point[2];
            std::memcpy(&point[0], &msg.fields[0].word, 4);
            std::memcpy(&point[1], &msg.fields[1].word, 4);
            log(said + std::to_string((long)point[0]) + " " + std::to_string((long)point[1]));
        };
        auto worldResult = std::make_shared<CPeerWorldResult>([log, name] { log("enter " + Utf8(name)); }, received);
        {
            std::lock_guard<std::mutex> guard(realm->m_lock);
            // Listed before the run begins, so a test can follow the result while the player is
            // still in the world.
            realm->m_worldResults.push_back(worldResult);
        }
        if (creation) return PeerWorldCreation(conn, realm->m_gameChannel, link, *worldResult);
        PeerWorldRun(conn, realm->m_gameChannel, *world, name, characterId, link, *worldResult);
    };
}

PeerHttpHandler PeerRealmPortal(std::shared_ptr<CPeerRealm> realm) {
    return [realm](const PeerHttpRequest& request) -> PeerHttpAnswer {
        // Held for the whole request, so portal requests take turns with each other and with the
        // sessions' work on the realm. The helpers called here that touch the realm do not lock.
        std::lock_guard<std::mutex> guard(realm->m_lock);
        if (EndsWith(request.path, "/session/create.xml")) {
            std::string session = "S" + std::to_string(++realm->m_lastSession);
            // The empty name marks a session that has not logged in; the login below puts the
            // account's name there.
            realm->m_portalSessions[session] = u"";
            return {200, PeerPortalReply({{"Session", session}}), PeerHttpAnswer::NORMAL};
        }
        auto authorization = request.headers.find("Authorization");
        std::string value = authorization == request.headers.end() ? "" : authorization->second;
        // Takes what follows the first space. Without a space find gives npos, and npos + 1 wraps
        // to 0, so the whole value is looked up and the scheme check below turns it away.
        auto session = realm->m_portalSessions.find(value.substr(value.find(' ') + 1));
        // rfind at position 0 tests the prefix: it gives 0 when the value starts with the scheme,
        // and a non-zero npos otherwise.
        if (value.rfind("Quill ", 0) || session == realm->m_portalSessions.end())
            return PortalError(403, PEER_PORTAL_ERROR_NO_SESSION);
        if (EndsWith(request.path, "/users/login.xml")) {
            std::string name, provider, password64, password;
            PeerAccount* account = nullptr;
            // The elements are read in turn and the first one missing or malformed stops the
            // chain, which leaves account null.
            if (Element(request.body, "LoginName", &name) && Element(request.body, "Provider", &provider) &&
                provider == "Portal" && Element(request.body, "Password", &password64) &&
                Base64Decode(password64, &password))
                account = realm->Find(Utf16(name));
            uint8_t digest[20];
            // Uses the stored spelling of the name, because that is what went into the stored
            // digest; the client may write it in another case. An unknown name and a wrong
            // password get the same answer.
            if (account) PeerPasswordDigest(account->name, Utf16(password), digest);
            if (!account || account->digest != std::vector<uint8_t>(digest, digest + 20))
                return PortalError(403, PEER_PORTAL_ERROR_PASSWORD);
            if (account->banned) return PortalError(403, PEER_PORTAL_ERROR_BANNED);
            session->second = account->name;
            return {200, PeerPortalReply({{"UserId", PeerGuidText(account->userId)}}), PeerHttpAnswer::NORMAL};
        }
        PeerAccount* account = session->second.empty() ? nullptr : realm->Find(session->second);
        if (!account) return PortalError(403, PEER_PORTAL_ERROR_NO_SESSION);
        std::string alias = XmlEscape(Utf8(account->name));
        if (EndsWith(request.path, "/my_account/game_accounts.xml"))
            return {200, "<Reply>\n\t<Row>\n\t\t<Alias>" + alias + "</Alias>\n\t</Row>\n</Reply>\n",
                    PeerHttpAnswer::NORMAL};
        std::string asked;
        if (EndsWith(request.path, "/my_account/token.xml") && Element(request.body, "AccountAlias", &asked)) {
            // The alias must be the name of the account this session logged in with, so a session
            // cannot get a token for another account.
            if (!SameName(Utf16(asked), account->name)) return PortalError(403, PEER_PORTAL_ERROR_NO_SESSION);
            std::vector<uint8_t> token = RandomBytes(PEER_ID_BYTES);
            // The bytes are the key by which C_LOGIN finds the account; the client gets the same
            // bytes written as a GUID. Asking again adds a token and leaves the earlier ones valid
            // until they are spent.
            realm->m_tokens[token] = account->name;
            return {200, PeerPortalReply({{"Token", PeerGuidText(token)}}), PeerHttpAnswer::NORMAL};
        }
        return {404, "", PeerHttpAnswer::NORMAL};
    };
}
