#include "core/interrupt_guard.hpp"

#include "core/file_system.hpp"

#include <csignal>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessor {
namespace {

// The handler reads these and nothing else. The name is complete before the
// pointer is published and withdrawn before the name changes, so a signal
// sees either no file or a whole name.
std::filesystem::path guarded_name;
const std::filesystem::path::value_type* volatile guarded = nullptr;

#if defined(_WIN32)
constexpr int guarded_signals[] = {SIGINT, SIGTERM};
#else
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

extern "C" void remove_guarded_and_stop(int signal_number) {
    const auto* name = guarded;
    if (name != nullptr) {
#if defined(_WIN32)
        static_cast<void>(DeleteFileW(name));
#else
        static_cast<void>(unlink(name));
#endif
    }
    // Ends the process as the signal itself would have.
    static_cast<void>(std::signal(signal_number, SIG_DFL));
    static_cast<void>(std::raise(signal_number));
}

void install_handlers_once() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : guarded_signals) {
#if defined(_WIN32)
        static_cast<void>(std::signal(signal_number, remove_guarded_and_stop));
#else
        struct sigaction action {};
        action.sa_handler = remove_guarded_and_stop;
        sigemptyset(&action.sa_mask);
        // A signal that was ignored when the program started stays ignored,
        // as a shell's background jobs expect.
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        static_cast<void>(sigaction(signal_number, &action, nullptr));
#endif
    }
}

}  // namespace

std::FILE* create_guarded_file(const std::string& name) {
    install_handlers_once();
    guarded = nullptr;
    guarded_name = file_system_path(name);
#if !defined(_WIN32)
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (const int signal_number : guarded_signals)
        sigaddset(&blocked, signal_number);
    static_cast<void>(sigprocmask(SIG_BLOCK, &blocked, &previous));
#endif
    std::FILE* file = create_new_file(name);
    if (file != nullptr) guarded = guarded_name.c_str();
#if !defined(_WIN32)
    // A signal that came in the meantime is handled now, the file guarded.
    static_cast<void>(sigprocmask(SIG_SETMASK, &previous, nullptr));
#endif
    return file;
}

void release_guarded_file() {
    guarded = nullptr;
}

}  // namespace tessor
