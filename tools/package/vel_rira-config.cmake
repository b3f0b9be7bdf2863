# CMake package configuration of vel_rira @VEL_VERSION@.
#
#   find_package(vel_rira REQUIRED)
#   target_link_libraries(app PRIVATE vel_rira::vel_rira)
#
# vel_rira::vel_rira is the DLL of the consumer's architecture (x64 or x86,
# from CMAKE_SIZEOF_VOID_P) with the import library its linker reads: the
# .lib for MSVC-style linkers, the .a for MinGW. Besides the target:
#
#   vel_rira_RUNTIME_DIR    folder of vel_rira.dll and vel_updateMediator.exe
#   vel_rira_RUNTIME_FILES  the files an application ships beside its program:
#                           vel_rira.dll and vel_updateMediator.exe
#   vel_rira_LANG_DIR       the language packs; they go into a folder "lang"
#                           beside vel_rira.dll
#   vel_rira_LANG_FILES     those packs
#   vel_rira_TOOLS_DIR      vel_langpack.exe and htmlpreview.exe (Windows)

get_filename_component(_vel_rira_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_vel_rira_arch x64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_vel_rira_arch x86)
else()
    set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
    set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE
        "vel_rira needs a C or C++ language enabled before find_package (CMAKE_SIZEOF_VOID_P is not set)")
    return()
endif()

set(vel_rira_RUNTIME_DIR "${_vel_rira_prefix}/${_vel_rira_arch}/bin")
set(vel_rira_TOOLS_DIR "${vel_rira_RUNTIME_DIR}")
set(vel_rira_RUNTIME_FILES "${vel_rira_RUNTIME_DIR}/vel_rira.dll"
                           "${vel_rira_RUNTIME_DIR}/vel_updateMediator.exe")
set(vel_rira_LANG_DIR "${_vel_rira_prefix}/lang")
file(GLOB vel_rira_LANG_FILES "${vel_rira_LANG_DIR}/*.velLang")

if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(_vel_rira_implib "${_vel_rira_prefix}/${_vel_rira_arch}/lib/vel_rira.lib")
else()
    set(_vel_rira_implib "${_vel_rira_prefix}/${_vel_rira_arch}/lib/libvel_rira.dll.a")
endif()

foreach(_vel_rira_file "${vel_rira_RUNTIME_DIR}/vel_rira.dll" "${_vel_rira_implib}"
                       "${_vel_rira_prefix}/include/vel_rira.h")
    if(NOT EXISTS "${_vel_rira_file}")
        set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
        set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "vel_rira: ${_vel_rira_file} is missing")
        return()
    endif()
endforeach()

if(NOT TARGET vel_rira::vel_rira)
    add_library(vel_rira::vel_rira SHARED IMPORTED)
    set_target_properties(vel_rira::vel_rira PROPERTIES
        IMPORTED_LOCATION "${vel_rira_RUNTIME_DIR}/vel_rira.dll"
        IMPORTED_IMPLIB "${_vel_rira_implib}"
        INTERFACE_INCLUDE_DIRECTORIES "${_vel_rira_prefix}/include")
endif()

unset(_vel_rira_file)
unset(_vel_rira_implib)
unset(_vel_rira_arch)
unset(_vel_rira_prefix)
