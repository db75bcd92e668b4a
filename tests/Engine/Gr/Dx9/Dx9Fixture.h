// The Direct3D 9 back end on its stand-in with a hardware adapter, driven through the graphics core on the
// headless window object. Records the core does not write yet are built by hand (Dx9Record) and handed to the
// entry or to the dispatch of one record, whose raw status the entry would fold.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Linux/OsInputLocal.h"
#include "Engine/Gr/DdiTestRecord.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/GrLocal.h"
#include "Platform/Direct3D9/D3d9Test.h"
#include "Platform/Window/Wnd.h"
#include "Support/CallLog.h"

using Dx9Record = DdiTestRecord;

inline std::vector<uint8_t> Dx9Stream(const std::vector<Dx9Record>& records) {
    std::vector<uint8_t> stream;
    for (const Dx9Record& record : records)
        stream.insert(stream.end(), record.bytes.begin(), record.bytes.end());
    return stream;
}

// The stand-in's log lines.
inline std::vector<std::string> D3d9Lines() {
    std::vector<std::string> lines;
    for (unsigned i = 0; i < D3d9LogCount(); ++i)
        lines.emplace_back(D3d9LogLine(i));
    return lines;
}

// Lines that start with the prefix.
inline std::vector<std::string> D3d9LinesOf(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : D3d9Lines())
        if (!line.compare(0, prefix.size(), prefix)) found.push_back(line);
    return found;
}

// The line without the object it handed out (" -> D7"), whose number depends on what ran before.
inline std::string D3d9WithoutObject(const std::string& line) {
    size_t at = line.rfind(" -> ");
    return at == std::string::npos ? line : line.substr(0, at);
}

class Dx9Fixture : public testing::Test {
protected:
    Dx9Fixture() {
        WndUseHeadless();
        DropMessages();
        UseAdapter(D3d9HardwareProfile());
        D3d9RecordForTest(true);
        CallLogClear();
    }
    ~Dx9Fixture() override {
        if (m_device) HandleClose(m_device);
        D3d9ResetForTest();
        Unload();
        // Every surface and device the back end took was given back.
        EXPECT_EQ(D3d9LiveObjectsForTest(), 0u);
        // The last render window to go asks the program to quit: later tests must not hear it.
        DropMessages();
    }
    static void DropMessages() {
        OsInputMsg stale;
        while (WndGetMessage(&stale, false)) {
        }
        IOsInput::GetQueue()->Reset();
    }

    // Direct3D reads its adapters once, when it is loaded: unloading it makes the next use see these.
    static void UseAdapter(const D3d9AdapterProfile& profile, unsigned major = 10, unsigned minor = 0) {
        D3d9SetAdaptersForTest(&profile, 1);
        D3d9SetVersionForTest(major, minor);
        Unload();
        D3d9LogClear();
    }
    static void Unload() {
        Dx9BindAcquire();
        Dx9BindRelease();
    }

    // A device on the back end, its changes applied unless told otherwise.
    void Create(bool apply = true) {
        m_device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(m_device);
        m_index = IGrDeviceResolve(m_device)->m_id;
        if (apply) {
            ASSERT_TRUE(GrDeviceValidate(m_device));
        }
    }
    Dx9Context* Context() const { return IDx9::Context(m_index); }
    IDirect3DDevice9* Device() const { return Context()->device; }
    uint32_t Window() const { return Context()->devWindow->GetHandle(); }

    unsigned Entry(const std::vector<Dx9Record>& records) {
        std::vector<uint8_t> stream = Dx9Stream(records);
        return Dx9Ddi(m_index, (unsigned)stream.size(), stream.data());
    }
    unsigned Dispatch(const Dx9Record& record) {
        unsigned consumed = 0;
        return DdiDispatch(IDx9::Table(), m_index, Context(), record.bytes.data(), &consumed);
    }

    HGrDevice m_device = nullptr;
    unsigned m_index = 0;
};
