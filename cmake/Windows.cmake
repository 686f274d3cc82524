# Settings of the Windows build (mingw-w64, see cmake/mingw-*.cmake).

# Each program runs alone: the C and C++ runtimes and the thread library are linked in.
add_link_options(-static)
# Windows 7 is the oldest system the programs use calls of; min and max stay the standard's.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)
# The programs name no folder of the machine they were built on: the debug information and
# __FILE__ give the sources relative to the source folder, and generated ones relative to the
# build folder (the later option wins where both match). The compiler's working folder, which
# the debug information keeps as well, is the build folder named without its trailing slash:
# the folders alone are mapped to "." first, so that this holds wherever the build folder lies.
# A debugger finds the sources when told the source folder (gdb: directory).
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.
                    -ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)

# The zip scripts/package-windows.sh makes, and the folder inside it, carry the project's version
# and the processor: ostrel-VERSION-windows-x64 (x86 for the 32-bit build). The script reads
# the name from package-name in the build folder.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(OSTREL_WINDOWS_ARCH x64)
else()
    set(OSTREL_WINDOWS_ARCH x86)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package-name
     CONTENT "ostrel-${PROJECT_VERSION}-windows-${OSTREL_WINDOWS_ARCH}\n")

# The test folders whose suites run under Wine; the others are Linux only.
set(OSTREL_WINDOWS_TEST_PARTS support platform protocol firmware links dialog windows win32-window)

# CLI11 and nlohmann-json are header-only: the build machine's headers serve the cross build.
# Only their own folders are put on the include path (never /usr/include, whose C library
# headers are the build machine's), through config files that define the usual targets.
function(ostrel_host_header_package package target folder)
    find_path(${package}_HOST_INCLUDE ${folder} PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ${package}_HOST_INCLUDE)
        message(FATAL_ERROR "${package} headers (${folder}/) not found in /usr/include")
    endif()
    set(root ${CMAKE_BINARY_DIR}/host-headers/${package})
    file(MAKE_DIRECTORY ${root}/include)
    file(CREATE_LINK ${${package}_HOST_INCLUDE}/${folder} ${root}/include/${folder} SYMBOLIC)
    file(WRITE ${root}/${package}Config.cmake
        "if(NOT TARGET ${target})\n"
        "    add_library(${target} INTERFACE IMPORTED)\n"
        "    set_target_properties(${target} PROPERTIES\n"
        "        INTERFACE_INCLUDE_DIRECTORIES ${root}/include)\n"
        "endif()\n")
    set(${package}_DIR ${root} CACHE PATH "Config of the header-only ${package}" FORCE)
endfunction()
ostrel_host_header_package(CLI11 CLI11::CLI11 CLI)
ostrel_host_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann)

# libgcrypt, for firmware signatures and digests: the DLLs of Debian's mingw-w64 build, which
# ship beside the programs (the build puts them beside ostrel-flash.exe).
find_path(OSTREL_GCRYPT_INCLUDE gcrypt.h REQUIRED)
find_library(OSTREL_GCRYPT_LIBRARY NAMES libgcrypt.dll.a REQUIRED)
find_library(OSTREL_GPG_ERROR_LIBRARY NAMES libgpg-error.dll.a REQUIRED)
get_filename_component(gcrypt_lib_dir ${OSTREL_GCRYPT_LIBRARY} DIRECTORY)
get_filename_component(gcrypt_bin_dir ${gcrypt_lib_dir}/../bin ABSOLUTE)
set(OSTREL_GCRYPT_DLLS ${gcrypt_bin_dir}/libgcrypt-20.dll ${gcrypt_bin_dir}/libgpg-error-0.dll)
foreach(dll ${OSTREL_GCRYPT_DLLS})
    if(NOT EXISTS ${dll})
        message(FATAL_ERROR "${dll} not found (Debian package libgcrypt-mingw-w64-dev)")
    endif()
endforeach()
add_library(ostrel_gcrypt INTERFACE)
target_include_directories(ostrel_gcrypt SYSTEM INTERFACE ${OSTREL_GCRYPT_INCLUDE})
target_link_libraries(ostrel_gcrypt INTERFACE ${OSTREL_GCRYPT_LIBRARY}
                      ${OSTREL_GPG_ERROR_LIBRARY})

# Tests run under Wine: one prefix in the build folder, made on first use and shared by every
# test of the run (a fresh prefix takes about ten seconds to boot). Debian's Wine has a loader
# per processor: wine64 runs 64-bit programs only, and the 32-bit ones need wine32:i386's
# loader (/usr/lib/wine/wine; /usr/bin/wine is a script that falls back on wine64 without it).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    find_program(OSTREL_WINE wine64 HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
else()
    find_program(OSTREL_WINE wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()
if(NOT OSTREL_WINE AND OSTREL_BUILD_TESTS)
    message(WARNING "No Wine loader for ${CMAKE_SYSTEM_PROCESSOR} programs: the tests cannot "
                    "run (for 32-bit programs: dpkg --add-architecture i386, apt-get update, "
                    "apt-get install wine32:i386)")
endif()
if(OSTREL_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(OSTREL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    string(REPLACE "/" "\\" OSTREL_GCRYPT_WINEPATH "Z:${gcrypt_bin_dir}")
    configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# The program's resources: the firmware text and the icon, compiled by windres into every
# executable (a resource object inside a static library would never be linked, since nothing
# refers to it by name).
set(OSTREL_RC ${CMAKE_BINARY_DIR}/ostrel.rc)
set(OSTREL_FIRMWARE_TEXT ${CMAKE_SOURCE_DIR}/res/firmware.hex)
set(OSTREL_ICON ${CMAKE_SOURCE_DIR}/res/ostrel-update.ico)
configure_file(${CMAKE_SOURCE_DIR}/res/ostrel.rc.in ${OSTREL_RC} @ONLY)
set_source_files_properties(${OSTREL_RC} PROPERTIES
    OBJECT_DEPENDS "${OSTREL_FIRMWARE_TEXT};${OSTREL_ICON}")
add_library(ostrel_resources INTERFACE)
target_sources(ostrel_resources INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${OSTREL_RC}>)

# ostrel_version_block(<program> <description>): the version block of a program a user starts,
# naming its own file (OriginalFilename <program>.exe, InternalName <program>) with the
# project's version. Explorer and the Task Manager show the description.
function(ostrel_version_block program description)
    set(OSTREL_INTERNAL_NAME ${program})
    set(OSTREL_ORIGINAL_FILENAME ${program}${CMAKE_EXECUTABLE_SUFFIX})
    set(OSTREL_FILE_DESCRIPTION "${description}")
    set(rc ${CMAKE_BINARY_DIR}/version-${program}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/res/version.rc.in ${rc} @ONLY)
    target_sources(${program} PRIVATE ${rc})
endfunction()
