# find_package(tessor) gives the converter as the imported executable
# tessor::tessor and the function tessor_add_graphics(), which converts
# pictures while a project builds (see tessorGraphics.cmake).
if(CMAKE_VERSION VERSION_LESS 3.20)
    set(tessor_FOUND FALSE)
    set(tessor_NOT_FOUND_MESSAGE "tessor_add_graphics needs CMake 3.20 or newer")
    return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/tessorTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/tessorGraphics.cmake")
