#include "EndSignals.h"

#include <SDL2/SDL.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

sem_t g_Signalled;
volatile sig_atomic_t g_nSignal = 0;

void OnEndSignal(int signal) {
    if (g_nSignal) _exit(128 + signal);
    g_nSignal = signal;
    sem_post(&g_Signalled); // the one thing a handler may do to wake the watcher
}

// Waits for the first signal, asks the main loop to quit, and ends the program after the grace
// time when it is still running.
void Watch() {
    while (sem_wait(&g_Signalled) != 0) {
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit); // thread-safe; fails harmlessly before the event queue exists
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndGraceMs));
    _exit(128 + g_nSignal);
}

} // namespace

void InstallEndSignals() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    sem_init(&g_Signalled, 0, 0);
    std::thread(Watch).detach();
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
