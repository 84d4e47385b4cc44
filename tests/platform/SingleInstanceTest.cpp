/*
 * Lets two objects in one process play two starts of the program that share a socket path.
 * HandOver() returns false to the one that should carry on and become the listener, and true to a
 * later one whose request an earlier listener has taken. The listener then finds that request
 * through PollShowRequest(), so the first object must have called HandOver() before the second
 * does.
 */
#include "SingleInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wl_inst_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
        m_strPath = m_strDir + "/wendloch.socket";
    }
    void TearDown() override { (void)system(("rm -rf '" + m_strDir + "'").c_str()); }
    std::string m_strDir, m_strPath;
};

} // namespace

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstToShowItself) {
    CWSingleInstance first(m_strPath);
    EXPECT_FALSE(first.HandOver());
    EXPECT_TRUE(first.IsListening());
    EXPECT_FALSE(first.PollShowRequest());

    CWSingleInstance second(m_strPath);
    EXPECT_TRUE(second.HandOver());
    EXPECT_FALSE(second.IsListening());
    EXPECT_TRUE(first.PollShowRequest());
    EXPECT_FALSE(first.PollShowRequest()); // taken once
}

TEST_F(SingleInstanceTest, ALeftOverSocketFileIsTakenOver) {
    {
        // A run that ended without cleaning up: the file exists, nobody listens.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_strPath.c_str());
        // bind creates the file, and closing the descriptor does not remove it. As listen was
        // never called, a connection to it is refused, which tells a dead socket from a live one.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    CWSingleInstance first(m_strPath);
    EXPECT_FALSE(first.HandOver());
    EXPECT_TRUE(first.IsListening());
    CWSingleInstance second(m_strPath);
    EXPECT_TRUE(second.HandOver());
}

TEST_F(SingleInstanceTest, TheSocketGoesWithTheInstance) {
    {
        CWSingleInstance first(m_strPath);
        first.HandOver();
    }
    // The destructor has to remove the file that HandOver() created.
    EXPECT_NE(access(m_strPath.c_str(), F_OK), 0);
    CWSingleInstance again(m_strPath);
    EXPECT_FALSE(again.HandOver());
}

TEST_F(SingleInstanceTest, NoRuntimeFolderMeansNoTest) {
    CWSingleInstance nowhere("");
    EXPECT_FALSE(nowhere.HandOver());
    EXPECT_FALSE(nowhere.IsListening());
}
