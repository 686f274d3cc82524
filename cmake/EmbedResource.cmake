# ostrel_embed_resources(<target> <type> <number> <file> [<type> <number> <file> ...])
# Makes a static library whose generated source defines the table of built-in resources that
# platform/Resources.cpp looks up: each file becomes a byte array, byte for byte.
function(ostrel_embed_resources target)
    set(args ${ARGN})
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    set(inputs "")
    set(spec "")
    list(LENGTH args count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 3)
        math(EXPR j "${i} + 1")
        math(EXPR k "${i} + 2")
        list(GET args ${i} type)
        list(GET args ${j} number)
        list(GET args ${k} file)
        list(APPEND inputs ${file})
        string(APPEND spec "${type}|${number}|${file};")
    endforeach()
    add_custom_command(
        OUTPUT ${generated}
        COMMAND ${CMAKE_COMMAND} "-DSPEC=${spec}" -DOUTPUT=${generated}
                -P ${CMAKE_SOURCE_DIR}/cmake/GenerateResources.cmake
        DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/GenerateResources.cmake
        COMMENT "Embedding resources into ${target}"
        VERBATIM)
    add_library(${target} STATIC ${generated})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
