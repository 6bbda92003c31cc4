# Every target of the project compiles with these warnings as errors.
add_library(bl_warnings INTERFACE)
target_compile_options(bl_warnings INTERFACE -Wall -Wextra -Werror)
# GCC 12 at -O3 takes some std::string copies (operator+ of a literal and a temporary) for
# overlapping ones (a false positive of -Wrestrict, GCC bug 105651): in a Release build it stays
# a warning, so that the build the makers ship compiles. Other builds keep their flags.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(bl_warnings INTERFACE $<$<CONFIG:Release>:-Wno-error=restrict>)
endif()
