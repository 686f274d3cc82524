# The udev rule's template (res/60-ostrel.rules.in, through cmake/UdevRule.cmake) against the
# rule shipped in res/60-ostrel.rules: written for the default IDs it is that rule byte for
# byte, and written for other IDs it differs from it in the IDs alone, spelled as sysfs shows
# them.
#
# Run as: cmake -DSOURCE_DIR=<tree> -DDEFAULT_VID=<id> -DDEFAULT_PID=<id> -DWORK_DIR=<dir>
#               -P CheckUdevRule.cmake

cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/UdevRule.cmake)

file(READ ${SOURCE_DIR}/res/60-ostrel.rules shipped)
ostrel_udev_id("${DEFAULT_VID}" default_vid)
ostrel_udev_id("${DEFAULT_PID}" default_pid)
set(problems "")

# check(<vid> <pid> <vid digits> <pid digits>): the rule for the IDs given as the build takes
# them, expected to hold the digits.
function(check vid pid vid_digits pid_digits)
    set(output ${WORK_DIR}/60-ostrel-${vid}-${pid}.rules)
    ostrel_write_udev_rule(${output} "${vid}" "${pid}")
    file(READ ${output} written)
    string(REPLACE "ATTRS{idVendor}==\"${default_vid}\"" "ATTRS{idVendor}==\"${vid_digits}\""
           expected "${shipped}")
    string(REPLACE "ATTRS{idProduct}==\"${default_pid}\"" "ATTRS{idProduct}==\"${pid_digits}\""
           expected "${expected}")
    if(NOT written STREQUAL expected)
        string(APPEND problems "\nfor ${vid} ${pid}, ${output} is not the shipped rule with "
               "idVendor ${vid_digits} and idProduct ${pid_digits}")
        set(problems "${problems}" PARENT_SCOPE)
    endif()
endfunction()

check("${DEFAULT_VID}" "${DEFAULT_PID}" ${default_vid} ${default_pid})
check(0xABCD 0x12 abcd 0012)
check(0X04d8 003C 04d8 003c)

# The shipped rule names the default IDs twice each (USB HID and a serial adapter), so the
# comparisons above looked at every ID in it.
foreach(attr "idVendor}==\"${default_vid}\"" "idProduct}==\"${default_pid}\"")
    string(REGEX MATCHALL "ATTRS{${attr}" found "${shipped}")
    list(LENGTH found count)
    if(NOT count EQUAL 2)
        string(APPEND problems "\nres/60-ostrel.rules holds ATTRS{${attr} ${count} times, not 2")
    endif()
endforeach()

if(problems)
    message(FATAL_ERROR "The udev rule's template and res/60-ostrel.rules disagree:${problems}")
endif()
