// Why the system refused something, kept as the system said it, so that the
// entry can name the reason beside its own message.
#pragma once

#include <cerrno>
#include <string>

namespace tessor {

struct SystemReason {
    enum class Source : unsigned char {
        none,       // nothing was said
        c_library,  // an errno value
        system,     // the platform's own code (GetLastError on Windows; errno elsewhere)
    };
    Source source = Source::none;
    int code = 0;

    [[nodiscard]] bool known() const { return source != Source::none && code != 0; }
};

// errno as it stands now.
inline SystemReason c_library_reason() {
    return {SystemReason::Source::c_library, errno};
}

inline SystemReason c_library_reason(int code) {
    return {SystemReason::Source::c_library, code};
}

// The platform's last error as it stands now.
SystemReason last_system_reason();

// The system's own words for it, in one line without a full stop at the end
// ("No such file or directory"); empty when it has none.
std::string reason_text(const SystemReason& reason);

}  // namespace tessor
