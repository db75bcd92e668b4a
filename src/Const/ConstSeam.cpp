#include "Base/Rtl/Error.h"
#include "Const/Const.h"

// FIXME: the embedded texts in every language and the protected-string bitmap come with the constant tables;
// until then only the English installer and crash-dialog texts exist and no string is protected.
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

static const char* const s_errorTexts[TEXTEMB_ERROR_COUNT] = {
    "&Send report to Quillmere",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, your help can help "
    "prevent this error from occurring in the future by reporting the error to Quillmere. Please press the send "
    "button to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address will not be used for "
    "any purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Quillmere. Your help is appreciated!",
    "An error prevented your email from being sent to Quillmere!",
    "Cancel send:%u",
    "Sho&w details >>",
};

const char* ConstTxtEmbGet(unsigned textEmb) {
    ASSERT(textEmb < TEXTEMBS);
    if (textEmb >= TEXTEMB_INSTALL_FIRST && textEmb < TEXTEMB_INSTALL_FIRST + TEXTEMB_INSTALL_COUNT)
        return s_installTexts[textEmb - TEXTEMB_INSTALL_FIRST];
    if (textEmb >= TEXTEMB_ERROR_FIRST && textEmb < TEXTEMB_ERROR_FIRST + TEXTEMB_ERROR_COUNT)
        return s_errorTexts[textEmb - TEXTEMB_ERROR_FIRST];
    return "";
}
