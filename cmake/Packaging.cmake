# `make package` (cpack -G DEB in the build folder): a Debian package of the downloader and the
# maker's kit. Installed layout (prefix /usr):
#   bin/                       bl-downloader, bl-skin, bl-pack, bl-sign, bl-publish, bl-verify,
#                              bl-reg
#   lib/libblweblog.so         the statistics library for programs that load it
#   lib/bl-downloader/         bl-setup-stub, which bl-pack finds at ../lib/bl-downloader/
#   share/bl-downloader/skin/  the skin to start a product's re-skin from
# The runtime libraries are found by dpkg-shlibdeps. The downloader in it is the build's own
# kind: a development build honours [Services] of a bl_downloader.cfg beside it, so a maker can
# try a setup against their own server before making the release build they ship.
include(GNUInstallDirs)

install(TARGETS bl-downloader bl-skin bl-pack bl-sign bl-publish bl-verify bl-reg
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS blweblog LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS bl-setup-stub RUNTIME DESTINATION lib/bl-downloader)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/skin/ DESTINATION ${CMAKE_INSTALL_DATADIR}/bl-downloader/skin
        PATTERN CMakeLists.txt EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bl-downloader)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bl-downloader)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "bl-downloader developers <bl-downloader@bl-downloader.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "web installer, and the tools to ship a Linux product through it")
set(CPACK_PACKAGE_DESCRIPTION
    "A small skinned installer that downloads a product's signed setup program, checks it and\n"
    "runs it; with bl-skin, bl-pack, bl-sign and bl-publish to re-skin it for a product, build\n"
    "and sign the product's setup program and publish it on a static web server.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Not libraries, but needed at run time: the roots for TLS and signatures, xdg-open for links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-noto-core, fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
