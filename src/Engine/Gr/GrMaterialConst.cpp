/*
 * Interns constant names, giving each a small index counted up from 0 in order of first
 * registration. Registering hashes the name and either returns the index already held or adds an
 * entry; GrDdiGetConstantName goes back from index to name. Both directions share one registry,
 * made on first use.
 */
#include <algorithm>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrMaterialLocal.h"

namespace {

// One named constant; the name is stored right after the entry.
struct GrMaterialConstant {
    uint32_t index;
    uint32_t registers;
    THashLink<GrMaterialConstant> link;

    const char* Name() const { return reinterpret_cast<const char*>(this + 1); }
};

// Entries are never removed, and the table is never torn down: indices hold for the whole run.
struct Registry {
    THashTableDeclare<GrMaterialConstant, &GrMaterialConstant::link> table;
    uint32_t nextIndex = 0;

    Registry() { table.SetSlotCount(8); }
};

Registry& GetRegistry() {
    static Registry* s_registry = new (MemAlloc(sizeof(Registry), 0, __FILE__, __LINE__)) Registry;
    return *s_registry;
}

} // namespace

unsigned GrMaterialConstantRegisterEx(const char* name, unsigned registers) {
    Registry& registry = GetRegistry();
    unsigned hash = StrHashA(name);
    GrMaterialConstant* entry =
        registry.table.FindIf(hash, [name](const GrMaterialConstant* node) { return !StrCmpA(node->Name(), name); });
    if (entry) {
        if (entry->registers != registers) {
            LogMsgA(LOG_TYPE_ERROR, "Constant %s already specified as %u registers not %u.", name, entry->registers,
                    registers);
            // The smaller count wins whatever the order: 4 then 2 leaves 2, and a later 4 logs
            // again and still leaves 2.
            entry->registers = std::min(entry->registers, registers);
        }
        return entry->index;
    }
    unsigned chars = StrLenA(name) + 1;
    // Entry and name share one block; chars counts the terminator, which Name() relies on.
    entry = new (MemAlloc((unsigned)sizeof(GrMaterialConstant) + chars, 0, __FILE__, __LINE__)) GrMaterialConstant;
    MemCopy(entry + 1, name, chars);
    entry->index = registry.nextIndex++;
    entry->registers = registers;
    registry.table.Add(entry, hash);
    return entry->index;
}

unsigned GrMaterialConstantRegister(const char* name) {
    return GrMaterialConstantRegisterEx(name, 1);
}

const char* GrDdiGetConstantName(unsigned index) {
    const auto& table = GetRegistry().table;
    // The table is hashed by name, so an index needs a full walk. An unknown index gives an empty
    // string, not null.
    for (GrMaterialConstant* entry = table.Head(); entry; entry = table.Next(entry)) {
        if (entry->index == index) return entry->Name();
    }
    return "";
}
