# The Debian package: `cmake --install` puts everything under the prefix, CPack's DEB generator
# makes velmoranth_<version>[-<build>]_<arch>.deb from it (scripts/package).
include(GNUInstallDirs)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor
    FILES_MATCHING PATTERN "velmoranth.svg" PATTERN "velmoranth.png")
# The licence notice of the program and of the language-identification model it carries.
install(FILES ${PROJECT_SOURCE_DIR}/resources/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmoranth)

# Debian's changelog of this build: changelog.gz for a version without a revision (native),
# changelog.Debian.gz with the build number as its revision.
set(VEL_DEBIAN_VERSION ${PROJECT_VERSION})
set(VEL_CHANGELOG changelog.gz)
set(VEL_RELEASE_TEXT "Velmoranth ${PROJECT_VERSION}")
if(NOT VELMORANTH_BUILD_NUMBER STREQUAL "")
    set(VEL_DEBIAN_VERSION ${PROJECT_VERSION}-${VELMORANTH_BUILD_NUMBER})
    set(VEL_CHANGELOG changelog.Debian.gz)
    string(APPEND VEL_RELEASE_TEXT ", build ${VELMORANTH_BUILD_NUMBER}")
endif()
string(TIMESTAMP VEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/changelog
    "velmoranth (${VEL_DEBIAN_VERSION}) stable; urgency=medium\n\n"
    "  * ${VEL_RELEASE_TEXT}.\n\n"
    " -- Velmoranth <dev@velmoranth.invalid>  ${VEL_CHANGELOG_DATE}\n")
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/${VEL_CHANGELOG} COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VEL_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmoranth)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmoranth)
set(CPACK_PACKAGE_VENDOR Velmoranth)
set(CPACK_PACKAGE_CONTACT "Velmoranth <dev@velmoranth.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "translates and reads aloud the text of any program")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmoranth lives in the tray of an X11 desktop. A double tap of a modifier\n\
key translates the selected text, or the text under the pointer read from the\n\
screen, into a small floating panel. It reads text aloud with sentence and word\n\
highlighting and keeps a searchable history. Its user interface is Italian.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The build number is the Debian revision: the updater compares "<version>-<build>".
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
if(NOT VELMORANTH_BUILD_NUMBER STREQUAL "")
    set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELMORANTH_BUILD_NUMBER})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is read at run time rather than linked: recognition data for Italian and English, the
# system voice's data, and Python for the local voice server. The spelling word sets are built
# from the dictionaries at build time and ship in the package.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "tesseract-ocr-ita, tesseract-ocr-eng, espeak-ng-data, python3, python3-venv")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
