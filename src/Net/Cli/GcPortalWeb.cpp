// The web-portal log-in: a portal session over HTTP GET, then XML documents over HTTP POST, each answer a
// document whose root is "Reply" (success) or "Error". Runs on the UI thread; the web layer's completions arrive
// there too.
#include <expat.h>

#include "Base/Os/OsCred.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Base64.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcPortalForTest.h"
#include "Net/Cli/Linux/GcWeb.h"
#include "Param/Param.h"
#include "Platform/Sspi/Sspi.h"

namespace {

// Sizes of the fixed text buffers here count the terminator, so a host has at most 127 bytes.
constexpr unsigned PORTAL_HOST_BYTES = 128;
constexpr unsigned PORTAL_PROVIDER_BYTES = 64;
constexpr unsigned PORTAL_NAME_BYTES = 128;
constexpr unsigned PORTAL_ALIAS_CHARS = 64;
constexpr unsigned PORTAL_SESSION_BYTES = 256;
// Taken when a host is given but PARAM_PORTAL_PORT is 0.
constexpr unsigned PORTAL_SWITCH_PORT = 6601;
constexpr unsigned PORTAL_HTTPS_PORT = 443;
// A build input (VANDREL_PORTAL_HOST), so that no build names a host the project does not control.
constexpr char PORTAL_DEFAULT_HOST[] = VANDREL_PORTAL_HOST;
// Caps on what a document may hold; past them it is refused.
constexpr unsigned PORTAL_DOC_FIELDS = 1024;
// The cap for one element's text, checked before each piece is added.
constexpr unsigned PORTAL_DOC_TEXT_BYTES = 4096;
constexpr unsigned PORTAL_NAME_CHARS = 32;

// The request that is on its way.
enum : unsigned {
    // A step is finer than an operation. One log-in runs STEP_SESSION, then STEP_LOGIN, and for a
    // directory account STEP_UPGRADE too, while the active operation stays PORTAL_NOTIFY_LOGIN
    // throughout.
    STEP_SESSION,
    STEP_LOGIN,
    STEP_UPGRADE,
    STEP_SECOND_FACTOR,
    STEP_ACCOUNTS,
    STEP_TOKEN,
};

// The credentials, kept from GcPortalLogin until the session answer lets SendLogin use them. Owned
// by s_portal.login and wiped by LoginFree.
struct LoginRequest {
    uint32_t generation;
    unsigned flags;
    // Null until SendLogin meets a directory name. OnAnswer tells by it whether the STEP_LOGIN
    // answer is a challenge or the final reply.
    CSspi* sspi; // a directory log-in's
    char provider[PORTAL_PROVIDER_BYTES];
    char name[PORTAL_NAME_BYTES];
    TArray<char> secret; // Base64
};

// Changed under the lock. The functions in this namespace expect the caller to hold it, except
// Deliver, which runs after it is left, and OnAnswer, which takes it itself.
struct PortalState {
    CCritSect lock;
    char host[PORTAL_HOST_BYTES];
    unsigned port;
    bool secure;
    bool prefixed; // paths go under the switch host's folder
    bool ready;    // web requests work
    bool offline;  // tests: requests are not sent, their answers come from the test
    // The running operation as its notify code, or PORTAL_NOTIFIES when idle. It goes idle before
    // the notify runs, so the callback may start the next operation.
    unsigned active = PORTAL_NOTIFIES;
    unsigned step;
    // Travels with each request as its user data. Cancel and shutdown raise it, so the answer to
    // an older request no longer matches and is dropped.
    uint32_t generation;
    // "Quill " takes 6 bytes and a session at most 255 more; with the terminator that is 262 of
    // the 264 here.
    char authorization[8 + PORTAL_SESSION_BYTES];
    // Set as soon as the portal opened a session, which is before the credentials were accepted.
    bool session;
    GcPortalNotifyProc notify;
    uint8_t userId[16];
    // Each alias is its own allocation, freed by GcPortalFree. The notify and GcPortalGetAccounts
    // hand out these very pointers, so they end with the next account list or GcPortalFree.
    TArray<char16_t*> aliases;
    LoginRequest* login;
};
PortalState s_portal;

// A notify to run once the lock is left.
struct Notice {
    // The idle value doubles as "nothing to tell": a step that only sends the next request leaves
    // the notice so, and Deliver does nothing.
    unsigned code = PORTAL_NOTIFIES;
    unsigned bytes = 0;
    // The code and the byte count tell the receiver which member is meant. Every member begins
    // with its 16-bit error code.
    union {
        GcPortalError error;
        GcPortalToken token;
        GcPortalAccounts accounts;
    } data = {};
    void Error(unsigned notifyCode, GcPortalError error) {
        code = notifyCode;
        data.error = error;
        bytes = sizeof error;
    }
};

GcPortalError PortalError(uint16_t code) {
    return {code, 0, 0, 0};
}

// Must run with the lock left, since the callback may call back into the portal.
void Deliver(const Notice& notice) {
    if (notice.code == PORTAL_NOTIFIES || !s_portal.notify) return;
    s_portal.notify(notice.code, notice.bytes, &notice.data);
}

// The answer as a flat list: the root's name, its children, and the children of its "Row" children.
class CPortalDoc {
public:
    // Texts are held as pool offsets and parents as indices, because both arrays may move while
    // they grow.
    struct Field {
        char name[PORTAL_NAME_CHARS];
        unsigned depth;
        unsigned parent; // index of the enclosing field, for depth 3
        unsigned text;   // offset into the pool
    };

    // For one document per object: nothing resets the members before a second parse.
    bool Parse(const uint8_t* data, unsigned bytes) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        if (!parser) return false;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, OnStart, OnEnd);
        XML_SetCharacterDataHandler(parser, OnText);
        // No document type and no entities: an answer needs neither, and they are the expansion attacks.
        XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
        XML_SetEntityDeclHandler(parser, OnEntity);
        m_parser = parser;
        // The whole answer goes in at once, marked as final, so a document cut short is an error
        // too. A refusal from a handler is tested separately because its own reason is what gets
        // logged.
        bool ok = XML_Parse(parser, (const char*)data, (int)bytes, 1) == XML_STATUS_OK && !m_refused;
        if (!ok) {
            LogMsgA(LOG_TYPE_ERROR, "Portal answer refused: %s at line %u",
                    m_refused ? m_why : XML_ErrorString(XML_GetErrorCode(parser)),
                    (unsigned)XML_GetCurrentLineNumber(parser));
        }
        XML_ParserFree(parser);
        // On false the fields may be partly filled and must not be used.
        return ok && m_root[0];
    }
    const char* Root() const { return m_root; }
    // The text of the root's first child of the name, or null.
    const char* Child(const char* name) const {
        // Compares only the root's direct children, so an "Alias" inside a "Row" is not found
        // here. An element that is present but empty gives "", not null, which is why callers test
        // the first character as well. The pointer lives as long as the document.
        for (unsigned i = 0; i < m_fields.Count(); ++i) {
            if (m_fields[i].depth == 2 && !StrCmpA(m_fields[i].name, name)) return m_pool.Ptr() + m_fields[i].text;
        }
        return nullptr;
    }
    const TArray<Field>& Fields() const { return m_fields; }
    const char* Text(const Field& field) const { return m_pool.Ptr() + field.text; }

private:
    // Keeps the first reason, as a handler may still be called after the stop. XML_FALSE makes the
    // stop final, so XML_Parse returns an error.
    void Refuse(const char* why) {
        if (m_refused) return;
        m_refused = true;
        m_why = why;
        XML_StopParser(m_parser, XML_FALSE);
    }
    static void OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        ((CPortalDoc*)user)->Refuse("a document type");
    }
    static void OnEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*) {
        ((CPortalDoc*)user)->Refuse("an entity declaration");
    }
    // For <Reply><Row><Alias>A</Alias></Row></Reply>, "Reply" becomes the root, "Row" becomes
    // field 0 and sets m_row to 0, and "Alias" becomes field 1 with parent 0. The text "A" is
    // stored at the end tag of "Alias"; field 0 keeps its empty text.
    static void OnStart(void* user, const XML_Char* name, const XML_Char**) {
        CPortalDoc* doc = (CPortalDoc*)user;
        ++doc->m_depth;
        // Any start tag ends the collecting of the enclosing element's text, even when the new
        // element is not wanted itself.
        doc->m_open = UINT32_MAX;
        if (doc->m_depth == 1) {
            StrCopyA(doc->m_root, name, sizeof doc->m_root);
            return;
        }
        bool wanted = doc->m_depth == 2 || (doc->m_depth == 3 && doc->m_row != UINT32_MAX && !StrCmpA(name, "Alias"));
        if (!wanted) return;
        if (doc->m_fields.Count() >= PORTAL_DOC_FIELDS) return doc->Refuse("too many elements");
        Field* field = doc->m_fields.Push();
        StrCopyA(field->name, name, sizeof field->name);
        field->depth = doc->m_depth;
        field->parent = doc->m_depth == 3 ? doc->m_row : UINT32_MAX;
        // Until its end tag, or for good when a child element interrupts it, the field's text is empty.
        field->text = doc->m_pool.Count();
        // A terminator of its own, so that the offset names a valid empty string even if no end
        // tag ever replaces it.
        doc->m_pool.Add(0);
        doc->m_open = doc->m_fields.Count() - 1;
        // StrCmpA gives 0 on a match, so a "Row" stores its own index and any other child of the
        // root clears the mark.
        if (doc->m_depth == 2) doc->m_row = StrCmpA(name, "Row") ? UINT32_MAX : doc->m_open;
        // Drops what an interrupted element had collected, which would otherwise run into this
        // one's text.
        doc->m_scratch.SetCount(0);
    }
    static void OnEnd(void* user, const XML_Char*) {
        CPortalDoc* doc = (CPortalDoc*)user;
        // Nothing is open at the end of an unwanted element or of one that a child interrupted.
        // Otherwise the offset moves from the empty placeholder to the finished text.
        if (doc->m_open != UINT32_MAX) {
            doc->m_fields[doc->m_open].text = doc->m_pool.Count();
            doc->m_pool.AddBytes(doc->m_scratch.Ptr(), doc->m_scratch.Count());
            doc->m_pool.Add(0);
            doc->m_open = UINT32_MAX;
        }
        // Depth still counts the element that ends here, so this is the close of a root's child:
        // an "Alias" after it belongs to no row.
        if (doc->m_depth == 2) doc->m_row = UINT32_MAX;
        --doc->m_depth;
    }
    // Expat may deliver one text in several pieces, for instance around "&amp;", so they gather in
    // the scratch buffer until the end tag.
    static void OnText(void* user, const XML_Char* text, int bytes) {
        CPortalDoc* doc = (CPortalDoc*)user;
        if (doc->m_open == UINT32_MAX) return;
        if (doc->m_scratch.Count() + (unsigned)bytes > PORTAL_DOC_TEXT_BYTES) return doc->Refuse("a text too long");
        doc->m_scratch.AddBytes(text, (unsigned)bytes);
    }

    XML_Parser m_parser = nullptr;
    char m_root[PORTAL_NAME_CHARS] = {};
    unsigned m_depth = 0;
    // Index of the field whose text is being collected; UINT32_MAX when none is.
    unsigned m_open = UINT32_MAX;
    // Index of the enclosing "Row" field; UINT32_MAX outside one.
    unsigned m_row = UINT32_MAX;
    bool m_refused = false;
    const char* m_why = "";
    TArray<Field> m_fields;
    // The finished texts one after another, each with its terminator.
    TArray<char> m_pool;
    TArray<char> m_scratch;
};

// The whole text must be the number: decimal, or hexadecimal after "0x".
bool ParseNumber(const char* text, bool allowSign, int64_t* value) {
    // A missing element arrives as null and counts as no number. On false the value is left as it
    // was.
    if (!text) return false;
    // Without allowSign the '-' stays in the text and fails as a digit. With it, "-0x10" gives
    // -16.
    bool negative = allowSign && *text == '-';
    if (negative) ++text;
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    // Catches an empty text, and a "-" or "0x" with nothing after it.
    if (!*text) return false;
    int64_t result = 0;
    for (; *text; ++text) {
        unsigned digit;
        if (*text >= '0' && *text <= '9')
            digit = *text - '0';
        else if (base == 16 && *text >= 'a' && *text <= 'f')
            digit = *text - 'a' + 10;
        else if (base == 16 && *text >= 'A' && *text <= 'F')
            digit = *text - 'A' + 10;
        else
            return false;
        result = result * base + digit;
        // Tested after every digit, so the 64-bit result cannot overflow however long the text is:
        // "4294967295" passes and "4294967296" fails.
        if (result > 0xFFFFFFFFll) return false;
    }
    *value = negative ? -result : result;
    return true;
}

// The GUID text as its 16 bytes.
bool ParseGuid(const char* text, uint8_t bytes[16]) {
    Guid guid;
    // On failure the bytes stay untouched, so a bad answer does not disturb the user id stored
    // earlier.
    if (!text || !GuidFromString(&guid, text)) return false;
    // The first three groups go out little-endian and the last eight bytes in text order: a text
    // starting 00112233-4455-6677 gives 33 22 11 00 55 44 77 66.
    WriteLe32(bytes, guid.data1);
    WriteLe16(bytes + 4, guid.data2);
    WriteLe16(bytes + 6, guid.data3);
    MemCopy(bytes + 8, guid.data4, sizeof guid.data4);
    return true;
}

// What an answer that is not a success means.
GcPortalError AnswerError(unsigned failure, const GcWebResponse* response) {
    // With a failure set the response is not looked at. Any failure other than GC_WEB_FAILED
    // counts as unreachable.
    if (failure) return PortalError(failure == GC_WEB_FAILED ? PORTAL_ERROR_FAILED : PORTAL_ERROR_UNREACHABLE);
    unsigned status = response->status;
    if (status == 404) return PortalError(PORTAL_ERROR_NOT_FOUND);
    // Only a 4xx answer, 404 aside, is read as an "Error" document. Redirects and 5xx answers give
    // the general failure whatever their body says.
    if (status < 400 || status >= 500) return PortalError(PORTAL_ERROR_FAILED);
    CPortalDoc doc;
    if (!doc.Parse(response->body, response->bytes) || StrCmpA(doc.Root(), "Error"))
        return PortalError(PORTAL_ERROR_BAD_ANSWER);
    int64_t values[4] = {};
    const char* names[] = {"code", "server", "module", "line"};
    for (unsigned i = 0; i < 4; ++i) {
        // Only the code is required, and only it may be negative. The other three numbers merely
        // locate the error, so a missing or malformed one becomes 0.
        if (!ParseNumber(doc.Child(names[i]), i == 0, &values[i])) {
            if (i == 0) return PortalError(PORTAL_ERROR_BAD_ANSWER);
            values[i] = 0;
        }
    }
    // A failure that names no error is still a failure.
    if (values[0] == 0) return PortalError(PORTAL_ERROR_BAD_ANSWER);
    return {(uint16_t)values[0], (uint16_t)values[1], (uint16_t)values[2], (uint16_t)values[3]};
}

void Append(TArray<char>* body, const char* text) {
    // Passed as an argument, not as the format, so a '%' in the text stays a plain character.
    StrArrayPrintfA(body, "%s", text);
}

// Copies runs of plain characters in one go. For "a&b" the '&' writes "a" and "&amp;" and starts a
// new run at "b", which the terminator then writes.
void AppendEscaped(TArray<char>* body, const char* text) {
    const char* run = text;
    for (;; ++text) {
        const char* entity = nullptr;
        switch (*text) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&apos;"; break;
        default: break;
        }
        // The terminator must not be skipped here, since the last run is written there.
        if (!entity && *text) continue;
        StrArrayPrintfA(body, "%.*s%s", (int)(text - run), run, entity ? entity : "");
        if (!*text) return;
        run = text + 1;
    }
}

// A body of literal pieces and escaped texts, in turn: Xml(body, "<a>", text, "</a>", ...).
void Xml(TArray<char>* body, std::initializer_list<const char*> pieces) {
    // Position alone decides what is escaped. Two literals in a row would turn the second one's
    // tags into text, so optional elements are added with Append instead.
    bool literal = true;
    for (const char* piece : pieces) {
        if (literal)
            Append(body, piece);
        else
            AppendEscaped(body, piece);
        literal = !literal;
    }
}

void Utf8(char* dest, unsigned bytes, const char16_t* text) {
    StrToUtf8(dest, bytes, text ? text : u"");
}

// Declared ahead because Send registers it, while the answers it handles send the next request.
void OnAnswer(unsigned failure, const GcWebResponse* response, void* userData);

// Sends the next request of the running operation; the lock must be held. The body is copied for
// the request and then wiped.
void Send(unsigned step, unsigned method, const char* path, TArray<char>* body) {
    s_portal.step = step;
    TArray<char> target;
    if (s_portal.prefixed)
        StrArrayPrintfA(&target, "/Spawned/Veskan%s", path);
    else
        StrArrayPrintfA(&target, "%s", path);
    LogMsg(LOG_TYPE_PERF, u"%S host %S target %S", "BeginRequest", s_portal.host, target.Ptr());
    const GcWebHeader headers[] = {{"Authorization", s_portal.authorization}};
    unsigned bytes = 0;
    void* data = nullptr;
    if (body) {
        bytes = StrLenA(body->Ptr());
        // The copy includes the terminator, but the length sent does not.
        data = MemDup(body->Ptr(), bytes + 1, 0, __FILE__, __LINE__);
        // The body may hold a password or a one-time code, and its array is about to be freed by
        // the caller.
        OsZeroSecure(body->Ptr(), body->Count());
    }
    // No request takes the copy over, so it is freed here. The step is already set, so a test's
    // answer is handled as a real one would be.
    if (s_portal.offline) {
        MemFree(data);
        return;
    }
    GcWebRequest(s_portal.host, s_portal.secure, method, s_portal.port, target.Ptr(), arrsize(headers), headers, bytes,
                 data, OnAnswer, (void*)(uintptr_t)s_portal.generation);
}

// May be called with no log-in pending. Any pointer to the request that a caller still holds is
// dead afterwards.
void LoginFree() {
    LoginRequest* login = s_portal.login;
    if (!login) return;
    s_portal.login = nullptr;
    SspiDestroy(login->sspi);
    OsZeroSecure(login->name, sizeof login->name);
    if (login->secret.Count()) OsZeroSecure(login->secret.Ptr(), login->secret.Count());
    // The request was built by placement new in a raw block, so its destructor, which releases the
    // secret's array, has to be called by hand.
    login->~LoginRequest();
    MemFree(login);
}

// Ends the running operation.
void Finish(Notice* notice, unsigned code, GcPortalError error) {
    // The notify code need not be the active operation: a correct second factor ends as
    // PORTAL_NOTIFY_LOGIN. A failed token request carries just these 8 bytes, and GcPortalToken
    // begins with the same structure, so its error is read from the same place.
    s_portal.active = PORTAL_NOTIFIES;
    LoginFree();
    notice->Error(code, error);
}

// One SSPI round; on completion the token goes out as Base64 text, else the log-in ends with the step's code.
bool SspiRound(Notice* notice, const uint8_t* input, unsigned inputBytes, TArray<char>* keyData) {
    TArray<uint8_t> token;
    bool done = false;
    unsigned result = s_portal.login->sspi->Step(input, inputBytes, &token, &done);
    // A round without a token also fails, as there would be nothing to send to the portal.
    if (result || !token.Count()) {
        Finish(notice, PORTAL_NOTIFY_LOGIN, PortalError(result ? (uint16_t)result : (uint16_t)PORTAL_ERROR_FAILED));
        return false;
    }
    keyData->SetCount(Base64EncodeSize(token.Count()));
    Base64Encode(token.Ptr(), token.Count(), keyData->Ptr(), keyData->Count());
    return true;
}

// Second request of a log-in. A named provider wins; an empty secret with a '\' in the name means
// a directory account; all else is a password log-in. The order matters: a provider's log-in with
// an empty secret must not be taken for a directory one.
void SendLogin(Notice* notice) {
    LoginRequest* login = s_portal.login;
    TArray<char> body;
    Xml(&body,
        {"<Request>\n\t<GameCode>", ProductGetCodeA(), "</GameCode>\n\t<LoginName>", login->name, "</LoginName>\n"});
    if (login->provider[0]) {
        Xml(&body,
            {"\t<Provider>", login->provider, "</Provider>\n\t<Password>", login->secret.Ptr(), "</Password>\n"});
    } else if (!login->secret.Ptr()[0] && StrChrA(login->name, '\\')) {
        // A directory account: "domain\\user", anything after a ';' unused.
        const char* slash = StrChrA(login->name, '\\');
        const char* user = slash + 1;
        const char* end = StrChrA(user, ';');
        // For "corp\ann;x" the domain is the 4 characters before the slash, and the user is "ann",
        // 3 characters up to the ';'.
        unsigned userChars = end ? (unsigned)(end - user) : StrLenA(user);
        login->sspi = SspiCreate("NTLM", true);
        unsigned result =
            login->sspi->SetCredentials(login->name, (unsigned)(slash - login->name), user, userChars, nullptr, 0);
        if (result) return Finish(notice, PORTAL_NOTIFY_LOGIN, PortalError((uint16_t)result));
        TArray<char> keyData;
        // The first round has no input and yields the opening token. If it fails, Finish has
        // already freed the log-in, so nothing of it may be touched after this.
        if (!SspiRound(notice, nullptr, 0, &keyData)) return;
        Xml(&body, {"\t<Provider>Ad</Provider>\n\t<KeyData>", keyData.Ptr(), "</KeyData>\n"});
    } else {
        Xml(&body, {"\t<Provider>Portal</Provider>\n\t<Password>", login->secret.Ptr(), "</Password>\n"});
    }
    if (login->flags & PORTAL_LOGIN_NO_CREATE) Append(&body, "\t<NoCreate />\n");
    if (login->flags & PORTAL_LOGIN_NO_SYNC) Append(&body, "\t<NoSync />\n");
    Append(&body, "</Request>\n");
    Send(STEP_LOGIN, GC_WEB_POST, "/users/login.xml", &body);
}

// The portal's names for the second factor and the kind each one is reported as. "None" is a known
// kind too and is notified like the others.
const struct {
    const char* name;
    uint16_t kind;
} s_authTypes[] = {{"None", 0}, {"SMS", 1}, {"Smartphone", 2}, {"Vasco", 3}, {"Email", 4}, {"Totp", 5}};

// A log-in answer that names the portal user, or asks for a second factor.
void LoginAnswer(Notice* notice, const CPortalDoc& doc, unsigned code) {
    // Looked at before the user id, so an answer with both asks for the second factor.
    if (const char* authType = doc.Child("AuthType")) {
        for (const auto& type : s_authTypes) {
            if (StrCmpA(authType, type.name)) continue;
            // This ends the operation as a success: code 0, with the kind in the server field, so
            // "SMS" gives {0, 1, 0, 0}. The session stays for GcPortalLoginSecondary.
            return Finish(notice, PORTAL_NOTIFY_SECOND_FACTOR, {0, type.kind, 0, 0});
        }
        LogMsgA(LOG_TYPE_ERROR, "Portal: unknown AuthType '%s'", authType);
        return Finish(notice, code, PortalError(PORTAL_ERROR_BAD_ANSWER));
    }
    if (ParseGuid(doc.Child("UserId"), s_portal.userId)) return Finish(notice, PORTAL_NOTIFY_LOGIN, PortalError(0));
    Finish(notice, code, PortalError(PORTAL_ERROR_BAD_ANSWER));
}

// The middle of a directory log-in: the answer holds a challenge, which SSPI turns into the token
// of the third request. The session named here goes back in the body; the Authorization header
// stays as it is.
void DirectoryAnswer(Notice* notice, const CPortalDoc& doc) {
    const char* session = doc.Child("Session");
    const char* keyData = doc.Child("KeyData");
    if (!session || !session[0] || !keyData || !keyData[0])
        return Finish(notice, PORTAL_NOTIFY_LOGIN, PortalError(PORTAL_ERROR_BAD_ANSWER));
    TArray<uint8_t> challenge;
    unsigned chars = StrLenA(keyData);
    challenge.SetCount(Base64DecodeSize(chars));
    // The first count only makes room; this one trims the array to the bytes really decoded.
    challenge.SetCount(Base64Decode(keyData, chars, challenge.Ptr(), challenge.Count()));
    TArray<char> token;
    if (!SspiRound(notice, challenge.Ptr(), challenge.Count(), &token)) return;
    TArray<char> body;
    Xml(&body, {"<Request>\n\t<Session>", session, "</Session>\n\t<KeyData>", token.Ptr(), "</KeyData>\n</Request>\n"});
    Send(STEP_UPGRADE, GC_WEB_POST, "/my_account/upgrade_login.xml", &body);
}

void OnAnswer(unsigned failure, const GcWebResponse* response, void* userData) {
    Notice notice;
    {
        CCritSectScope scope(s_portal.lock);
        // Drops the answer to a cancelled request, even if another operation has started since,
        // and any answer that comes while idle.
        if ((uint32_t)(uintptr_t)userData != s_portal.generation || s_portal.active == PORTAL_NOTIFIES) return;
        unsigned code = s_portal.active;
        CPortalDoc doc;
        // The failure is tested first, because the response is read only without one.
        bool ok = !failure && response->status >= 200 && response->status < 300;
        if (!ok) {
            Finish(&notice, code, AnswerError(failure, response));
        } else if (!doc.Parse(response->body, response->bytes) || StrCmpA(doc.Root(), "Reply")) {
            // A document without the "Reply" root has none of the wanted elements.
            if (s_portal.step == STEP_ACCOUNTS) {
                // Keeps the account list's own payload, with a count of 0 and no list.
                s_portal.active = PORTAL_NOTIFIES;
                notice.code = code;
                notice.bytes = sizeof(GcPortalAccounts);
                notice.data.accounts = {PORTAL_ERROR_BAD_ANSWER, 0, nullptr};
            } else {
                Finish(&notice, code, PortalError(PORTAL_ERROR_BAD_ANSWER));
            }
        } else {
            switch (s_portal.step) {
            case STEP_SESSION: {
                const char* session = doc.Child("Session");
                // A longer session would be cut in the header and then no longer match the
                // portal's.
                if (!session || !session[0] || StrLenA(session) >= PORTAL_SESSION_BYTES) {
                    Finish(&notice, code, PortalError(PORTAL_ERROR_BAD_ANSWER));
                    break;
                }
                StrPrintfA(s_portal.authorization, sizeof s_portal.authorization, "Quill %s", session);
                s_portal.session = true;
                // The operation goes on under the same code, so the notice stays empty unless
                // building the request fails.
                SendLogin(&notice);
                break;
            }
            case STEP_LOGIN:
                if (s_portal.login->sspi)
                    DirectoryAnswer(&notice, doc);
                else
                    LoginAnswer(&notice, doc, code);
                break;
            case STEP_UPGRADE: LoginAnswer(&notice, doc, code); break;
            // Success is told as a finished log-in, so the caller has one place to handle it,
            // while a failure keeps the second factor's code.
            case STEP_SECOND_FACTOR:
                if (ParseGuid(doc.Child("UserId"), s_portal.userId))
                    Finish(&notice, PORTAL_NOTIFY_LOGIN, PortalError(0));
                else
                    Finish(&notice, code, PortalError(PORTAL_ERROR_BAD_ANSWER));
                break;
            case STEP_ACCOUNTS: {
                // Takes the lock a second time on this thread, so the lock has to allow re-entry.
                // The previous list ends here.
                GcPortalFree();
                const auto& fields = doc.Fields();
                for (unsigned i = 0; i < fields.Count(); ++i) {
                    // Depth 3 holds nothing but the "Alias" elements of rows. Empty ones are left
                    // out.
                    if (fields[i].depth != 3 || !doc.Text(fields[i])[0]) continue;
                    char16_t* alias = (char16_t*)ALLOC(PORTAL_ALIAS_CHARS * sizeof(char16_t));
                    StrFromUtf8(alias, PORTAL_ALIAS_CHARS, doc.Text(fields[i]));
                    s_portal.aliases.Add(alias);
                }
                s_portal.active = PORTAL_NOTIFIES;
                notice.code = code;
                notice.bytes = sizeof(GcPortalAccounts);
                // The count fits 16 bits, as a document holds at most 1024 fields. The list is the
                // stored array itself, not a copy.
                notice.data.accounts = {0, (uint16_t)s_portal.aliases.Count(), s_portal.aliases.Ptr()};
                break;
            }
            case STEP_TOKEN: {
                // Zeroed first, so the error part reads as success.
                GcPortalToken token = {};
                if (!ParseGuid(doc.Child("Token"), token.token)) {
                    Finish(&notice, code, PortalError(PORTAL_ERROR_BAD_ANSWER));
                    break;
                }
                s_portal.active = PORTAL_NOTIFIES;
                notice.code = code;
                notice.bytes = sizeof token;
                notice.data.token = token;
                break;
            }
            default: ASSERT_SWITCH(s_portal.step);
            }
        }
    }
    Deliver(notice);
}

// clang-format off
void Start(unsigned operation) {
    // The caller has to wait for the notify or cancel first; operations are not queued.
    ASSERT(s_portal.active == PORTAL_NOTIFIES);
    ASSERT(s_portal.ready);
    s_portal.active = operation;
}
// clang-format on

// Operations after the log-in need its session; without one they notify PORTAL_ERROR_CANCELLED at once.
bool StartWithSession(unsigned operation, Notice* notice) {
    // Fills the notice and changes no state, so the caller still has to deliver it after leaving
    // the lock.
    if (!s_portal.session) {
        if (operation == PORTAL_NOTIFY_GAME_ACCOUNTS) {
            notice->code = operation;
            notice->bytes = sizeof(GcPortalAccounts);
            notice->data.accounts = {PORTAL_ERROR_CANCELLED, 0, nullptr};
        } else {
            notice->Error(operation, PortalError(PORTAL_ERROR_CANCELLED));
        }
        return false;
    }
    Start(operation);
    return true;
}

// A dotted-quad byte: one to three decimal digits up to 255, without a leading zero (which a resolver may read
// as octal, or as a name); the text after it in *end.
bool ParseAddressByte(const char* text, unsigned* value, const char** end) {
    const char* start = text;
    unsigned result = 0, digits = 0;
    // Stops after a fourth digit, which is enough to refuse the number and keeps the sum small.
    for (; *text >= '0' && *text <= '9' && digits < 4; ++text, ++digits)
        result = result * 10 + (unsigned)(*text - '0');
    *value = result;
    *end = text;
    // "0" and "127" pass; "01", "256" and "1270" do not.
    return digits && digits <= 3 && result <= 255 && (digits == 1 || *start != '0');
}

} // namespace

bool GcPortalIsLoopback(const char* host) {
    if (!StrCmpA(host, "::1") || !StrCmpA(host, "[::1]")) return true;
    // Names never count, whatever they start with: only the address itself shows where it leads.
    unsigned bytes[4];
    for (unsigned i = 0; i < 4; ++i) {
        if (!ParseAddressByte(host, &bytes[i], &host)) return false;
        if (*host != (i < 3 ? '.' : '\0')) return false;
        ++host;
    }
    return bytes[0] == 127;
}

bool GcPortalWebInit(const char16_t* hostText) {
    CCritSectScope scope(s_portal.lock);
    s_portal.active = PORTAL_NOTIFIES;
    s_portal.session = false;
    // The header of the first request, before the portal has given out a session.
    StrCopyA(s_portal.authorization, "Quill 0", sizeof s_portal.authorization);
    if (hostText && hostText[0]) {
        Utf8(s_portal.host, sizeof s_portal.host, hostText);
        unsigned port = ParamGetValue(PARAM_PORTAL_PORT);
        s_portal.port = port ? port : PORTAL_SWITCH_PORT;
        s_portal.prefixed = true;
        // The password goes in the clear only where it never leaves the machine.
        s_portal.secure = !GcPortalIsLoopback(s_portal.host);
    } else {
        StrCopyA(s_portal.host, PORTAL_DEFAULT_HOST, sizeof s_portal.host);
        s_portal.port = PORTAL_HTTPS_PORT;
        s_portal.prefixed = false;
        s_portal.secure = true;
    }
    // In offline mode the web layer is not opened and ready stays false; InitOfflineForTest sets
    // it afterwards.
    s_portal.ready = !s_portal.offline && GcWebOpen();
    return s_portal.ready;
}

bool GcPortalIsReady() {
    CCritSectScope scope(s_portal.lock);
    return s_portal.ready;
}

void GcPortalSetNotify(GcPortalNotifyProc proc) {
    CCritSectScope scope(s_portal.lock);
    s_portal.notify = proc;
}

// Only stores the credentials and asks for a session; they go out from OnAnswer once it arrives.
// The portal must be idle and ready.
void GcPortalLogin(unsigned flags, const char* provider, const char* loginName, const void* secret,
                   unsigned secretBytes) {
    CCritSectScope scope(s_portal.lock);
    Start(PORTAL_NOTIFY_LOGIN);
    LoginFree();
    LoginRequest* login = new (ALLOCZERO(sizeof(LoginRequest))) LoginRequest();
    login->generation = s_portal.generation;
    login->flags = flags;
    StrCopyA(login->provider, provider ? provider : "", sizeof login->provider);
    StrCopyA(login->name, loginName, sizeof login->name);
    login->secret.SetCount(Base64EncodeSize(secretBytes));
    // Kept as Base64 from the start, the form the password element carries. The caller's own copy
    // of the secret is not touched.
    Base64Encode(secret, secretBytes, login->secret.Ptr(), login->secret.Count());
    s_portal.login = login;
    Send(STEP_SESSION, GC_WEB_GET, "/session/create.xml", nullptr);
}

void GcPortalLoginSecondary(const char16_t* code, bool allowlist) {
    Notice notice;
    {
        CCritSectScope scope(s_portal.lock);
        // A running operation is no assertion here: this call is answered as cancelled, and the
        // running one goes on undisturbed.
        if (s_portal.active != PORTAL_NOTIFIES) {
            notice.Error(PORTAL_NOTIFY_SECOND_FACTOR, PortalError(PORTAL_ERROR_CANCELLED));
        } else if (StartWithSession(PORTAL_NOTIFY_SECOND_FACTOR, &notice)) {
            char otp[PORTAL_NAME_BYTES];
            Utf8(otp, sizeof otp, code);
            TArray<char> body;
            Xml(&body, {"<Request>\n\t<Otp>", otp, "</Otp>\n\t"});
            Append(&body, allowlist ? "<AllowlistIp/>" : "");
            Append(&body, "\n</Request>\n");
            // The same path as the directory log-in's last request; the step tells the two answers
            // apart.
            Send(STEP_SECOND_FACTOR, GC_WEB_POST, "/my_account/upgrade_login.xml", &body);
        }
    }
    Deliver(notice);
}

// Replaces the stored aliases once the answer is in; until then the earlier list stays.
void GcPortalRequestGameAccounts() {
    Notice notice;
    {
        CCritSectScope scope(s_portal.lock);
        if (StartWithSession(PORTAL_NOTIFY_GAME_ACCOUNTS, &notice)) {
            TArray<char> body;
            Xml(&body, {"<Request>\n\t<GameCode>", ProductGetCodeA(), "</GameCode>\n</Request>\n"});
            Send(STEP_ACCOUNTS, GC_WEB_POST, "/my_account/game_accounts.xml", &body);
        }
    }
    Deliver(notice);
}

void GcPortalRequestToken(const char16_t* alias) {
    Notice notice;
    {
        CCritSectScope scope(s_portal.lock);
        if (StartWithSession(PORTAL_NOTIFY_TOKEN, &notice)) {
            // One UTF-16 unit takes at most 3 bytes in UTF-8, and a pair takes 4 for its two
            // units.
            char aliasText[PORTAL_ALIAS_CHARS * 3];
            Utf8(aliasText, sizeof aliasText, alias);
            TArray<char> body;
            Xml(&body, {"<Request>\n\t<GameCode>", ProductGetCodeA(), "</GameCode>\n\t<AccountAlias>", aliasText,
                        "</AccountAlias>\n</Request>\n"});
            Send(STEP_TOKEN, GC_WEB_POST, "/my_account/token.xml", &body);
        }
    }
    Deliver(notice);
}

const uint8_t* GcPortalGetUserId() {
    // The stored bytes themselves, not a copy: the next log-in overwrites them and shutdown clears
    // them.
    return s_portal.userId;
}

void GcPortalGetAccounts(const char16_t* const** list, unsigned* count) {
    CCritSectScope scope(s_portal.lock);
    *list = s_portal.aliases.Ptr();
    *count = s_portal.aliases.Count();
}

void GcPortalCancel() {
    Notice notice;
    {
        CCritSectScope scope(s_portal.lock);
        // The request itself is not stopped. If it went out with generation 5, its answer still
        // carries 5 and no longer matches 6. The session is kept, so another operation may follow
        // at once.
        ++s_portal.generation;
        if (s_portal.active == PORTAL_NOTIFIES) return;
        unsigned code = s_portal.active;
        if (code == PORTAL_NOTIFY_GAME_ACCOUNTS) {
            s_portal.active = PORTAL_NOTIFIES;
            notice.code = code;
            notice.bytes = sizeof(GcPortalAccounts);
            notice.data.accounts = {PORTAL_ERROR_CANCELLED, 0, nullptr};
        } else {
            Finish(&notice, code, PortalError(PORTAL_ERROR_CANCELLED));
        }
    }
    Deliver(notice);
}

// Frees the account list only; the session and a running operation are not affected.
void GcPortalFree() {
    CCritSectScope scope(s_portal.lock);
    for (unsigned i = 0; i < s_portal.aliases.Count(); ++i)
        MemFree(s_portal.aliases[i]);
    s_portal.aliases.Free();
}

void GcPortalShutdown() {
    GcPortalFree();
    CCritSectScope scope(s_portal.lock);
    // Answers still on their way are ignored from here on. No cancel notice is given for a running
    // operation, and the callback is cleared.
    ++s_portal.generation;
    LoginFree();
    s_portal.active = PORTAL_NOTIFIES;
    s_portal.session = false;
    s_portal.ready = false;
    s_portal.offline = false;
    s_portal.notify = nullptr;
    OsZeroSecure(s_portal.authorization, sizeof s_portal.authorization);
    MemZero(s_portal.userId, sizeof s_portal.userId);
}

#ifdef VANDREL_TEST_HOOKS
void IGcPortal::InitOfflineForTest() {
    // Must come before GcPortalWebInit, which would otherwise open the web layer.
    s_portal.offline = true;
    GcPortalWebInit(nullptr);
    CCritSectScope scope(s_portal.lock);
    s_portal.ready = true;
}

void IGcPortal::AnswerForTest(unsigned failure, const GcWebResponse* response) {
    uint32_t generation;
    {
        CCritSectScope scope(s_portal.lock);
        // Takes the current generation, so the answer counts as that of the running request.
        generation = s_portal.generation;
    }
    OnAnswer(failure, response, (void*)(uintptr_t)generation);
}

bool IGcPortal::IsBusyForTest() {
    CCritSectScope scope(s_portal.lock);
    return s_portal.active != PORTAL_NOTIFIES;
}
#endif
