/*
 * Uses a Unix socket file both as the mark that a game is running and as the channel to reach it.
 * HandOver tries to connect and send a request; when nobody answers, it calls Listen to claim the
 * address for this process. From then on the listening instance has to call PollShowRequest
 * regularly to collect what later starts have sent.
 */
#include "SingleInstance.h"

#include "Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kShowRequest[] = "show\n";

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so a length equal to the size of sun_path is
    // already too long. An empty path, as DefaultPath may give, fails here too.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Connects to a running instance; -1 when nobody listens there.
int Connect(const std::string& path) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string CWSingleInstance::DefaultPath() {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return std::string();
    return std::string(dir) + "/wendloch.socket";
}

CWSingleInstance::CWSingleInstance(std::string path) : m_strPath(std::move(path)) {}

CWSingleInstance::~CWSingleInstance() {
    // An instance that handed over never listened, so it leaves the socket file of the running
    // game in place.
    if (m_nListen >= 0) {
        close(m_nListen);
        unlink(m_strPath.c_str());
    }
}

bool CWSingleInstance::HandOver() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = Connect(m_strPath);
        if (fd >= 0) {
            // MSG_NOSIGNAL turns a peer that has already closed into an error return; otherwise
            // SIGPIPE could end the process.
            ssize_t n = send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL);
            close(fd);
            if (n == ssize_t(sizeof kShowRequest - 1)) return true;
        }
        if (Listen()) return false;
        // Another start took the address between our connect and bind: ask it instead.
        if (errno != EADDRINUSE) break;
    }
    return false;
}

bool CWSingleInstance::Listen() {
    sockaddr_un addr;
    if (!MakeAddress(m_strPath, addr)) {
        // HandOver decides by errno whether to try again, so each early failure must leave a value
        // of its own rather than an old EADDRINUSE.
        errno = EINVAL;
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved because the probe, unlink and close below can overwrite errno before HandOver
        // reads it.
        int e = errno;
        if (e == EADDRINUSE) {
            // A socket file that nobody answers on is left from a run that ended abnormally.
            int probe = Connect(m_strPath);
            if (probe >= 0) {
                close(probe);
            } else {
                unlink(m_strPath.c_str());
                if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                    e = 0;
                else
                    e = errno;
            }
        }
        if (e != 0) {
            close(fd);
            errno = e;
            return false;
        }
    }
    if (listen(fd, 4) != 0) {
        close(fd);
        unlink(m_strPath.c_str());
        return false;
    }
    m_nListen = fd;
    return true;
}

bool CWSingleInstance::PollShowRequest() {
    if (m_nListen < 0) return false;
    bool bShow = false;
    for (;;) {
        int fd = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        // The listening socket is non-blocking, so an empty queue ends the loop here instead of
        // stalling the caller.
        if (fd < 0) break;
        // The request is written before the peer closes; a short wait covers a slow sender.
        timeval tv{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[16] = {};
        ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
        // A connection that closes or times out without sending, such as the probe in Listen,
        // gives no bytes and does not count as a request.
        if (n >= 4 && std::strncmp(buf, "show", 4) == 0) bShow = true;
        close(fd);
    }
    return bShow;
}
