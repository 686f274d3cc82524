# The window programs without a graphical display: one line that says so and exit 1, where
# Qt would abort. A display of the user's choosing (a platform named in QT_QPA_PLATFORM or by
# Qt's own options) is left to Qt, and --version needs none.
#
# Run as: cmake -DUPDATE=<ostrel-update> -DDEMO=<window-demo> -DWORK_DIR=<dir> -P CheckNoDisplay.cmake

cmake_minimum_required(VERSION 3.25)

# Each case: program | what the environment sets beyond none of the display variables
# (comma-separated) | arguments (comma-separated) | expected: "refused", "version" or
# "window" (the window opens and is still running after two seconds).
set(cases
    "UPDATE|||refused"
    "UPDATE|DISPLAY=,WAYLAND_DISPLAY=,QT_QPA_PLATFORM=||refused"
    "UPDATE||--version|version"
    "UPDATE|QT_QPA_PLATFORM=offscreen||window"
    "UPDATE||-platform,offscreen|window"
    "UPDATE||--platform,offscreen|window"
    "DEMO|||refused")

set(failures "")
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 which)
    list(GET fields 1 settings)
    list(GET fields 2 arguments)
    list(GET fields 3 expected)
    string(REPLACE "," ";" settings "${settings}")
    string(REPLACE "," ";" arguments "${arguments}")
    set(program ${${which}})
    get_filename_component(name ${program} NAME)

    # A private runtime folder keeps Qt quiet on the cases that reach it. env(1) replaces
    # itself with the program, so the time-out ends the program itself.
    execute_process(
        COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
                XDG_RUNTIME_DIR=${WORK_DIR} ${settings} ${program} ${arguments}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE out
        ERROR_VARIABLE err
        TIMEOUT 2)
    string(REPLACE ";" " " told "${name} ${arguments} (setting: ${settings})")
    set(seen "${told}: status ${status}, stdout [${out}], stderr [${err}]")

    if(expected STREQUAL "refused")
        set(line "${name} needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set: start it in a desktop session (over SSH, with ssh -X), or update the device with ostrel-flash\n")
        if(NOT status STREQUAL "1" OR NOT out STREQUAL "" OR NOT err STREQUAL line)
            list(APPEND failures "expected exit 1 and the one line on stderr, got ${seen}")
        endif()
    elseif(expected STREQUAL "version")
        if(NOT status STREQUAL "0" OR NOT out MATCHES "^[^\n]+ [0-9]+\\.[0-9]+[^\n]*\n$")
            list(APPEND failures "expected the version and exit 0, got ${seen}")
        endif()
    elseif(expected STREQUAL "window")
        # execute_process ends the program at its time-out: a program that stopped by itself
        # before refused, or Qt gave up.
        if(NOT status MATCHES "timeout")
            list(APPEND failures "expected the window to run, got ${seen}")
        endif()
    else()
        message(FATAL_ERROR "case \"${case}\" expects \"${expected}\"")
    endif()
endforeach()

if(failures)
    string(REPLACE ";" "\n  " failures "${failures}")
    message(FATAL_ERROR "\n  ${failures}")
endif()
