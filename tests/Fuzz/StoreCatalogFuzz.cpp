// The store's catalog record from the server: whatever the bytes, a record the reader takes has a currency and a
// discount the price tables have, at most 78 items and prices that are finite and not negative. Input: the record.
#include <cmath>
#include <cstdlib>

#include "Net/Cli/NetGameClient.h"
#include "Ui/Store/StoreLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * NET_SHOP_CATALOG_BYTES) return 0;
    StoreCatalog catalog;
    if (!StoreCatalogRead(data, (unsigned)size, &catalog) || catalog.result) return 0;
    if (catalog.currency >= NET_SHOP_CURRENCIES || catalog.discount >= NET_SHOP_DISCOUNTS ||
        catalog.count > STORE_CATALOG_ITEMS)
        abort();
    for (unsigned currency = 0; currency < NET_SHOP_CURRENCIES; ++currency) {
        for (unsigned i = 0; i < catalog.count; ++i) {
            float price = catalog.prices[currency][i];
            if (!std::isfinite(price) || price < 0) abort();
        }
    }
    return 0;
}
