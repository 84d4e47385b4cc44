#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <png.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace {

int RunHeadless(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = WENDLOCH_HEADLESS;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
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

} // namespace

TEST_F(HeadlessRunTest, TheDemoGivesTheSamePictureEveryRun) {
    std::ofstream(m_strDir + "/input.txt") << "# pointer over the middle, a click and a key\n"
                                              "0 mousemove 512 384\n"
                                              "1 lbutton down\n"
                                              "2 lbutton up\n"
                                              "2 key DIK_ESCAPE down\n"
                                              "3 key DIK_ESCAPE up\n";
    std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    for (const char* name : {"/a.png", "/b.png"})
        ASSERT_EQ(RunHeadless({"--data", demo, "--frames", "6", "--input", m_strDir + "/input.txt",
                               "--screenshot", m_strDir + name}),
                  0);
    std::string a = ReadAll(m_strDir + "/a.png"), b = ReadAll(m_strDir + "/b.png");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, a.data(), a.size()));
    EXPECT_EQ(image.width, 1024u);
    EXPECT_EQ(image.height, 768u);
    png_image_free(&image);
}

TEST_F(HeadlessRunTest, BadArgumentsAndInputAreRefused) {
    std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    EXPECT_EQ(RunHeadless({"--frames", "1"}), 2);
    EXPECT_EQ(RunHeadless({"--data", demo, "--frames", "0"}), 2);
    EXPECT_EQ(RunHeadless({"--data", demo, "--frames", "x"}), 2);
    EXPECT_EQ(RunHeadless({"--data", m_strDir + "/missing", "--frames", "1"}), 2);
    for (const char* line : {"0 key DIK_NOPE down", "0 mousemove 1", "x lbutton down", "0 rbutton sideways",
                             "-1 lbutton up", "0 jump"}) {
        std::ofstream(m_strDir + "/bad.txt") << line << "\n";
        EXPECT_EQ(RunHeadless({"--data", demo, "--frames", "1", "--input", m_strDir + "/bad.txt"}), 2)
            << line;
    }
}
