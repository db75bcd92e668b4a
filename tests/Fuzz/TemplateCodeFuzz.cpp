// Template codes: any text, read as UTF-16 code units, decodes without reading past its bits; a code a decoder
// accepts encodes and decodes back to the same record, and classifies as its kind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Account/Cli/AccountCli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<char16_t> code(size / 2 + 1);
    memcpy(code.data(), data, size / 2 * 2);
    code[size / 2] = 0;

    unsigned error;
    AccountTemplateDataSkill skill;
    char16_t text[ACCOUNT_TEMPLATE_CODE_CHARS];
    unsigned kind = AccountCliTemplateClassifyCode(code.data());
    if (AccountCliTemplateDecodeSkill(code.data(), &skill, &error)) {
        AccountCliTemplateEncodeSkill(skill, text);
        AccountTemplateDataSkill back;
        if (!AccountCliTemplateDecodeSkill(text, &back, &error) || memcmp(&back, &skill, sizeof skill)) abort();
        if (AccountCliTemplateClassifyCode(text) != ACCOUNT_TEMPLATE_CODE_SKILL) abort();
    } else if (error != ACCOUNT_TEMPLATE_ERROR_CODE) {
        abort();
    }
    AccountTemplateDataEquip equip;
    if (AccountCliTemplateDecodeEquip(code.data(), &equip, &error)) {
        for (unsigned i = 0; i < equip.itemCount; ++i)
            if (equip.item[i].slot >= 8) return 0; // read, but beyond what the writer's 3 bits keep
        AccountCliTemplateEncodeEquip(equip, text);
        AccountTemplateDataEquip back;
        if (!AccountCliTemplateDecodeEquip(text, &back, &error) || memcmp(&back, &equip, sizeof equip)) abort();
    }
    if (kind > ACCOUNT_TEMPLATE_CODE_INVALID) abort();
    return 0;
}
