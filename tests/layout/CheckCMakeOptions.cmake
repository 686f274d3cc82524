# Every build option and cache setting of the project (option(...), set(... CACHE ...)) is
# declared in one place only: a second declaration, even in another branch of an if(), leaves
# the reader to work out which default applies, and the first one run wins silently. Settings
# forced onto other projects' caches (FORCE) are not declarations and are left out.
#
# Run as: cmake -DSOURCE_DIR=<tree> -P CheckCMakeOptions.cmake

cmake_minimum_required(VERSION 3.25)

# The project's own CMake files: the top one and those of its folders, not of build trees.
set(files ${SOURCE_DIR}/CMakeLists.txt)
file(GLOB children RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(child ${children})
    if(IS_DIRECTORY ${SOURCE_DIR}/${child} AND NOT child MATCHES "^(build|\\.)")
        file(GLOB_RECURSE found ${SOURCE_DIR}/${child}/CMakeLists.txt
             ${SOURCE_DIR}/${child}/*.cmake)
        list(APPEND files ${found})
    endif()
endforeach()

set(declared "")
set(problems "")
foreach(file ${files})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    file(STRINGS ${file} lines)
    list(FILTER lines EXCLUDE REGEX "^[ \t]*#")
    list(JOIN lines "\n" text)
    string(REGEX MATCHALL "(^|[ \t\n])option\\([ \t]*[A-Za-z0-9_]+" options "${text}")
    string(REGEX MATCHALL "(^|[ \t\n])set\\([ \t]*[A-Za-z0-9_]+[^)]*[ \t\n]CACHE[^)]*\\)"
           caches "${text}")
    foreach(match ${options} ${caches})
        if(match MATCHES "FORCE[ \t\n]*\\)$")
            continue()
        endif()
        string(REGEX REPLACE "^[ \t\n]*(option|set)\\([ \t]*([A-Za-z0-9_]+).*" "\\2" variable
               "${match}")
        if(DEFINED where_${variable})
            list(APPEND problems "${variable}: ${where_${variable}} and ${name}")
            set(where_${variable} "${where_${variable}}, ${name}")
        else()
            set(where_${variable} ${name})
            list(APPEND declared ${variable})
        endif()
    endforeach()
endforeach()

if(NOT declared)
    message(FATAL_ERROR "No option found in ${SOURCE_DIR}: the check looked in the wrong place")
endif()
if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "Declared more than once:\n${text}")
endif()
