/*
 * Builds web addresses from numeric ids and hands them to the desktop to open. Each id picks a
 * table row whose kind decides the address pattern and, through SiteOf, the site it starts with;
 * some patterns also take the interface language. The site prefixes and the language are shared
 * static state, so UrlLoadSites and UrlSetLanguage have to run before addresses are asked for. An
 * address whose site is not loaded comes out empty, and UrlOpenId checks for that before opening.
 */
#include "Base/Services/Url.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Base/Services/UrlLocal.h"

struct UrlData {
    unsigned type;
    const char* text;
    unsigned site = URL_SITE_WEB; // fixed addresses only: the site the text is a path of
};

// The URL id is the index into this table, so a row's position is part of its meaning: id 3 gives
// the wiki site followed by "/wiki/List_of_fansites". Inserting or moving a row changes what the
// ids after it open.
static const UrlData s_urls[] = {
    {URL_TYPE_NONE, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_WIKI, "List_of_fansites"},
    {URL_TYPE_SITE, ""},
    {URL_TYPE_WIKI, "Category:Guides"},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_ACCOUNT, "password-reset"},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_FIXED, "/hc/en-us/articles/360001804087", URL_SITE_HELP},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_FIXED, "/hc", URL_SITE_HELP},
    {URL_TYPE_PASSWORD_HELP, ""},
    {URL_TYPE_WIKI, "Game_updates"},
    {URL_TYPE_WIKI, ""}, // the wiki search builds on this row
    {URL_TYPE_NEWS, "2"},
    {URL_TYPE_NEWS, "4"},
    {URL_TYPE_NEWS, "5"},
    {URL_TYPE_NEWS, "1"},
    {URL_TYPE_NEWS, "3"},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_ACCOUNT},
    {URL_TYPE_FIXED, "/", URL_SITE_SIBLING},
    {URL_TYPE_HELP, "articles/115015910888-Error-Code-45"},
    {URL_TYPE_NEWS_ANY, "11"},
    {URL_TYPE_NEWS_ANY, "12"},
    {URL_TYPE_NEWS_ANY, "13"},
    {URL_TYPE_NEWS_ANY, "14"},
    {URL_TYPE_NEWS_ANY, "15"},
    {URL_TYPE_NEWS_ANY, "16"},
    {URL_TYPE_NEWS_ANY, "17"},
    {URL_TYPE_NEWS_ANY, "18"},
    {URL_TYPE_FIXED, "/", URL_SITE_STORE},
    {URL_TYPE_NEWS_ANY, "20"},
    {URL_TYPE_NEWS_ANY, "21"},
    {URL_TYPE_NEWS_ANY, "23"},
};
// Catches a missing or extra row, but not two rows swapped.
static_assert(arrsize(s_urls) == URL_IDS);

// Indexed by language; several indices share "en", so an abbreviation does not lead back to one
// language.
static const char* const s_languageAbbrev[URL_LANGUAGES] = {"en", "en", "fr", "de", "en", "es",
                                                            "en", "en", "en", "en", "en"};

// Stays invalid until UrlSetLanguage runs; the site, news and help kinds assert on that, since
// they would index s_languageAbbrev with -1.
static int s_language = LANGUAGE_INVALID;

// Same order as the URL_SITE_ values, because UrlLoadSites uses the index of the matching key as
// the site.
static const char* const s_siteKeys[URL_SITES] = {"site", "account", "help", "wiki", "store", "sibling", "support"};
// Starts zeroed, so a site that was never loaded is the empty string UrlGetPage tests for.
static char s_sites[URL_SITES][URL_PAGE_CHARS];

// Languages whose players the publisher's own support page serves.
static bool HasLocalSupport(int language) {
    return language == 2 || language == 3 || language == 4 || language == 5 || language == 8;
}

// Out-of-range values, LANGUAGE_INVALID included, become 0, so the language cannot return to
// invalid once set.
void UrlSetLanguage(int language) {
    s_language = language >= 0 && language < (int)URL_LANGUAGES ? language : 0;
}

// The row's site, where its address starts.
static unsigned SiteOf(const UrlData& urlData) {
    switch (urlData.type) {
    case URL_TYPE_ACCOUNT: return URL_SITE_ACCOUNT;
    case URL_TYPE_FIXED: return urlData.site;
    case URL_TYPE_HELP: return URL_SITE_HELP;
    case URL_TYPE_WIKI: return URL_SITE_WIKI;
    case URL_TYPE_PASSWORD_HELP: return URL_SITE_SUPPORT;
    // The site kind and both news kinds end up here.
    default: return URL_SITE_WEB;
    }
}

// Only the wiki kind uses pageName. The site, news, fixed and help kinds assert that it is empty;
// the others ignore it.
void UrlGetPage(unsigned urlId, const char* pageName, unsigned chars, char* buffer) {
    ASSERT(urlId != URL_ID_NONE);
    ASSERT(urlId < arrsize(s_urls));
    ASSERT(pageName);
    ASSERT(chars > 0);
    ASSERT(buffer);
    const UrlData& urlData = s_urls[urlId];
    int language = s_language;
    const char* site = s_sites[SiteOf(urlData)];
    switch (urlData.type) {
    case URL_TYPE_SITE:
        ASSERT(!pageName[0]);
        ASSERT(LANGUAGE_INVALID != language);
        if (urlData.text[0])
            StrPrintfA(buffer, chars, "%s/%s/%s", site, urlData.text, s_languageAbbrev[language]);
        else
            StrPrintfA(buffer, chars, "%s/%s", site, s_languageAbbrev[language]);
        break;
    case URL_TYPE_ACCOUNT: StrPrintfA(buffer, chars, "%s/%s", site, urlData.text); break;
    // Differs from the next kind only by this check, then shares its pattern.
    case URL_TYPE_NEWS: ASSERT(!pageName[0]); [[fallthrough]];
    case URL_TYPE_NEWS_ANY:
        ASSERT(LANGUAGE_INVALID != language);
        // Id 21 in language 2 gives the web site followed by "/herald/default.php?id=2&lang=fr".
        StrPrintfA(buffer, chars, "%s/herald/default.php?id=%s&lang=%s", site, urlData.text,
                   s_languageAbbrev[language]);
        break;
    case URL_TYPE_FIXED:
        ASSERT(!pageName[0]);
        StrPrintfA(buffer, chars, "%s%s", site, urlData.text);
        break;
    case URL_TYPE_HELP:
        ASSERT(!pageName[0]);
        if (language != 0) ASSERT(LANGUAGE_INVALID != language);
        // Language 0 needs the longer "en-us" here, while language 1 gives plain "en". Id 39 in
        // language 0 ends in "/hc/en-us/articles/115015910888-Error-Code-45".
        StrPrintfA(buffer, chars, "%s/hc/%s/%s", site, language == 0 ? "en-us" : s_languageAbbrev[language],
                   urlData.text);
        break;
    case URL_TYPE_WIKI: {
        // The caller's page wins over the row's text, and the main page is the last resort.
        const char* page = pageName[0] ? pageName : urlData.text[0] ? urlData.text : "Main_Page";
        StrPrintfA(buffer, chars, "%s/wiki/%s", site, page);
        break;
    }
    case URL_TYPE_PASSWORD_HELP:
        // An unset language is not in the local list, so this kind also works before
        // UrlSetLanguage.
        if (HasLocalSupport(language))
            StrPrintfA(buffer, chars, "%s/%s/password", site, s_languageAbbrev[language]);
        else
            StrPrintfA(buffer, chars, "%s/password", site);
        break;
    default: ASSERT_SWITCH(urlData.type);
    }
    // No address without its site: a build never points at a site the deployment did not name.
    if (!site[0]) buffer[0] = 0;
}

void UrlGet(unsigned urlId, unsigned chars, char* buffer) {
    UrlGetPage(urlId, "", chars, buffer);
}

void UrlGetSearch(const char16_t* searchText, unsigned chars, char* buffer) {
    ASSERT(searchText[0]);
    // One UTF-16 unit takes at most three bytes in UTF-8, plus the terminator: 5 units reserve 16
    // bytes.
    unsigned bytes = StrLen(searchText) * 3 + 1;
    char* utf8 = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    StrUnicodeToAnsi(utf8, searchText, bytes);
    char* encoded = (char*)MemAlloc(UrlEncodeSize(utf8), 0, __FILE__, __LINE__);
    UrlEncode(encoded, utf8, UrlEncodeSize(utf8));
    char page[URL_PAGE_CHARS];
    // Searching for "war axe" makes the page "?search=war+axe". A long search is cut to this
    // buffer first and to the caller's afterwards.
    StrPrintfA(page, arrsize(page), "?search=%s", encoded);
    MemFree(encoded);
    MemFree(utf8);
    // 20 is the index of the wiki row with the empty text and must follow that row if the table
    // changes.
    UrlGetPage(20, page, chars, buffer);
}

void UrlEncode(char* buffer, const char* text, unsigned chars) {
    ASSERT(chars);
    static const char kHex[] = "0123456789ABCDEF";
    char* out = buffer;
    char* last = buffer + chars - 1; // room for the terminator
    for (; *text; ++text) {
        // Unsigned, so that bytes from 128 up give a shift result of 8 to 15 and not a negative
        // index into kHex.
        unsigned char ch = (unsigned char)*text;
        bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
        unsigned need = plain || ch == ' ' ? 1 : 3;
        // Checked before writing, so an escape is never split: with chars 4, "a&" gives just "a",
        // as two free places cannot hold "%26".
        if ((unsigned)(last - out) < need) break;
        if (plain) {
            *out++ = (char)ch;
        } else if (ch == ' ') {
            *out++ = '+';
        } else {
            *out++ = '%';
            *out++ = kHex[ch >> 4];
            *out++ = kHex[ch & 15];
        }
    }
    *out = 0;
}

// Assumes every byte becomes "%XX": 3 bytes of text give 10, terminator included.
unsigned UrlEncodeSize(const char* text) {
    return StrLenA(text) * 3 + 1;
}

void UrlOpenId(unsigned urlId) {
    char url[URL_PAGE_CHARS];
    UrlGet(urlId, arrsize(url), url);
    if (!url[0]) {
        LogMsgA(LOG_TYPE_ERROR, "Url: address %u unavailable, its site is not configured", urlId);
        return;
    }
    UrlOpen(url);
}

void UrlOpen(const char* url) {
    ASSERT(url[0]);
    IUrl::ShellOpen(url);
}

void UrlOpenW(const char16_t* url) {
    ASSERT(url[0]);
    unsigned bytes = StrLen(url) * 3 + 1;
    char* utf8 = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    StrUnicodeToAnsi(utf8, url, bytes);
    IUrl::ShellOpen(utf8);
    MemFree(utf8);
}

// Lines "key=address"; an address keeps no trailing '/'. Anything else in the file is skipped.
bool UrlLoadSites(const char16_t* path) {
    // The extra byte holds the terminator when the file fills the whole limit.
    char text[URL_SITES_FILE_BYTES + 1];
    unsigned bytes = 0;
    // On failure the sites keep the values they had.
    if (!OsReadFileStart(path, text, URL_SITES_FILE_BYTES, &bytes)) return false;
    text[bytes] = 0;
    for (char* line = text; *line;) {
        char* next = line;
        while (*next && *next != '\n')
            ++next;
        char* lineEnd = next;
        // Has to happen before the line end is zeroed; otherwise next could point at that zero and
        // the loop would stop after one line.
        if (*next) ++next;
        // The patterns add their own '/', so a trailing one would be doubled. Carriage returns and
        // spaces go too.
        while (lineEnd > line && (lineEnd[-1] == '\r' || lineEnd[-1] == ' ' || lineEnd[-1] == '/'))
            --lineEnd;
        *lineEnd = 0;
        char* equals = line;
        while (*equals && *equals != '=')
            ++equals;
        // Splits at the first '='; later ones stay in the address.
        if (*equals) {
            *equals = 0;
            for (unsigned site = 0; site < URL_SITES; ++site) {
                // Keys match in any case, and the last of several equal keys wins. An address gets
                // at most half a page buffer, which leaves room for the path added later.
                if (!StrCmpIA(line, s_siteKeys[site])) StrCopyA(s_sites[site], equals + 1, URL_PAGE_CHARS / 2);
            }
        }
        line = next;
    }
    return true;
}
