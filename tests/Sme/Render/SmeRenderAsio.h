// A system on the ASIO output over the platform's stand-in, which starts with no driver registered. The test
// registers scripted drivers (their server file made on disk), runs their buffer switch and reads back what the
// output wrote into each driver buffer. At the end the system closes and every driver must be released.
#pragma once
#include <string>

#include "Platform/Asio/Asio.h"
#include "SmeOutput.h"
#include "SmeSystem.h"

class SmeRenderAsio {
public:
    SmeRenderAsio();
    ~SmeRenderAsio();
    SmeRenderAsio(const SmeRenderAsio&) = delete;
    SmeRenderAsio& operator=(const SmeRenderAsio&) = delete;

    // Registers a driver of that description whose class makes scripted drivers with these settings; without
    // `serverOnDisk` its server file is missing.
    void Register(const std::string& key, const std::string& description, const AsioScriptedDriver& settings,
                  bool serverOnDisk = true);
    // The newest live driver, or null.
    static AsioScriptedDriver* Driver();

    SmeSystem* system = nullptr;
    SmeOutput* Output() const { return system->output; }

private:
    std::string m_folder;
    int m_drivers = 0;
};
