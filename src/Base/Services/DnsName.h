// Host names of the program's servers: name, number, an optional ".index", then the farm's base domain.
#pragma once

enum : unsigned {
    DNS_NAME_FLAG_ROOTED = 1,      // a final "." (the fqdn switch)
    DNS_NAME_FLAG_FORCE_INDEX = 2, // the ".index" suffix even for index 1
};

// dnsBase 0 or 1 selects the base domain; the text is cut to chars UTF-16 characters.
void DnsNameBuild(unsigned dnsBase, const char16_t* name, unsigned number, unsigned index, unsigned chars,
                  char16_t* buffer, unsigned flags);
