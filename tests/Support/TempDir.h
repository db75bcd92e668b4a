// A fresh folder under the temporary folder (TMPDIR, else /tmp), removed with everything in it when the
// object ends; in a test run, under the run's own folder, which the run removes at its end. Paths end in '/'.
#pragma once
#include <string>

// Names the folder of a test run to the processes it starts, death tests' children among them.
constexpr char TEST_RUN_FOLDER[] = "VD_TEST_RUN_FOLDER";

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const char* Path() const { return m_path.c_str(); }
    const char16_t* PathW() const { return m_pathW.c_str(); }
    // The folder joined with a relative name.
    std::string File(const char* name) const { return m_path + name; }
    std::u16string FileW(const char* name) const;

private:
    std::string m_path;
    std::u16string m_pathW;
};
