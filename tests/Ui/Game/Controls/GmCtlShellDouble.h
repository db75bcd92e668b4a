// What the start-up lends the controls that read game state from the shell and the in-game view, as a shell that
// knows no district counts, preferences or languages answers: a composite's geometry and a skill's icon are their
// own, no tooltip shows, an icon is a texture of the item's own file loaded each time, and only the controlled
// character's equipment is known (the player's inventory). Lent before any test runs in every test program that
// includes this; tests derive their own answers from it and give it back (GmCtlShellLendNeutral).
#pragma once
#include "Base/Rtl/File.h"
#include "Char/Cli/CharCliLocal.h"
#include "Composite/Composite.h"
#include "Const/ConstSkill.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Controls/GmCtlShell.h"

class CGmCtlShellDouble : public IGmCtlShell {
public:
    unsigned GetDistrictCountsStatus(unsigned, int) override { return DISTRICT_COUNTS_NONE; }
    unsigned GetDistrictCounts(unsigned, int, int) override { return 0; }
    void QueryDistrictCounts(unsigned, int) override {}
    uint32_t GetPrefValue(unsigned) override { return 0; }
    unsigned LanguageGet(unsigned) override { return 0; }
    uint32_t GetItemGeometry(uint32_t compositeId) override { return CompositeGetItemGeometry(compositeId); }
    uint32_t GetSkillIconFile(uint32_t skill) override { return ConstSkillGetData(skill)->icon; }
    void ItemImageUpdateTooltip(FrameId, uint32_t, uint32_t, unsigned, int) override {}
    HGrTexture GetItemIcon(uint32_t itemId) override { return FileIcon(GM_CTL_ITEM_TYPE_ITEM, itemId); }
    HGrTexture GetPvpItemIcon(unsigned pvpItemId, unsigned) override {
        return FileIcon(GM_CTL_ITEM_TYPE_PVP_ITEM, pvpItemId);
    }
    HGrTexture GetPvpUnlockIcon(unsigned unlockId) override { return FileIcon(GM_CTL_ITEM_TYPE_PVP_UNLOCK, unlockId); }
    uint32_t GetAgentEquipment(uint32_t agent) override {
        if (agent != CharCliAgentGetControlled() || !ItemCliHasPlayerInventory()) return 0;
        return ItemCliGetPlayerInventory();
    }

private:
    static HGrTexture FileIcon(unsigned type, uint32_t id) {
        uint32_t fileId = GmCtlItemImageGetFileId(type, id);
        if (!fileId) return nullptr;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        return GrTextureLoad(path, 0x30);
    }
};

inline void GmCtlShellLendNeutral() {
    static CGmCtlShellDouble neutral;
    GmCtlShellSet(&neutral);
}

inline const bool g_gmCtlShellLent = (GmCtlShellLendNeutral(), true);
