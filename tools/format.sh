#!/bin/sh
# Formats every C++ source of the project in place with the repository's .clang-format.
cd "$(dirname "$0")/.." && clang-format -i src/*/*.cpp src/*/*.hpp tests/*.cpp tests/*.hpp fuzz/*.cpp bench/*.cpp
