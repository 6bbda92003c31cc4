# Helpers that keep the per-directory CMake files short. Sources are globbed per directory, so a
# new class is a new .h/.cpp pair and no list needs editing. Includes are written from the
# repository root ("platform/Text.h", "src/CConfigure/CConfigure.h").

# bl_library(NAME DIRS dir... DEPS target... [EXCLUDE regex...])
function(bl_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
    set(sources)
    foreach(dir ${ARG_DIRS})
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    foreach(pattern ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
        target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE bl_warnings)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# bl_tool(NAME SOURCES src... DEPS target...): an executable in <build>/bin.
function(bl_tool name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} bl_warnings)
endfunction()
