#include "core/interrupt_guard.hpp"

#include "core/file_system.hpp"

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessor {
namespace {

// The handler reads these and nothing else. A name is complete before its
// pointer is published and withdrawn before the name changes, so a signal
// sees either no file or a whole name.
std::array<std::filesystem::path, max_guarded_files> guarded_names;
std::array<const std::filesystem::path::value_type* volatile, max_guarded_files> guarded{};
int guarded_count = 0;

#if defined(_WIN32)
constexpr int guarded_signals[] = {SIGINT, SIGTERM};
#else
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

extern "C" void remove_guarded_and_stop(int signal_number) {
    for (const auto* volatile& slot : guarded) {
        const auto* name = slot;
        if (name == nullptr) continue;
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

SignalHold::SignalHold() {
#if !defined(_WIN32)
    static_assert(sizeof(sigset_t) <= sizeof previous_);
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (const int signal_number : guarded_signals)
        sigaddset(&blocked, signal_number);
    static_cast<void>(sigprocmask(SIG_BLOCK, &blocked, &previous));
    std::memcpy(previous_, &previous, sizeof previous);
#endif
}

SignalHold::~SignalHold() {
#if !defined(_WIN32)
    sigset_t previous;
    std::memcpy(&previous, previous_, sizeof previous);
    // A signal that came in the meantime is handled now.
    static_cast<void>(sigprocmask(SIG_SETMASK, &previous, nullptr));
#endif
}

std::FILE* create_guarded_file(const std::string& name) {
    install_handlers_once();
    if (guarded_count == max_guarded_files) return nullptr;
    const auto slot = static_cast<std::size_t>(guarded_count);
    const SignalHold hold;
    guarded[slot] = nullptr;
    guarded_names[slot] = file_system_path(name);
    std::FILE* file = create_new_file(name);
    if (file != nullptr) {
        guarded[slot] = guarded_names[slot].c_str();
        ++guarded_count;
    }
    return file;
}

void release_guarded_files() {
    for (auto& slot : guarded)
        slot = nullptr;
    guarded_count = 0;
}

}  // namespace tessor
