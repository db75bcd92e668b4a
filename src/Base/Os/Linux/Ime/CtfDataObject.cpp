/*
 * Keeps a private, zero-terminated copy of a piece of UTF-16 text and offers it as a
 * reference-counted data object in one format, Unicode text in a memory block. Create makes the
 * copy, GetData allocates a block for the caller and has GetDataHere fill it, and the last Release
 * frees copy and object together. Storing data, listing formats and change notifications are
 * answered with E_NOTIMPL.
 */
#include <new>

#include "Base/Os/Linux/Ime/CtfLocal.h"

using namespace ICtf;

// The object comes back with one reference, which belongs to the caller. With chars 0 the text
// pointer is not read and the block holds just the terminator; 3 characters give 8 bytes.
CtfDataObject* CtfDataObject::Create(const char16_t* text, unsigned chars) {
    void* block = MemAlloc(sizeof(CtfDataObject), 0, __FILE__, __LINE__);
    CtfDataObject* object = new (block) CtfDataObject();
    object->m_bytes = (chars + 1) * sizeof(char16_t);
    object->m_block = MemAlloc(object->m_bytes, 0, __FILE__, __LINE__);
    char16_t* copy = (char16_t*)object->m_block;
    if (chars) MemCopy(copy, text, chars * sizeof(char16_t));
    copy[chars] = 0;
    return object;
}

HRESULT CtfDataObject::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_INVALIDARG;
    if (!(iid == IID_IUnknown) && !(iid == IID_IDataObject)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
}

uint32_t CtfDataObject::AddRef() {
    return ++m_refs;
}

uint32_t CtfDataObject::Release() {
    ASSERT(m_refs);
    uint32_t refs = --m_refs;
    if (!refs) {
        // The copy goes first, while the member still exists. Placement new put the object into a
        // MemAlloc block, so its destructor is called by hand and MemFree takes the place of
        // delete.
        MemFree(m_block);
        this->~CtfDataObject();
        MemFree(this);
    }
    return refs;
}

// Compares the clipboard format alone; the storage type is left to the callers. Null gives false,
// so after a true answer format may be dereferenced.
bool CtfDataObject::IsOurFormat(const FORMATETC* format) const {
    return format && format->cfFormat == m_format.cfFormat;
}

HRESULT CtfDataObject::GetData(const FORMATETC* format, STGMEDIUM* medium) {
    if (!IsOurFormat(format) || !medium) return E_INVALIDARG;
    // GetDataHere tests tymed, hGlobal and bytes, so all three are set before the call. On success
    // the block is the caller's to free; if format does not admit TYMED_HGLOBAL, the block is
    // freed again here.
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = MemAlloc(m_bytes, MEM_ZERO, __FILE__, __LINE__);
    medium->bytes = m_bytes;
    HRESULT result = GetDataHere(format, medium);
    if (!Succeeded(result)) {
        MemFree(medium->hGlobal);
        medium->hGlobal = nullptr;
        medium->bytes = 0;
    }
    return result;
}

HRESULT CtfDataObject::GetDataHere(const FORMATETC* format, STGMEDIUM* medium) {
    if (!IsOurFormat(format)) return DV_E_CLIPFORMAT;
    if (!medium || !(format->tymed & TYMED_HGLOBAL) || medium->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
    // On entry bytes is the capacity of the caller's block. A larger block is accepted, and bytes
    // is then left as it was.
    if (!medium->hGlobal || medium->bytes < m_bytes) return STG_E_MEDIUMFULL;
    MemCopy(medium->hGlobal, m_block, m_bytes);
    return S_OK;
}

HRESULT CtfDataObject::QueryGetData(const FORMATETC* format) {
    if (!format || format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (format->cfFormat != m_format.cfFormat || !(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return S_OK;
}

HRESULT CtfDataObject::GetCanonicalFormatEtc(const FORMATETC*, FORMATETC* out) {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

HRESULT CtfDataObject::SetData(const FORMATETC*, STGMEDIUM*, bool) {
    return E_NOTIMPL;
}

HRESULT CtfDataObject::EnumFormatEtc(uint32_t, IUnknown**) {
    return E_NOTIMPL;
}

HRESULT CtfDataObject::DAdvise(const FORMATETC*, uint32_t, IUnknown*, uint32_t*) {
    return E_NOTIMPL;
}

HRESULT CtfDataObject::DUnadvise(uint32_t) {
    return E_NOTIMPL;
}

HRESULT CtfDataObject::EnumDAdvise(IUnknown**) {
    return E_NOTIMPL;
}
