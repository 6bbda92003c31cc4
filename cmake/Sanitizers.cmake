# BL_SANITIZE: empty, "address,undefined" or "thread". Applied to every target.
set(BL_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(BL_SANITIZE)
    add_compile_options(-fsanitize=${BL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${BL_SANITIZE})
endif()

# BL_FUZZ: build the fuzz targets as libFuzzer binaries (needs clang).
option(BL_FUZZ "Build libFuzzer targets (clang only)" OFF)
if(BL_FUZZ)
    # Coverage feedback from the libraries too, not only from the fuzz target's own file: the
    # parsers under test live in the libraries.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
