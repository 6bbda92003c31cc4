# System calls stay behind the platform layer, so that a second implementation of it could sit
# beside the POSIX one without touching a caller. Fails when
#   - a file under src/, settings/ or weblog/ includes a POSIX system header, or
#   - a header under platform/ includes one or names a POSIX id type (pid_t, uid_t, gid_t).
# Run as: cmake -DSOURCE_DIR=<repository> -P system_calls_stay_in_platform.cmake
cmake_minimum_required(VERSION 3.16)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(system_header "#[ \t]*include[ \t]*<(sys/[a-z_/]+|unistd|fcntl|dirent|pwd|grp|signal|poll|spawn|pthread|termios|dlfcn)\\.h>")
set(id_type "(^|[^A-Za-z0-9_])(pid_t|uid_t|gid_t)([^A-Za-z0-9_]|$)")

set(failures)
file(GLOB_RECURSE callers RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
     ${SOURCE_DIR}/settings/*.h ${SOURCE_DIR}/settings/*.cpp
     ${SOURCE_DIR}/weblog/*.h ${SOURCE_DIR}/weblog/*.cpp)
file(GLOB_RECURSE platform_headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/platform/*.h)

foreach(file ${callers} ${platform_headers})
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^${system_header}")
    foreach(line ${includes})
        string(REGEX MATCH "<([^>]+)>" ignored "${line}")
        set(header ${CMAKE_MATCH_1})
        list(APPEND failures "${file} includes <${header}>: ask the platform layer instead")
    endforeach()
endforeach()

foreach(file ${platform_headers})
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "${id_type}")
    foreach(line ${lines})
        string(STRIP "${line}" line)
        if(NOT line MATCHES "^//")
            list(APPEND failures "${file} names a POSIX id type: ${line}")
        endif()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "System calls outside the platform layer:\n  ${text}")
endif()
message(STATUS "No system header outside the platform layer; no POSIX id type in its headers")
