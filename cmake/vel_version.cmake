# The library's version, read from the one place that holds it: the
# FILEVERSION line of the version record, res/vel_rira.rc.
#
#   VEL_VERSION_FIELDS  the four numbers as the record has them ("1,50,0,0")
#   VEL_VERSION         the version as people read it: major.minor, and the
#                       third and fourth numbers only when they are not 0
#                       ("1.50", "1.50.2", "1.50.0.7")
#
# Included by CMakeLists.txt before project(); run as a script
# (cmake -P cmake/vel_version.cmake) it prints VEL_VERSION, for the
# packaging script.

function(vel_read_version rc_file)
    file(STRINGS ${rc_file} lines REGEX "^[ \t]*FILEVERSION[ \t]")
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${rc_file}: expected one FILEVERSION line, found ${count}")
    endif()
    if(NOT lines MATCHES "FILEVERSION[ \t]+([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*$")
        message(FATAL_ERROR "${rc_file}: FILEVERSION is not four numbers: ${lines}")
    endif()
    set(major ${CMAKE_MATCH_1})
    set(minor ${CMAKE_MATCH_2})
    set(patch ${CMAKE_MATCH_3})
    set(build ${CMAKE_MATCH_4})
    foreach(n ${major} ${minor} ${patch} ${build})
        # A version field of the record is a 16-bit number.
        if(n GREATER 65535)
            message(FATAL_ERROR "${rc_file}: FILEVERSION field ${n} is above 65535")
        endif()
    endforeach()
    set(text "${major}.${minor}")
    if(NOT build EQUAL 0)
        string(APPEND text ".${patch}.${build}")
    elseif(NOT patch EQUAL 0)
        string(APPEND text ".${patch}")
    endif()
    set(VEL_VERSION_FIELDS "${major},${minor},${patch},${build}" PARENT_SCOPE)
    set(VEL_VERSION "${text}" PARENT_SCOPE)
endfunction()

vel_read_version(${CMAKE_CURRENT_LIST_DIR}/../res/vel_rira.rc)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${VEL_VERSION}")
endif()
