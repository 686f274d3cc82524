# What `cmake --install` puts where, and the Debian package made from the same tree:
#   bin/                                      ostrel-update, ostrel-flash, ostrel-sim
#   lib/udev/rules.d/60-ostrel.rules          the rule for the configured USB IDs
#   share/applications/                       the desktop entry
#   share/icons/hicolor/{16x16,32x32,48x48,scalable}/apps/
#   share/man/man1/                           a page for each program
#   share/bash-completion/completions/        ostrel-flash's completion
#   share/doc/ostrel-update/                  copyright and changelog
# The package: cmake --build build --target package (writes build/ostrel-update_VERSION_ARCH.deb).
include(GNUInstallDirs)

set(ostrel_programs "")
foreach(program ostrel-update ostrel-flash ostrel-sim)
    if(TARGET ${program})
        list(APPEND ostrel_programs ${program})
    endif()
endforeach()
install(TARGETS ${ostrel_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The rest is what a Linux desktop and shell look for.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

install(FILES ${CMAKE_BINARY_DIR}/60-ostrel.rules DESTINATION ${OSTREL_UDEV_RULES_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/res/ostrel-flash.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME ostrel-flash)

if(TARGET ostrel-update)
    install(FILES ${CMAKE_SOURCE_DIR}/res/ostrel-update.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size 16 32 48)
        install(FILES ${CMAKE_SOURCE_DIR}/res/ostrel-update-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME ostrel-update.png)
    endforeach()
    install(FILES ${CMAKE_SOURCE_DIR}/res/ostrel-update.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Man pages: ostrel-flash and the window have pages written for readers (commands, link,
# options, exit status, examples); ostrel-sim's comes from its own --help and --version. All
# are compressed as Debian wants them. A cross build cannot run its programs and makes none.
find_program(GZIP gzip REQUIRED)
set(man_dir ${CMAKE_BINARY_DIR}/man)
set(man_pages "")
if(NOT CMAKE_CROSSCOMPILING)
    find_program(HELP2MAN help2man REQUIRED)
    set(ostrel-sim_summary "simulated Ostrel bootloader for tests and demonstrations")
    foreach(program ostrel-sim)
        add_custom_command(
            OUTPUT ${man_dir}/${program}.1.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
            COMMAND ${HELP2MAN} --no-info --section=1 --name=${${program}_summary}
                    --output=${man_dir}/${program}.1 $<TARGET_FILE:${program}>
            COMMAND ${GZIP} -9nf ${man_dir}/${program}.1
            DEPENDS ${program}
            COMMENT "Writing the man page of ${program}"
            VERBATIM)
        list(APPEND man_pages ${man_dir}/${program}.1.gz)
    endforeach()
    set(written_pages ostrel-flash)
    if(TARGET ostrel-update)
        list(APPEND written_pages ostrel-update)
    endif()
    foreach(program ${written_pages})
        configure_file(${CMAKE_SOURCE_DIR}/res/${program}.1.in ${man_dir}/${program}.1 @ONLY)
        add_custom_command(
            OUTPUT ${man_dir}/${program}.1.gz
            COMMAND ${GZIP} -9nkf ${man_dir}/${program}.1
            DEPENDS ${man_dir}/${program}.1
            VERBATIM)
        list(APPEND man_pages ${man_dir}/${program}.1.gz)
    endforeach()
    add_custom_target(man-pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The package's documents: the copyright and the changelog (compressed), named by the package.
set(OSTREL_PACKAGE_MAINTAINER "Ostrel Firmware Team <firmware@ostrel.example>"
    CACHE STRING "Maintainer named in the Debian package")
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/ostrel-update)
configure_file(${CMAKE_SOURCE_DIR}/res/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog
               @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${GZIP} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
    VERBATIM)
add_custom_target(package-docs ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/res/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${doc_dir})

# The Debian package: ostrel-update_VERSION_ARCH.deb, installed under /usr, its library
# dependencies found by dpkg-shlibdeps from the programs themselves.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-update)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ostrel)
set(CPACK_PACKAGE_CONTACT "${OSTREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update tool for the Ostrel")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Writes the application firmware of the Ostrel through its bootloader over\n"
    "USB HID, a serial port or UDP: it erases the application flash, programs the\n"
    "firmware the tools carry, and verifies it by comparing the device's CRC-16 of\n"
    "the programmed range with its own.\n"
    "\n"
    "The package holds the window (ostrel-update), the command line tool for\n"
    "scripts and production lines (ostrel-flash), a simulated bootloader\n"
    "(ostrel-sim) and the udev rule that lets the user at the seat open the\n"
    "device without root.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
