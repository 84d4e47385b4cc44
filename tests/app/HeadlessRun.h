#pragma once
// Runs wendloch-headless from the tests and reads what it leaves: the trace, the log and the
// screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <png.h>
#include <spawn.h>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace headlessrun {

// errFile, when given, receives the program's standard error (where --log writes).
inline int RunHeadless(const std::vector<std::string>& args, const std::string& errFile = "") {
    std::vector<char*> argv;
    std::string program = WENDLOCH_HEADLESS;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The lparam and rparam of a traced message, read as the float bits they carry.
inline bool TracedPoint(const std::string& line, float& x, float& y) {
    int32_t l = 0, r = 0;
    const size_t at = line.find("lparam ");
    if (at == std::string::npos || std::sscanf(line.c_str() + at, "lparam %d rparam %d", &l, &r) != 2)
        return false;
    std::memcpy(&x, &l, sizeof x);
    std::memcpy(&y, &r, sizeof y);
    return true;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// An RGB picture read from a PNG file, row 0 at the top.
struct CWPicture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;

    bool Read(const std::string& bytes) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
        image.format = PNG_FORMAT_RGB;
        width = image.width;
        height = image.height;
        rgb.assign(PNG_IMAGE_SIZE(image), 0);
        const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
        png_image_free(&image);
        return ok;
    }

    // The mean colour of the 5 x 5 pixels around (x, y).
    void Mean(unsigned x, unsigned y, double out[3]) const {
        out[0] = out[1] = out[2] = 0;
        int n = 0;
        for (unsigned yy = y - 2; yy <= y + 2; ++yy)
            for (unsigned xx = x - 2; xx <= x + 2; ++xx) {
                if (xx >= width || yy >= height) continue;
                for (int c = 0; c < 3; ++c)
                    out[c] += rgb[(size_t(yy) * width + xx) * 3 + size_t(c)];
                ++n;
            }
        for (int c = 0; c < 3; ++c)
            out[c] /= n > 0 ? n : 1;
    }
};

// The demo's textures told apart by their tint: green and blue against red, whatever the noise
// and the filtering do to the brightness.
struct CWTint {
    const char* name;
    double greenToRed, blueToRed;
};
inline const CWTint kTiles = {"tiles", 0.88, 0.72};
inline const CWTint kWood = {"wood", 0.65, 0.35};
inline const CWTint kStone = {"stone", 1.00, 1.04};
inline const CWTint kNewLocation = {"magenta", 0.23, 1.00};

struct CWTintPoint {
    const char* where;
    unsigned x, y;
    const CWTint& tint;
};

// Every point shows its texture: lit (not black or washed out) and of the texture's tint.
inline void ExpectTints(const CWPicture& picture, std::initializer_list<CWTintPoint> points) {
    for (const CWTintPoint& p : points) {
        double c[3];
        picture.Mean(p.x, p.y, c);
        SCOPED_TRACE(testing::Message() << p.where << " (" << p.x << ", " << p.y << ") should be "
                                        << p.tint.name << ": " << c[0] << " " << c[1] << " " << c[2]);
        EXPECT_GT(c[0], 60.0);
        EXPECT_LT(c[0], 235.0);
        EXPECT_NEAR(c[1] / c[0], p.tint.greenToRed, 0.06);
        EXPECT_NEAR(c[2] / c[0], p.tint.blueToRed, 0.06);
    }
}

class HeadlessRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wl_headless_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
    }
    void TearDown() override { (void)system(("rm -rf '" + m_strDir + "'").c_str()); }
    std::string m_strDir;
};

} // namespace headlessrun
