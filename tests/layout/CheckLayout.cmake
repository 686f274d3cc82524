# The folder boundaries, checked over the source tree:
#
# - every #include "folder/..." of a folder names the folder itself, one the folder may use or
#   one of the headers it may use by name
#   (the table below: dependencies point one way, and the simulator shares nothing with the
#   tool's protocol code). The table is the checked copy of the "May include" column of the
#   folder table in docs/architecture.md: a change to one goes into the other;
# - the public headers of the core (platform/, wire/, firmware/, links/, protocol/) include no
#   header of one system: from <...> only the C++ standard library's own headers, which carry
#   no ".h" and no folder;
# - platform/SystemNames.h, which brings in <windows.h> on Windows, is included by source files
#   only, never by a header;
# - Qt is included only by the Qt window (ui/, app/) and the tools that run it.
#
# Run as: cmake -DSOURCE_DIR=<tree> -P CheckLayout.cmake

cmake_minimum_required(VERSION 3.25)

set(uses_wire wire)
set(uses_platform platform)
set(uses_firmware firmware wire platform)
set(uses_links links platform)
set(uses_protocol protocol wire firmware links platform)
set(uses_sim sim links platform)
# The front ends reach the links only through the engine and its session. The runner and the
# command line may also know what these headers of links/ tell, and nothing else of links/: the
# USB devices and serial ports present and how they are named, the HID seam a test hands them,
# and the device-change registration of a watch.
set(headers_runner links/HidBackend.h links/HidDeviceList.h links/DeviceMonitor.h)
set(uses_runner runner protocol wire firmware platform)
set(headers_cli links/HidBackend.h links/HidDeviceList.h links/SerialPortList.h
    links/DeviceMonitor.h)
set(uses_cli cli runner protocol wire firmware platform)
set(uses_dialog dialog protocol wire firmware platform)
set(uses_win win dialog protocol wire firmware platform)
set(uses_ui ui dialog protocol wire firmware platform)
set(uses_app app ui dialog protocol wire firmware platform)
set(uses_tools tools app ui win dialog cli runner sim protocol wire firmware links platform)
set(uses_bench bench cli runner sim protocol wire firmware links platform)
set(uses_fuzz fuzz tests protocol wire firmware links platform)
# The page implements the HID seam over WebHID and shows the window's caption.
set(uses_web web dialog protocol wire firmware links platform)
set(core_folders platform wire firmware links protocol)
set(qt_folders ui app tools)

set(problems "")
set(product_names "")
foreach(folder wire platform firmware links protocol sim runner cli dialog win ui app tools bench fuzz web)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
         ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(file ${files})
        # No two files of the product share a name, so that a reader (and a tool) pairs each
        # header with its own source; each program's main.cpp is the one name they share.
        get_filename_component(name ${file} NAME)
        if(NOT folder MATCHES "^(tools|bench|fuzz)$" AND NOT name STREQUAL "main.cpp")
            if(name IN_LIST product_names)
                list(APPEND problems "${file}: another file of the product is named ${name}")
            endif()
            list(APPEND product_names ${name})
        endif()
        file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        get_filename_component(extension ${file} LAST_EXT)
        foreach(line ${includes})
            if(line MATCHES "\"(([^\"/]+)/[^\"]*)\"")
                set(header ${CMAKE_MATCH_1})
                set(target ${CMAKE_MATCH_2})
                if(NOT target IN_LIST uses_${folder} AND NOT header IN_LIST headers_${folder})
                    list(APPEND problems "${file}: ${line} (${folder}/ may not use ${target}/)")
                endif()
            endif()
            if(line MATCHES "<Q[A-Za-z]*>" AND NOT folder IN_LIST qt_folders)
                list(APPEND problems "${file}: ${line} (Qt belongs to ui/ and app/)")
            endif()
            if(extension STREQUAL ".h" AND line MATCHES "platform/SystemNames(Posix)?\\.h" AND
               NOT file STREQUAL "platform/SystemNames.h")
                list(APPEND problems "${file}: ${line} (system names are for source files only)")
            endif()
            if(extension STREQUAL ".h" AND folder IN_LIST core_folders AND
               line MATCHES "<([^>]*)>" AND NOT file STREQUAL "platform/SystemNames.h")
                if(CMAKE_MATCH_1 MATCHES "[./]")
                    list(APPEND problems "${file}: ${line} (a system header in a public header)")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "Folder boundaries broken:\n${text}")
endif()
