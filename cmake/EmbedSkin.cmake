# Links the skin archive (resource "ZIPRES" 138) and the window icon (resource 143) into
# programs. The skin folder is zipped at build time and the bytes are pulled into an object
# file by the assembler; platform/Resources.cpp finds them by their symbols. A zip appended to
# the built executable (tools/bl-skin) takes precedence at run time.
#
#   bl_embed_skin(TARGET name SKIN_DIR dir [ICON file])
#
# creates an INTERFACE library `name`: every program that links it, directly or through a
# library that links it PUBLIC, carries the skin.
enable_language(ASM)

function(bl_embed_skin)
    cmake_parse_arguments(ARG "" "TARGET;SKIN_DIR;ICON" "" ${ARGN})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${ARG_SKIN_DIR} ${ARG_SKIN_DIR}/*)
    list(FILTER files EXCLUDE REGEX "^CMakeLists\\.txt$")
    list(SORT files)
    set(asm ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_resources.S)
    set(content ".section .rodata\n")
    set(deps)

    if(files)
        set(zip ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}.zip)
        set(inputs)
        foreach(file ${files})
            list(APPEND inputs ${ARG_SKIN_DIR}/${file})
        endforeach()
        add_custom_command(OUTPUT ${zip}
            COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
            COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${files}
            WORKING_DIRECTORY ${ARG_SKIN_DIR}
            DEPENDS ${inputs}
            COMMENT "Zipping the skin folder")
        string(APPEND content
            ".balign 16\n.globl bl_resource_skin_zip_begin\nbl_resource_skin_zip_begin:\n"
            ".incbin \"${zip}\"\n"
            ".globl bl_resource_skin_zip_end\nbl_resource_skin_zip_end:\n")
        list(APPEND deps ${zip})
    else()
        message(STATUS "Skin folder ${ARG_SKIN_DIR} is empty: no skin is linked in")
    endif()

    if(ARG_ICON AND EXISTS ${ARG_ICON})
        string(APPEND content
            ".balign 16\n.globl bl_resource_icon_begin\nbl_resource_icon_begin:\n"
            ".incbin \"${ARG_ICON}\"\n"
            ".globl bl_resource_icon_end\nbl_resource_icon_end:\n")
        list(APPEND deps ${ARG_ICON})
    endif()
    string(APPEND content ".section .note.GNU-stack,\"\",@progbits\n")
    file(CONFIGURE OUTPUT ${asm} CONTENT "${content}" @ONLY)
    set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${deps}")

    add_library(${ARG_TARGET}_objects OBJECT ${asm})
    add_library(${ARG_TARGET} INTERFACE)
    target_sources(${ARG_TARGET} INTERFACE $<TARGET_OBJECTS:${ARG_TARGET}_objects>)
endfunction()
