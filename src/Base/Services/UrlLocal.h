#pragma once

constexpr int LANGUAGE_INVALID = -1;
constexpr unsigned URL_LANGUAGES = 11;
constexpr unsigned URL_PAGE_CHARS = 256;
constexpr unsigned URL_SITES_FILE_BYTES = 4096;

enum : unsigned {
    URL_TYPE_SITE = 0,
    URL_TYPE_ACCOUNT = 1,
    URL_TYPE_NEWS = 2,
    URL_TYPE_FIXED = 3,
    URL_TYPE_HELP = 4,
    URL_TYPE_WIKI = 5,
    URL_TYPE_PASSWORD_HELP = 6,
    URL_TYPE_NEWS_ANY = 7, // as URL_TYPE_NEWS without the page-name check
    URL_TYPE_NONE = 8,
};

// The sites a row's address starts with; the deployment names them in the sites file.
enum : unsigned {
    URL_SITE_WEB = 0,
    URL_SITE_ACCOUNT = 1,
    URL_SITE_HELP = 2,
    URL_SITE_WIKI = 3,
    URL_SITE_STORE = 4,
    URL_SITE_SIBLING = 5,
    URL_SITE_SUPPORT = 6,
    URL_SITES = 7,
};

namespace IUrl {
// Spawns the desktop's opener without waiting for it.
void ShellOpen(const char* url);
} // namespace IUrl
