// The store's transactions: the session, the catalog, the checkout, the promotion flags and the end.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Cli/Linux/GcPlatform.h"

namespace {

// An item's values arrive as three groups of 16 bytes, and each group holds four 4-byte values.
constexpr unsigned GC_SHOP_FIELDS = 3;
constexpr unsigned GC_SHOP_FIELD_FLOATS = 4;

// Logs the result under the transaction's name: always, or only when it failed.
void LogResult(const char* name, unsigned error, bool always) {
    if (always || error) LogMsg(LOG_TYPE_PERF, u"%S error = %u", name, error);
}

// A request whose whole result is an error code. The function passed to the constructor picks the
// message to send, so starting and ending the session can share this class.
class CTransShopPlain : public GcTrans {
public:
    CTransShopPlain(uint32_t code, unsigned eventId, const char* name, void (*send)(uint32_t))
        : GcTrans(code, GC_KIND_AUTH), m_eventId(eventId), m_name(name), m_send(send) {}
    void OnSendTrans() override { m_send(m_transId); }
    void OnPostEvent() override {
        // Ending the session is logged on success too; starting it is logged only when it fails.
        LogResult(m_name, m_error, m_code == NET_TRANS_SHOP_END);
        uint32_t error = m_error;
        GcConnPost(m_eventId, &error, sizeof error);
    }

private:
    unsigned m_eventId;
    const char* m_name;
    void (*m_send)(uint32_t);
};

// Builds the event's record in place. RecvItem appends items, RecvHeader marks the transaction
// done, so the items have to come before it. OnPostEvent adds the error and posts the record,
// after a failure as well.
class CTransShopCatalog : public GcTrans {
public:
    CTransShopCatalog() : GcTrans(NET_TRANS_SHOP_CATALOG, GC_KIND_AUTH) {}
    void OnSendTrans() override { GcAuthCmdSendShopCatalog(m_transId); }
    void RecvItem(uint32_t value, const uint8_t fields[GC_SHOP_FIELDS][16], const char16_t* text) {
        // The count inside the record doubles as the index of the next free entry. It starts at 0
        // because m_record is zeroed.
        unsigned count = ReadLe32(m_record + NET_SHOP_CATALOG_COUNT);
        if (count >= NET_SHOP_ITEMS) {
            // One item too many fails the whole transaction; the entries already stored and their
            // count stay as they are.
            m_error = NET_ERROR_SHOP_CATALOG_FULL;
            m_state = GC_TRANS_DONE;
            return;
        }
        WriteLe32(m_record + NET_SHOP_CATALOG_VALUES + 4 * count, value);
        for (unsigned g = 0; g < GC_SHOP_FIELDS; ++g) {
            for (unsigned v = 0; v < GC_SHOP_FIELD_FLOATS; ++v) {
                // Every value has its own array of NET_SHOP_ITEMS entries. For g = 1 and v = 2 it
                // is array 4 * 1 + 2 = 6, which starts 6 * 4 * NET_SHOP_ITEMS bytes after the
                // first.
                unsigned array = NET_SHOP_CATALOG_FLOATS + NET_SHOP_ITEMS * 4 * (GC_SHOP_FIELD_FLOATS * g + v);
                MemCopy(m_record + array + 4 * count, fields[g] + 4 * v, 4);
            }
        }
        // The record has room for one text, so a later item replaces the text of an earlier one.
        // The copy does not stop at a terminator: the source must hold NET_SHOP_TEXT_CHARS units.
        for (unsigned i = 0; i < NET_SHOP_TEXT_CHARS; ++i)
            WriteLe16(m_record + NET_SHOP_CATALOG_TEXT + 2 * i, text[i]);
        WriteLe32(m_record + NET_SHOP_CATALOG_COUNT, count + 1);
    }
    void RecvHeader(uint32_t currency, uint32_t discount) {
        LogMsg(LOG_TYPE_PERF, u"%S transId %u currency = %u; discount flag = %u", "Gc::IGcApiAuth_RecvShopGenCatalog",
               m_transId, currency, discount);
        WriteLe32(m_record + 4, currency);
        WriteLe32(m_record + 8, discount);
        m_state = GC_TRANS_DONE;
    }
    void OnPostEvent() override {
        LogResult("Gc::GcTransShopCatalog::OnPostEvent", m_error, false);
        WriteLe32(m_record, m_error);
        GcConnPost(NET_EVENT_SHOP_CATALOG, m_record, sizeof m_record);
    }

private:
    uint8_t m_record[NET_SHOP_CATALOG_BYTES] = {};
};

class CTransShopCheckout : public GcTrans {
public:
    CTransShopCheckout(unsigned count, const uint32_t* itemIds, const uint32_t* prices, unsigned currency)
        : GcTrans(NET_TRANS_SHOP_CHECKOUT, GC_KIND_AUTH), m_count(count), m_currency(currency) {
        // Copied because OnSendTrans reads them from the object. The count must not exceed
        // NET_SHOP_ITEMS, which NetGameClientShopCheckout asserts before it constructs this.
        MemCopy(m_itemIds, itemIds, count * sizeof *itemIds);
        MemCopy(m_prices, prices, count * sizeof *prices);
    }
    void OnSendTrans() override {
        LogMsg(LOG_TYPE_PERF, u"%S transId = %u", "Gc::GcTransShopCheckout::OnSendTrans", m_transId);
        // Has to come before the currency is set, or it would wipe it.
        MemZero(&m_event, sizeof m_event);
        m_event.currency = m_currency;
        // The platform user's id; without a platform user it is 0.
        uint64_t userId = 0;
        // Reads decimal digits up to the first other character: "120" gives 1, 12, 120, and "12a"
        // gives 12. An empty text leaves 0, but the pointer itself must not be null.
        for (const char* digit = GcPlatformGetUserId(); *digit >= '0' && *digit <= '9'; ++digit)
            userId = userId * 10 + (uint64_t)(*digit - '0');
        GcAuthCmdSendShopCheckout(m_transId, userId, m_currency, m_count, m_itemIds, m_prices);
    }
    // Only stores the status; unlike the catalog's header it does not mark the transaction done.
    void RecvStatus(uint32_t status) {
        LogMsg(LOG_TYPE_PERF, u"%S trans %u statusNum %u", "Gc::IGcApiAuth_RecvShopStatus", m_transId, status);
        m_event.status = status;
    }
    void OnPostEvent() override {
        LogMsg(LOG_TYPE_PERF, u"%S transId = %u error = %u", "Gc::GcTransShopCheckout::OnPostEvent", m_transId,
               m_error);
        m_event.error = m_error;
        GcConnPost(NET_EVENT_SHOP_CHECKOUT, &m_event, sizeof m_event);
    }

private:
    unsigned m_count;
    uint32_t m_itemIds[NET_SHOP_ITEMS];
    uint32_t m_prices[NET_SHOP_ITEMS];
    unsigned m_currency;
    NetShopCheckoutResult m_event = {};
};

class CTransShopPromotionBits : public GcTrans {
public:
    CTransShopPromotionBits() : GcTrans(NET_TRANS_SHOP_PROMOTION_BITS, GC_KIND_AUTH) {}
    void OnSendTrans() override { GcAuthCmdSendShopPromotionBits(m_transId); }
    void OnPostEvent() override {
        LogResult("Gc::GcTransShopPromotionBits::OnPostEvent", m_error, false);
        m_event.error = m_error;
        GcConnPost(NET_EVENT_SHOP_PROMOTION_BITS, &m_event, sizeof m_event);
    }

    NetShopPromotionResult m_event = {};
};

// The cast is unchecked, so T must be the class that is constructed with this code. The mask
// strips the bits of the code that are not its type. Callers take null to mean that no such
// transaction waits, and drop the reply.
template <typename T> T* Waiting(uint32_t transId, uint32_t code) {
    return static_cast<T*>(GcTransFindWaiting(transId, code & GC_TRANS_TYPE_MASK));
}

} // namespace

void NetGameClientShopInit() {
    new (__FILE__, __LINE__) CTransShopPlain(NET_TRANS_SHOP_INIT, NET_EVENT_SHOP_INIT,
                                             "Gc::GcTransShopInit::OnPostEvent", GcAuthCmdSendShopInit);
    GcTransRun();
}

void NetGameClientShopCatalog() {
    LogMsgA(LOG_TYPE_PERF, "NetGameClientShopCatalog");
    new (__FILE__, __LINE__) CTransShopCatalog();
    GcTransRun();
}

void NetGameClientShopCheckout(unsigned count, const uint32_t* itemIds, const uint32_t* prices, unsigned currency) {
    LogMsgA(LOG_TYPE_PERF, "NetGameClientShopCheckout");
    ASSERT(count <= NET_SHOP_ITEMS);
    new (__FILE__, __LINE__) CTransShopCheckout(count, itemIds, prices, currency);
    GcTransRun();
}

void NetGameClientShopEnd() {
    LogMsgA(LOG_TYPE_PERF, "NetGameClientShopEnd");
    new (__FILE__, __LINE__) CTransShopPlain(NET_TRANS_SHOP_END, NET_EVENT_SHOP_END, "Gc::GcTransShopEnd::OnPostEvent",
                                             GcAuthCmdSendShopEnd);
    GcTransRun();
}

void NetGameClientShopPromotionBits() {
    new (__FILE__, __LINE__) CTransShopPromotionBits();
    GcTransRun();
}

void IGcApiAuth::RecvShopItem(uint32_t transId, uint32_t value, const uint8_t fields[3][16], const char16_t* text) {
    if (auto* trans = Waiting<CTransShopCatalog>(transId, NET_TRANS_SHOP_CATALOG)) trans->RecvItem(value, fields, text);
}

void IGcApiAuth::RecvShopCatalog(uint32_t transId, uint32_t currency, uint32_t discount) {
    if (auto* trans = Waiting<CTransShopCatalog>(transId, NET_TRANS_SHOP_CATALOG))
        trans->RecvHeader(currency, discount);
}

void IGcApiAuth::RecvShopStatus(uint32_t transId, uint32_t status) {
    if (auto* trans = Waiting<CTransShopCheckout>(transId, NET_TRANS_SHOP_CHECKOUT)) trans->RecvStatus(status);
}

// Fills the event directly and leaves the transaction's state alone.
void IGcApiAuth::RecvShopPromotionBits(uint32_t transId, uint32_t bits) {
    if (auto* trans = Waiting<CTransShopPromotionBits>(transId, NET_TRANS_SHOP_PROMOTION_BITS))
        trans->m_event.bits = bits;
}
