# Every target of the project compiles with these warnings as errors.
add_library(bl_warnings INTERFACE)
target_compile_options(bl_warnings INTERFACE -Wall -Wextra -Werror)
