#pragma once
// Shared pieces of the fuzz programs: a scratch folder that is the only resource location (for
// readers that take a file name), and a GL context for readers that make textures.
#include "GLTestContext.h"
#include "ResourceLocation.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        pattern += "/wl-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        m_path = pattern;
        ClearResourceLocations();
        AddPathLocation((m_path + "/").c_str());
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes the bytes as the file name inside the folder.
    void Put(const char* name, const uint8_t* data, size_t size) const {
        FILE* f = std::fopen((m_path + "/" + name).c_str(), "wb");
        if (!f) std::abort();
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// One folder for the whole run.
inline ScratchFolder& Folder() {
    static ScratchFolder folder;
    return folder;
}

// One context for the whole run; aborts when there is none (a fuzz run without GL finds nothing).
inline void NeedGL() {
    static GLTestContext gl(64, 64);
    if (!gl.Ok()) std::abort();
}

} // namespace fuzz
