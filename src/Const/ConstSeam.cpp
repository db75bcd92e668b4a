#include "Base/Rtl/Error.h"
#include "Const/Const.h"

// FIXME: the embedded texts in every language and the protected-string bitmap come with the constant tables;
// until then only the English installer texts exist, the crash-dialog ones are the error module's own and no
// string is protected.
const uint8_t ConstTextEncryptedMask[(CONST_ENCRYPTED_STRINGS + 7) / 8] = {};

static const char* const s_installTexts[TEXTEMB_INSTALL_COUNT] = {
    "Vandrel",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Vandrel Web Site",
    "Vandrel Support Web Site",
    "",
    "",
    "The location you've chosen to install Vandrel is on a disk that doesn't have enough free space.\n"
    "    Required:  %u MB\n    Available: %u MB\n\n"
    "Please choose an alternate location or free additional disk space to proceed with installation.",
    "Uninstall Successful",
};

const char* ConstTxtEmbGet(unsigned textEmb) {
    ASSERT(textEmb < TEXTEMBS);
    if (textEmb >= TEXTEMB_INSTALL_FIRST && textEmb < TEXTEMB_INSTALL_FIRST + TEXTEMB_INSTALL_COUNT)
        return s_installTexts[textEmb - TEXTEMB_INSTALL_FIRST];
    if (textEmb >= TEXTEMB_ERROR_FIRST && textEmb < TEXTEMB_ERROR_FIRST + TEXTEMB_ERROR_COUNT)
        return ErrorGetText(textEmb - TEXTEMB_ERROR_FIRST);
    return "";
}
