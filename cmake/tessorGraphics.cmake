# tessor_add_graphics(<target> <picture>... [OPTIONS <option>...])
#
# Converts each picture with tessor::tessor at build time, into
# ${CMAKE_CURRENT_BINARY_DIR}/tessor/<target>, one command per picture, and
# makes <target> depend on the outputs: editing a picture converts that
# picture again and rebuilds only what uses its outputs. The directory is added
# to <target>'s include path, so `#include "hero.h"` finds the header. <target>
# may also be a custom target: the outputs are then made before it runs.
#
# Relative picture paths are taken from the current source directory. The
# OPTIONS are passed to tessor as they are (e.g. -b, -256, -s16, --name ID);
# the outputs are named as tessor names them: the picture's file name less its
# last four characters, so gfx/hero.bmp gives hero.h, or hero.chr and hero.pal
# with -b.
include_guard(GLOBAL)
# The functions keep the policies they are defined under, whatever version the
# project that calls them asks for.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

# The files tessor writes for one picture, as full paths in <out_var>: the
# rule the program follows for the given options.
function(_tessor_graphics_outputs out_var picture out_dir)
    cmake_path(GET picture FILENAME file_name)
    string(LENGTH "${file_name}" length)
    if(length GREATER 4)
        math(EXPR length "${length} - 4")
        string(SUBSTRING "${file_name}" 0 ${length} stem)
    else()
        set(stem "")
    endif()

    set(binary OFF)
    set(tiles ON)
    set(palette ON)
    set(map OFF)
    set(preview OFF)
    foreach(option IN LISTS ARGN)
        if(option MATCHES "^--")
            # Long options are case-sensitive and never abbreviated.
            if(option STREQUAL "--map")
                set(map ON)
            elseif(option STREQUAL "--preview")
                set(preview ON)
            elseif(option MATCHES "^--out-dir(=|$)")
                message(FATAL_ERROR "tessor_add_graphics: do not pass --out-dir in OPTIONS; "
                                    "the outputs go to ${out_dir}")
            endif()
        else()
            # The single-dash options ignore ASCII case, as the program reads them.
            string(TOLOWER "${option}" option)
            if(option STREQUAL "-b")
                set(binary ON)
            elseif(option STREQUAL "-dt")
                set(tiles OFF)
            elseif(option STREQUAL "-dp")
                set(palette OFF)
            endif()
        endif()
    endforeach()

    set(outputs "")
    if(binary)
        if(tiles)
            list(APPEND outputs "${out_dir}/${stem}.chr")
        endif()
        if(palette)
            list(APPEND outputs "${out_dir}/${stem}.pal")
        endif()
        # A tilemap is a file of its own with -b only; in a header it is one
        # more array.
        if(map)
            list(APPEND outputs "${out_dir}/${stem}.map")
        endif()
    else()
        list(APPEND outputs "${out_dir}/${stem}.h")
    endif()
    # The preview is written whatever -b, -dt and -dp say.
    if(preview)
        list(APPEND outputs "${out_dir}/${stem}.preview.png")
    endif()
    set(${out_var} "${outputs}" PARENT_SCOPE)
endfunction()

function(tessor_add_graphics target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "OPTIONS")
    set(pictures ${ARG_UNPARSED_ARGUMENTS})
    if(NOT TARGET ${target})
        message(FATAL_ERROR "tessor_add_graphics: '${target}' is not a target")
    endif()
    if(NOT pictures)
        message(FATAL_ERROR "tessor_add_graphics: no picture given for '${target}'")
    endif()

    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/tessor/${target}")
    set(all_outputs "")
    foreach(picture IN LISTS pictures)
        cmake_path(ABSOLUTE_PATH picture BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                   NORMALIZE OUTPUT_VARIABLE picture_path)
        _tessor_graphics_outputs(outputs "${picture_path}" "${out_dir}" ${ARG_OPTIONS})
        if(NOT outputs)
            message(FATAL_ERROR "tessor_add_graphics: with the options '${ARG_OPTIONS}' tessor "
                                "writes nothing for ${picture}")
        endif()

        # A picture in the source tree is named relative to it: the header's
        # first line then shows that name, the same on every machine.
        cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR "${picture_path}" NORMALIZE in_source)
        if(in_source)
            cmake_path(RELATIVE_PATH picture_path BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                       OUTPUT_VARIABLE picture_argument)
        else()
            set(picture_argument "${picture_path}")
        endif()

        foreach(output IN LISTS outputs)
            if(output IN_LIST all_outputs)
                message(FATAL_ERROR "tessor_add_graphics: two pictures for '${target}' would "
                                    "both write ${output}")
            endif()
        endforeach()

        cmake_path(GET picture_path FILENAME file_name)
        add_custom_command(
            OUTPUT ${outputs}
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${out_dir}"
            COMMAND tessor::tessor "${picture_argument}" ${ARG_OPTIONS} --out-dir "${out_dir}"
            DEPENDS "${picture_path}" tessor::tessor
            WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
            COMMENT "Converting ${file_name} with tessor"
            VERBATIM)
        list(APPEND all_outputs ${outputs})
    endforeach()

    target_sources(${target} PRIVATE ${all_outputs})
    # A custom target (a ROM assembled by a command of its own) compiles
    # nothing: it only needs the files made before it runs.
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "UTILITY")
        target_include_directories(${target} PRIVATE "${out_dir}")
    endif()
endfunction()

cmake_policy(POP)
