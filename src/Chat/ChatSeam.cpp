// The guild module is reached through these seams until it is built: no own name, no members.
#include "Chat/ChatLocal.h"

namespace ChatSeam {

const char16_t* GuildCliGetPlayerCharName() {
    return nullptr;
}

bool GuildCliEnumOnlineMember(unsigned*, const char16_t**) {
    return false;
}

} // namespace ChatSeam
