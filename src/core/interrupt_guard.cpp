#include "core/interrupt_guard.hpp"

#include "core/file_system.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessor {
namespace {

// The handler reads this list and nothing else. A node is complete before it
// is published at the head, and the list is withdrawn whole, so a signal sees
// either no file or whole names. Withdrawn nodes are kept, never freed: on
// Windows the handler runs on a thread of its own and may still be walking
// them (a process writes one set of outputs, so they are few).
struct GuardedFile {
    std::filesystem::path name;
    GuardedFile* next = nullptr;
};
std::atomic<GuardedFile*> guarded{nullptr};
static_assert(std::atomic<GuardedFile*>::is_always_lock_free);
std::vector<std::unique_ptr<GuardedFile>> nodes;  // every node made, for their memory

#if defined(_WIN32)
constexpr int guarded_signals[] = {SIGINT, SIGTERM};
#else
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

extern "C" void remove_guarded_and_stop(int signal_number) {
    for (const GuardedFile* file = guarded.load(); file != nullptr; file = file->next) {
#if defined(_WIN32)
        static_cast<void>(DeleteFileW(file->name.c_str()));
#else
        static_cast<void>(unlink(file->name.c_str()));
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
    GuardedFile* node = nullptr;
    try {
        nodes.push_back(
            std::make_unique<GuardedFile>(GuardedFile{file_system_path(name), nullptr}));
        node = nodes.back().get();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
    node->next = guarded.load();
    const SignalHold hold;
    std::FILE* file = create_new_file(name);
    if (file == nullptr) {
        // Never published, so the handler never saw it.
        const int reason = errno;
        nodes.pop_back();
        errno = reason;
        return nullptr;
    }
    guarded.store(node);
    return file;
}

void release_guarded_files() {
    guarded.store(nullptr);
}

}  // namespace tessor
