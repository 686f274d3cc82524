# Every C++ source file of the project's folders (*.h and *.cpp, not the build trees) is laid out
# as .clang-format says, by clang-format 14: the version whose output the tree is kept in. A
# file it would change fails the check, named with clang-format's own lines about it.
#
# Run as: cmake -DSOURCE_DIR=<tree> -DCLANG_FORMAT=<clang-format-14> -P CheckFormat.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "clang-format 14 was not found when the build was configured: install "
                        "the Debian package clang-format-14 and configure again")
endif()

set(files "")
file(GLOB children RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(child ${children})
    if(IS_DIRECTORY ${SOURCE_DIR}/${child} AND NOT child MATCHES "^(build|\\.)")
        file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${child}/*.h
             ${SOURCE_DIR}/${child}/*.cpp)
        list(APPEND files ${found})
    endif()
endforeach()
list(SORT files)

execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE result
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    string(REGEX MATCHALL "[^\n]*: error: [^\n]*" lines "${errors}")
    set(names "")
    foreach(line ${lines})
        string(REGEX REPLACE ":[0-9]+:[0-9]+: error:.*" "" name "${line}")
        list(APPEND names ${name})
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(JOIN names "\n  " text)
    message(FATAL_ERROR "Not formatted as .clang-format says:\n  ${text}\n"
                        "Format them with: ${CLANG_FORMAT} -i <file>...\n${errors}")
endif()
