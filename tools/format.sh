#!/bin/sh
# Formats every C++ source of the project in place with the repository's .clang-format.
cd "$(dirname "$0")/.." && git ls-files -z "*.cpp" "*.hpp" | xargs -0 clang-format -i
