# The udev rule for a device's USB IDs, written from the template res/60-ostrel.rules.in, where
# @OSTREL_UDEV_VID@ and @OSTREL_UDEV_PID@ stand for the IDs as sysfs shows them: four lower-case
# hexadecimal digits. res/60-ostrel.rules is the same rule written for the default IDs, to be
# installed straight from the source tree; a test keeps the two in step.
#
# Included by the build (links/) and by the test's script (cmake -P).

get_filename_component(OSTREL_UDEV_RULE_TEMPLATE
                       ${CMAKE_CURRENT_LIST_DIR}/../res/60-ostrel.rules.in ABSOLUTE)

# ostrel_udev_id(<value> <out>): a USB ID as given to the build (0x1209, 1209, 0X4F54, ...) in
# the four digits sysfs shows; anything else stops the configuration.
function(ostrel_udev_id value out)
    string(REGEX REPLACE "^0[xX]" "" digits "${value}")
    if(NOT digits MATCHES "^[0-9A-Fa-f]+$")
        message(FATAL_ERROR "USB ID '${value}' is not a hexadecimal number")
    endif()
    string(TOLOWER "${digits}" digits)
    string(REGEX REPLACE "^0+" "" digits "${digits}")
    string(LENGTH "${digits}" length)
    if(length GREATER 4)
        message(FATAL_ERROR "USB ID '${value}' does not fit 16 bits")
    endif()
    while(length LESS 4)
        string(PREPEND digits "0")
        math(EXPR length "${length} + 1")
    endwhile()
    set(${out} "${digits}" PARENT_SCOPE)
endfunction()

# ostrel_write_udev_rule(<output file> <vendor ID> <product ID>)
function(ostrel_write_udev_rule output vid pid)
    ostrel_udev_id("${vid}" OSTREL_UDEV_VID)
    ostrel_udev_id("${pid}" OSTREL_UDEV_PID)
    configure_file(${OSTREL_UDEV_RULE_TEMPLATE} ${output} @ONLY)
endfunction()
