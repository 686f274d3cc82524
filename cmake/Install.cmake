# What `cmake --install` puts where, and the three Debian packages made from the same tree,
# one per install component:
#   ostrel-flash (component cli): the command line for scripts and production lines, no Qt
#     bin/ostrel-flash
#     lib/udev/rules.d/60-ostrel.rules          the rule for the configured USB IDs
#     share/man/man1/ostrel-flash.1.gz
#     share/bash-completion/completions/ostrel-flash
#   ostrel-update (component window): the window; it needs ostrel-flash's udev rule
#     bin/ostrel-update
#     share/applications/                       the desktop entry
#     share/icons/hicolor/{16x16,32x32,48x48,scalable}/apps/
#     share/man/man1/ostrel-update.1.gz
#   ostrel-sim (component sim): the simulated bootloader
#     bin/ostrel-sim
#     share/man/man1/ostrel-sim.1.gz
#   each: share/doc/PACKAGE/                    copyright and changelog
# The packages: cmake --build build --target package (writes build/PACKAGE_VERSION_ARCH.deb).
include(GNUInstallDirs)

# Each program's component, and the Debian package the component becomes.
set(ostrel-flash_component cli)
set(ostrel-update_component window)
set(ostrel-sim_component sim)
set(ostrel_components "")
foreach(program ostrel-flash ostrel-update ostrel-sim)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
                COMPONENT ${${program}_component})
        list(APPEND ostrel_components ${${program}_component})
        set(${${program}_component}_package ${program})
    endif()
endforeach()

# The rest is what a Linux desktop and shell look for.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

install(FILES ${CMAKE_BINARY_DIR}/60-ostrel.rules DESTINATION ${OSTREL_UDEV_RULES_DIR}
        COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/res/ostrel-flash.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME ostrel-flash COMPONENT cli)

if(TARGET ostrel-update)
    install(FILES ${CMAKE_SOURCE_DIR}/res/ostrel-update.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
    foreach(size 16 32 48)
        install(FILES ${CMAKE_SOURCE_DIR}/res/ostrel-update-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME ostrel-update.png COMPONENT window)
    endforeach()
    install(FILES ${CMAKE_SOURCE_DIR}/res/ostrel-update.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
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
        install(FILES ${man_dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
                COMPONENT ${${program}_component})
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
        install(FILES ${man_dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
                COMPONENT ${${program}_component})
    endforeach()
    add_custom_target(man-pages ALL DEPENDS ${man_pages})
endif()

# Each package's documents, under its own name as Debian wants them: the copyright (one file
# for the whole source, with the notices of the libraries compiled into the programs) and the
# changelog (compressed).
set(OSTREL_PACKAGE_MAINTAINER "Ostrel Firmware Team <firmware@ostrel.example>"
    CACHE STRING "Maintainer named in the Debian packages")
set(changelogs "")
foreach(component ${ostrel_components})
    set(package ${${component}_package})
    set(changelog ${CMAKE_BINARY_DIR}/doc/${package}/changelog)
    configure_file(${CMAKE_SOURCE_DIR}/res/debian/changelog.in ${changelog} @ONLY)
    add_custom_command(
        OUTPUT ${changelog}.gz
        COMMAND ${GZIP} -9nkf ${changelog}
        DEPENDS ${changelog}
        VERBATIM)
    list(APPEND changelogs ${changelog}.gz)
    install(FILES ${CMAKE_SOURCE_DIR}/res/debian/copyright ${changelog}.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
add_custom_target(package-docs ALL DEPENDS ${changelogs})

# The Debian packages, one per component, installed under /usr. Each one's library
# dependencies are found by dpkg-shlibdeps from its own program, so only the window's package
# depends on Qt. The window's package depends on the command line's for the udev rule. Before
# the split one package, ostrel-update, held every program: the command line's and the
# simulator's packages take their files over from it.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ostrel_components})
set(CPACK_PACKAGE_NAME ostrel-update)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ostrel)
set(CPACK_PACKAGE_CONTACT "${OSTREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# Each description's first line is its package's summary (no common summary is set, which CPack
# would put in front of all three).
set(ostrel_about
    "Writes the application firmware of the Ostrel through its bootloader over\n"
    "USB HID, a serial port or UDP: it erases the application flash, programs the\n"
    "firmware the tools carry, and verifies it by comparing the device's CRC-16 of\n"
    "the programmed range with its own.\n"
    "\n")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME ostrel-flash)
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
    "firmware update tool for the Ostrel, command line\n" ${ostrel_about}
    "This package holds ostrel-flash, the command line tool for scripts and\n"
    "production lines (no window, no Qt), with its man page and bash completion,\n"
    "and the udev rule that lets the user at the seat open the device without\n"
    "root.")
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "ostrel-update (<< ${PROJECT_VERSION})")
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "ostrel-update (<< ${PROJECT_VERSION})")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ostrel-update)
string(CONCAT CPACK_DEBIAN_WINDOW_DESCRIPTION
    "firmware update tool for the Ostrel, window\n" ${ostrel_about}
    "This package holds ostrel-update, the window, with its desktop entry, icons\n"
    "and man page. The udev rule comes with ostrel-flash.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "ostrel-flash (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME ostrel-sim)
string(CONCAT CPACK_DEBIAN_SIM_DESCRIPTION
    "simulated Ostrel bootloader for tests and demonstrations\n"
    "Answers the Ostrel bootloader's requests over UDP or a pseudo-terminal from\n"
    "a flash model of its own, with a timing model and fault injection, so that\n"
    "ostrel-flash and ostrel-update can be tried and tested without a device.")
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SIM_PACKAGE_BREAKS "ostrel-update (<< ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SIM_PACKAGE_REPLACES "ostrel-update (<< ${PROJECT_VERSION})")
include(CPack)
