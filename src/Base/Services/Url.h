// Web addresses the interface opens, built from a fixed table of URL ids in the interface language.
#pragma once

constexpr unsigned URL_ID_NONE = 0;
constexpr unsigned URL_IDS = 52; // valid ids are 1 to 51

// 8-bit addresses, formatted and cut to fit chars characters. Kinds that take no page name need an empty one.
void UrlGetPage(unsigned urlId, const char* pageName, unsigned chars, char* buffer);
void UrlGet(unsigned urlId, unsigned chars, char* buffer);
// The wiki search address for a non-empty text.
void UrlGetSearch(const char16_t* searchText, unsigned chars, char* buffer);
// Percent-encodes: letters, digits and '_' stay, a space becomes '+', any other byte "%XX". A piece that does
// not fit is left out and the output ends before it; the output is always terminated.
void UrlEncode(char* buffer, const char* text, unsigned chars);
unsigned UrlEncodeSize(const char* text); // always enough
// Opens with the desktop's "open" handler when there is a display, else only logs the address; the address must
// not be empty.
void UrlOpenId(unsigned urlId);
void UrlOpen(const char* url);
void UrlOpenW(const char16_t* url);
// The deployment's sites, from a text file of lines "site=", "account=", "help=", "wiki=", "store=", "sibling="
// and "support=" with an address each. Rows of a site not named build an empty address, which UrlOpenId does not
// open. False when the file cannot be read.
bool UrlLoadSites(const char16_t* path);
constexpr const char16_t* URL_SITES_FILE = u"Sites.ini"; // in the user folder
// Language index 0 to 10; any other value selects 0.
void UrlSetLanguage(int language);
