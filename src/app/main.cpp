// The tessor command: runs one conversion and reports it.
#include "app/run.hpp"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

int report(const tessor::RunOutcome& outcome) {
    // Warnings go to standard error, before anything else is printed; a
    // warning that cannot be delivered changes nothing.
    static_cast<void>(std::fwrite(outcome.warnings.data(), 1, outcome.warnings.size(), stderr));
    static_cast<void>(std::fflush(stderr));
    // Messages go to standard output, as callers of this tool expect. A message
    // that cannot be delivered must not pass for success.
    const bool printed = std::fwrite(outcome.message.data(), 1, outcome.message.size(), stdout) ==
                             outcome.message.size() &&
                         std::fflush(stdout) == 0;
    return printed ? outcome.exit_status : 1;
}

}  // namespace

#if defined(_WIN32)
// Windows hands over the command line in UTF-16; the program works on UTF-8,
// so that every file name survives, whatever the console's code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
        if (length > 0) {
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argument.data(), length, nullptr, nullptr);
        }
        argument.resize(argument.size() - 1);  // the terminator
        arguments.push_back(std::move(argument));
    }
    std::vector<const char*> pointers;
    for (const auto& argument : arguments)
        pointers.push_back(argument.c_str());
    return report(tessor::run_tessor(pointers));
}
#else
int main(int argc, char** argv) {
    return report(
        tessor::run_tessor(std::span<const char* const>(argv, static_cast<std::size_t>(argc))));
}
#endif
