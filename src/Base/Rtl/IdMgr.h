// Small ids for objects: a freed id is handed out again before a new one, the last freed first; 0 is no object.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"

template <typename T> class TIdMgr {
public:
    // Entry 0 stays empty, so id 0 names no object.
    TIdMgr() { m_refArray.Add(nullptr); }

    unsigned New(T* object) {
        ASSERT(object);
        if (!m_freeIdArray.Count()) return m_refArray.Add(object);
        unsigned id = m_freeIdArray.Top();
        m_freeIdArray.Trunc(m_freeIdArray.Count() - 1);
        m_refArray[id] = object;
        return id;
    }

    T* Get(unsigned id) const {
        unsigned index = id;
        ASSERT(index < m_refArray.Count());
        ASSERT(!index || m_refArray[index]);
        return m_refArray[index];
    }

    // As Get, but a freed id gives null: for callers that report it themselves.
    T* Find(unsigned id) const {
        unsigned index = id;
        ASSERT(index < m_refArray.Count());
        return m_refArray[index];
    }

    // No check at all: ids from outside may name anything.
    bool IsLive(unsigned id) const { return id < m_refArray.Count() && m_refArray[id]; }

    void Free(unsigned id) {
        unsigned index = id;
        ASSERT(index < m_refArray.Count());
        ASSERT(m_refArray[index]);
        m_refArray[index] = nullptr;
        m_freeIdArray.Add(index);
    }

private:
    TArray<T*> m_refArray;
    TArray<unsigned> m_freeIdArray;
};
