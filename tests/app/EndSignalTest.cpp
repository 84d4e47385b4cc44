// SIGINT and SIGTERM end a headless run within a second, also while a script never returns.
#include "HeadlessRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

using namespace headlessrun;

namespace {

// Starts the headless game on the location and gives it time to reach the first frame.
pid_t StartHeadless(const std::string& data, const std::string& errFile) {
    std::string program = WENDLOCH_HEADLESS;
    std::vector<std::string> args = {program, "--data", data, "--frames", "100000", "--log"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to limit for the program to end; its wait status, or -1 when it is still running.
int WaitFor(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds& took) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         start);
            return status;
        }
        if (std::chrono::steady_clock::now() - start > limit) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TEST_F(HeadlessRunTest, SignalsEndTheGameWithinASecondEvenInAScriptThatNeverReturns) {
    const std::string data = m_strDir + "/location", err = m_strDir + "/err.txt";
    ASSERT_EQ(system(("mkdir '" + data + "'").c_str()), 0);
    const char* object =
        "<object name=\"%s\" scriptname=\"%s.scv\"><position bonecount=\"1\"><bones>"
        "<bone bone_id=\"0\"><position x=\"0\" y=\"0\" z=\"0\"/></bone></bones></position></object>";
    char spin[400], idle[400];
    std::snprintf(spin, sizeof spin, object, "spin", "spin");
    std::snprintf(idle, sizeof idle, object, "idle", "idle");
    std::ofstream(data + "/spin.scv") << "#include scener\nvoid ON_CREATE() { for (;;); }\n"
                                         "export ON_CREATE;\n";
    std::ofstream(data + "/idle.scv") << "#include scener\nvoid ON_CREATE() { }\n"
                                         "export ON_CREATE;\n";
    struct Case {
        const char* what;
        const char* objects;
        int signal;
    } const cases[] = {
        {"SIGTERM in a script", spin, SIGTERM},
        {"SIGINT in a script", spin, SIGINT},
        {"SIGTERM between frames", idle, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(data + "/start.XML")
            << "<scene><dynamic_objects>" << c.objects << "</dynamic_objects></scene>";
        pid_t pid = StartHeadless(data, err);
        ASSERT_GT(pid, 0);
        // The run never outlives the test, whatever fails.
        struct Reaper {
            pid_t& pid;
            ~Reaper() {
                if (pid <= 0) return;
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        } reaper{pid};
        // Until the object's creation is delivered, then a little more for the script to be running.
        const auto start = std::chrono::steady_clock::now();
        while (ReadAll(err).find("EM_CREATE") == std::string::npos &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(ReadAll(err).find("EM_CREATE"), std::string::npos) << ReadAll(err);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, c.signal);
        std::chrono::milliseconds took{0};
        const int status = WaitFor(pid, std::chrono::milliseconds(1000), took);
        ASSERT_NE(status, -1) << "still running a second after the signal";
        pid = 0;
        EXPECT_LT(took.count(), 1000);
        // The script is stopped and the game quits (status 0), or the program ends itself after the
        // grace time with the signal's status; either way within the second.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 128 + c.signal) << WEXITSTATUS(status);
    }
}
