// The guild members' online flag is reached through this seam until the guild client keeps it: no one is online.
#include "Chat/ChatLocal.h"

namespace ChatSeam {

bool GuildCliEnumOnlineMember(unsigned*, const char16_t**) {
    return false;
}

} // namespace ChatSeam
