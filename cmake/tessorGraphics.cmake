# tessor_add_graphics(<target> <picture>... [OPTIONS <option>...])
# tessor_add_graphics(<target> SCENE <file> [OPTIONS <option>...])
#
# Converts each picture, or the scene <file>, with tessor::tessor at build
# time, into ${CMAKE_CURRENT_BINARY_DIR}/tessor/<target>, one command per
# picture or scene, and makes <target> depend on every file the command
# writes: editing a picture (of a scene too) or a scene file converts it
# again and rebuilds only what uses its outputs, an output deleted is made
# again, and a build with nothing changed runs nothing. The directory is
# added to <target>'s include path, so `#include "hero.h"` finds the header;
# C files that tessor writes (--c-source's NAME.c) are compiled into <target>
# (its project must enable C). <target> may also be a custom target: the
# outputs are then made before it runs.
#
# Relative paths are taken from the current source directory. The OPTIONS are
# passed to tessor as they are (e.g. -b, -256, -s16, --name ID, --stem STEM,
# --asm ca65, --c-source, --map, --preview); for a scene only those a scene
# run takes (-b, --preview, --stats). Which files a run writes is asked of
# tessor itself at configure time (`tessor ... --print-outputs`), so every
# option's outputs are known; that run converts without writing, so a picture
# or scene that tessor refuses fails the configure step with tessor's message.
# CMake configures again when the options, tessor, a picture (whose kind can
# decide the outputs: a picture of colours with -b gives NAME.rows) or a scene
# file change; the answers for unchanged files are kept (in CMakeFiles), so
# only what changed is asked again. A palette file that OPTIONS name (--palette-from FILE)
# is an input of the command too. A scene's command also has tessor write a depfile
# (--depfile), which tells the build tool every picture the scene read.
include_guard(GLOBAL)
# The functions keep the policies they are defined under, whatever version the
# project that calls them asks for (CMP0116: the depfile's paths are read as
# written, absolute here).
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

# The paths tessor prints for `tessor ARGN --print-outputs`, run in
# `directory`, as a list in <out_var>. The answer is kept, keyed by the
# program, the arguments and the bytes of `input`, so that configuring again
# after one picture changed converts that picture alone.
function(_tessor_outputs_of out_var directory input)
    get_target_property(program tessor::tessor LOCATION)
    if(NOT program OR NOT EXISTS "${program}")
        message(FATAL_ERROR "tessor_add_graphics: tessor::tessor (${program}) does not exist; "
                            "build and install tessor before configuring with it")
    endif()
    get_property(program_hash GLOBAL PROPERTY _TESSOR_PROGRAM_HASH)
    if(NOT program_hash)
        file(SHA256 "${program}" program_hash)
        set_property(GLOBAL PROPERTY _TESSOR_PROGRAM_HASH "${program_hash}")
    endif()
    set(input_hash "")
    if(EXISTS "${input}" AND NOT IS_DIRECTORY "${input}")
        file(SHA256 "${input}" input_hash)
    endif()
    string(SHA256 key "${program_hash}|${directory}|${ARGN}|${input_hash}")
    set(kept "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/tessor-outputs/${key}.txt")
    if(input_hash AND EXISTS "${kept}")
        file(READ "${kept}" outputs)
        set(${out_var} "${outputs}" PARENT_SCOPE)
        return()
    endif()
    execute_process(
        COMMAND "${program}" ${ARGN} --print-outputs
        WORKING_DIRECTORY "${directory}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE printed
        ERROR_VARIABLE warnings)
    string(REPLACE "\r" "" printed "${printed}")
    if(NOT status EQUAL 0)
        string(STRIP "${printed}${warnings}" printed)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "tessor_add_graphics: 'tessor ${command}' fails: ${printed}")
    endif()
    if(printed MATCHES ";")
        message(FATAL_ERROR "tessor_add_graphics: an output's path holds a ';', which a CMake "
                            "list can't hold: ${printed}")
    endif()
    string(REGEX REPLACE "\n$" "" printed "${printed}")
    string(REPLACE "\n" ";" outputs "${printed}")
    if(input_hash)
        file(WRITE "${kept}" "${outputs}")
    endif()
    set(${out_var} "${outputs}" PARENT_SCOPE)
endfunction()

# Options the function gives tessor itself.
function(_tessor_check_options)
    foreach(option IN LISTS ARGN)
        foreach(own IN ITEMS --out-dir --print-outputs --depfile)
            if(option MATCHES "^${own}(=|$)")
                message(FATAL_ERROR "tessor_add_graphics: do not pass ${own} in OPTIONS; the "
                                    "function gives it (the outputs go to ${out_dir})")
            endif()
        endforeach()
    endforeach()
endfunction()

# The files OPTIONS name that a run reads (--palette-from FILE), as full
# paths from the current source directory, in <out_var>.
function(_tessor_option_inputs out_var)
    set(inputs "")
    set(takes_file OFF)
    foreach(option IN LISTS ARGN)
        if(takes_file)
            set(file "${option}")
            set(takes_file OFF)
        elseif(option STREQUAL "--palette-from")
            set(takes_file ON)
            continue()
        elseif(option MATCHES "^--palette-from=(.+)$")
            set(file "${CMAKE_MATCH_1}")
        else()
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
        list(APPEND inputs "${file}")
    endforeach()
    set(${out_var} "${inputs}" PARENT_SCOPE)
endfunction()

# A path as tessor is given it: relative to the current source directory when
# it lies inside it, so that the outputs' comments are the same on every
# machine.
function(_tessor_argument out_var path)
    cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR "${path}" NORMALIZE in_source)
    if(in_source)
        cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                   OUTPUT_VARIABLE path)
    endif()
    set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

function(tessor_add_graphics target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SCENE" "OPTIONS")
    set(pictures ${ARG_UNPARSED_ARGUMENTS})
    if(NOT TARGET ${target})
        message(FATAL_ERROR "tessor_add_graphics: '${target}' is not a target")
    endif()
    if(DEFINED ARG_SCENE AND pictures)
        message(FATAL_ERROR "tessor_add_graphics: give '${target}' pictures or one SCENE, not both")
    endif()
    if(NOT pictures AND NOT ARG_SCENE)
        message(FATAL_ERROR "tessor_add_graphics: no picture given for '${target}'")
    endif()
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/tessor/${target}")
    _tessor_check_options(${ARG_OPTIONS})
    _tessor_option_inputs(option_inputs ${ARG_OPTIONS})
    # tessor --print-outputs wants the folder its outputs go into.
    file(MAKE_DIRECTORY "${out_dir}")
    get_target_property(program tessor::tessor LOCATION)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${program}")
    get_target_property(all_outputs ${target} _TESSOR_OUTPUTS)
    if(NOT all_outputs)
        set(all_outputs "")
    endif()

    set(inputs ${pictures})
    if(ARG_SCENE)
        set(inputs "${ARG_SCENE}")
    endif()
    set(new_outputs "")
    foreach(input IN LISTS inputs)
        cmake_path(ABSOLUTE_PATH input BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                   NORMALIZE OUTPUT_VARIABLE input_path)
        cmake_path(GET input_path FILENAME file_name)
        if(ARG_SCENE)
            # Named in full: the depfile then names the scene's pictures in
            # full, wherever the command runs.
            set(arguments --scene "${input_path}" ${ARG_OPTIONS} --out-dir "${out_dir}")
            set(directory "${CMAKE_CURRENT_BINARY_DIR}")
            set(comment "Converting scene ${file_name} with tessor")
        else()
            _tessor_argument(picture_argument "${input_path}")
            set(arguments "${picture_argument}" ${ARG_OPTIONS} --out-dir "${out_dir}")
            set(directory "${CMAKE_CURRENT_SOURCE_DIR}")
            set(comment "Converting ${file_name} with tessor")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input_path}")
        _tessor_outputs_of(outputs "${directory}" "${input_path}" ${arguments})
        if(NOT outputs)
            message(FATAL_ERROR "tessor_add_graphics: with the options '${ARG_OPTIONS}' tessor "
                                "writes nothing for ${input}")
        endif()
        foreach(output IN LISTS outputs)
            if(output IN_LIST all_outputs)
                message(FATAL_ERROR "tessor_add_graphics: two conversions for '${target}' would "
                                    "both write ${output}")
            endif()
        endforeach()

        set(depfile_arguments "")
        if(ARG_SCENE AND NOT CMAKE_GENERATOR MATCHES "Ninja|Makefiles" AND
           CMAKE_VERSION VERSION_LESS 3.21)
            message(WARNING "tessor_add_graphics: CMake ${CMAKE_VERSION} has no depfiles for "
                            "${CMAKE_GENERATOR}: the scene ${input} converts again when the "
                            "scene file changes, not when one of its pictures does")
        elseif(ARG_SCENE)
            list(GET outputs 0 first_output)
            set(depfile "${first_output}.d")
            set(depfile_arguments DEPFILE "${depfile}")
            list(APPEND arguments --depfile "${depfile}")
        endif()
        add_custom_command(
            OUTPUT ${outputs}
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${out_dir}"
            COMMAND tessor::tessor ${arguments}
            DEPENDS "${input_path}" ${option_inputs} tessor::tessor
            ${depfile_arguments}
            WORKING_DIRECTORY "${directory}"
            COMMENT "${comment}"
            VERBATIM)
        list(APPEND all_outputs ${outputs})
        list(APPEND new_outputs ${outputs})
    endforeach()
    set_property(TARGET ${target} PROPERTY _TESSOR_OUTPUTS "${all_outputs}")

    target_sources(${target} PRIVATE ${new_outputs})
    # A custom target (a ROM assembled by a command of its own) compiles
    # nothing: it only needs the files made before it runs.
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "UTILITY")
        target_include_directories(${target} PRIVATE "${out_dir}")
    endif()
endfunction()

cmake_policy(POP)
