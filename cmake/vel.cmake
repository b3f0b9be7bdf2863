# Build helpers shared by every subsystem folder.
#
#   vel_core_library(name src...)      platform-free static library (both builds)
#   vel_win_sources(name src...)       Win32 code of vel_rira.dll (Windows build only)
#   vel_native_test(name src... [LIBS l...])   GoogleTest program, native build
#   vel_win_test(name src... [LIBS l...])      GoogleTest program run under Wine
#   vel_fuzzer(name src [LIBS l...] [CORPUS dir])  fuzz target (native build)
#
# Every target sees src/ and include/ on its include path, so headers are
# named by subsystem: #include "net/http_message.h".

set(VEL_SRC_DIR ${CMAKE_SOURCE_DIR}/src)
set(VEL_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/include)

option(VEL_SANITIZE "Native build: AddressSanitizer and UndefinedBehaviorSanitizer" ON)
set(VEL_FUZZ_RUNS 20000 CACHE STRING "Runs of each fuzz target in the test suite")

set(VEL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-cast-function-type)

if(VEL_WINDOWS)
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                            _WIN32_WINNT=0x0601 WINVER=0x0601 _WIN32_IE=0x0600)
    # The runtime is linked in statically: the DLL and the test programs
    # import only Windows system DLLs.
    set(VEL_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
    set(VEL_SYSTEM_LIBS ws2_32 wininet comctl32 comdlg32 ole32 shell32 gdi32 user32
                        advapi32 winmm crypt32 bcrypt secur32 winhttp)
    # Each function and object in a section of its own, so that the linker
    # leaves out of the DLL what nothing calls.
    add_compile_options(-ffunction-sections -fdata-sections)
    set(VEL_GC_SECTIONS -Wl,--gc-sections)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
        # Plain export names from the module-definition file for stdcall symbols.
        set(VEL_STDCALL_FIXUP -Wl,--enable-stdcall-fixup)
    endif()

    # GoogleTest, built from Debian's source copy for the target.
    if(NOT TARGET gtest)
        set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endif()

else()
    find_package(GTest REQUIRED)
    # The publisher's tools sign with the system's libcrypto; the library
    # itself uses the platform's cryptography on Windows.
    find_package(OpenSSL REQUIRED COMPONENTS Crypto)

    if(VEL_SANITIZE)
        add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
        add_link_options(-fsanitize=address,undefined)
    endif()
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(VEL_HAVE_LIBFUZZER ON)
    else()
        set(VEL_HAVE_LIBFUZZER OFF)
    endif()
endif()

# TinyXML from the patched source that tools/setup.sh leaves in the
# dependency cache, compiled into every build, so the sanitizers and the
# fuzzers see into it and each build uses the same code. It is built without
# its standard-library streams: they would bring the whole locale machinery
# of the C++ runtime into vel_rira.dll for nothing the library uses.
set(VEL_TINYXML_SOURCE_DIR /opt/vel_rira-deps/src/tinyxml CACHE PATH
    "Patched TinyXML source (tools/setup.sh)")
if(NOT EXISTS ${VEL_TINYXML_SOURCE_DIR}/tinyxmlparser.cpp)
    message(FATAL_ERROR "No patched TinyXML source in ${VEL_TINYXML_SOURCE_DIR}: "
                        "run tools/setup.sh as root")
endif()
add_library(vel_tinyxml STATIC
    ${VEL_TINYXML_SOURCE_DIR}/tinyxml.cpp ${VEL_TINYXML_SOURCE_DIR}/tinystr.cpp
    ${VEL_TINYXML_SOURCE_DIR}/tinyxmlerror.cpp ${VEL_TINYXML_SOURCE_DIR}/tinyxmlparser.cpp)
# Third-party code: its own warnings are not ours to mend.
target_include_directories(vel_tinyxml SYSTEM PUBLIC ${VEL_TINYXML_SOURCE_DIR})
target_compile_options(vel_tinyxml PRIVATE -w)
if(VEL_HAVE_LIBFUZZER AND VEL_SANITIZE)
    # Coverage for the fuzzers, whose inputs go through the parser (the
    # sanitizer runtime serves the hooks in the other programs).
    target_compile_options(vel_tinyxml PRIVATE -fsanitize=fuzzer-no-link)
endif()

function(_vel_common target)
    target_include_directories(${target} PUBLIC ${VEL_SRC_DIR} ${VEL_INCLUDE_DIR})
    target_compile_options(${target} PRIVATE ${VEL_WARNINGS})
endfunction()

function(vel_core_library name)
    add_library(${name} STATIC ${ARGN})
    _vel_common(${name})
    if(VEL_HAVE_LIBFUZZER AND VEL_SANITIZE)
        # The parsers live here, not in the fuzz targets' own files: without
        # coverage of them the fuzzers would search blind.
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
endfunction()

# Win32 sources of the library: collected into vel_rira.dll and into the
# static twin vel_rira_static that the Windows tests link against.
function(vel_win_sources name)
    if(NOT VEL_WINDOWS)
        return()
    endif()
    add_library(${name} OBJECT ${ARGN})
    _vel_common(${name})
    target_link_libraries(${name} PUBLIC vel_tinyxml)
    set_property(GLOBAL APPEND PROPERTY VEL_DLL_PARTS ${name})
endfunction()

function(vel_native_test name)
    if(VEL_WINDOWS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
    add_executable(${name} ${T_UNPARSED_ARGUMENTS})
    _vel_common(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS native)
endfunction()

# WRAPPED: the program is only built; a test of its own runs it through the
# wrapper that starts the servers it needs.
function(vel_win_test name)
    if(NOT VEL_WINDOWS)
        return()
    endif()
    cmake_parse_arguments(T "WRAPPED" "" "LIBS" ${ARGN})
    add_executable(${name} ${T_UNPARSED_ARGUMENTS})
    _vel_common(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} vel_rira_static gtest gmock gtest_main
                          ${VEL_SYSTEM_LIBS})
    target_link_options(${name} PRIVATE ${VEL_STATIC_RUNTIME})
    # Tests that load vel_rira.dll itself find it beside them.
    add_dependencies(${name} vel_rira)
    if(NOT T_WRAPPED)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES LABELS windows)
    endif()
endfunction()

# A Windows program (tool or host) linked like the tests: static runtime.
function(vel_win_executable name)
    if(NOT VEL_WINDOWS)
        return()
    endif()
    add_executable(${name} ${ARGN})
    _vel_common(${name})
    target_link_options(${name} PRIVATE ${VEL_STATIC_RUNTIME})
    target_link_libraries(${name} PRIVATE ${VEL_SYSTEM_LIBS})
endfunction()

# Fuzz target: with clang a libFuzzer program that the test suite runs for
# VEL_FUZZ_RUNS inputs; with other compilers the same source linked with a
# replay main, which feeds the files named on its command line.
#
# Its committed corpus is fuzz/corpus/<name>/ beside the subsystem's
# CMakeLists.txt (CORPUS names another folder), and a libFuzzer dictionary
# fuzz/<name>.dict is used when it exists. MAX_LEN caps the inputs libFuzzer
# makes (by default the largest corpus file's size). libFuzzer writes what it
# finds into the first folder it is given, so the runs start in a work folder
# of the build and only read the corpus. Every target is listed in
# <build>/fuzz_targets.txt (name, program, corpus, options), where
# tools/fuzz.sh finds them.
function(vel_fuzzer name source)
    if(VEL_WINDOWS)
        return()
    endif()
    cmake_parse_arguments(F "" "CORPUS;MAX_LEN" "LIBS" ${ARGN})
    if(NOT F_CORPUS)
        set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    endif()
    set(options)
    if(F_MAX_LEN)
        list(APPEND options -max_len=${F_MAX_LEN})
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.dict)
        list(APPEND options -dict=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.dict)
    endif()
    if(VEL_HAVE_LIBFUZZER)
        add_executable(${name} ${source})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        add_executable(${name} ${source} ${CMAKE_SOURCE_DIR}/tests/fuzz_replay_main.cc)
    endif()
    _vel_common(${name})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    # The replay build always exists too, so a corpus can be replayed anywhere.
    add_executable(${name}_replay ${source} ${CMAKE_SOURCE_DIR}/tests/fuzz_replay_main.cc)
    _vel_common(${name}_replay)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    string(REPLACE ";" " " option_text "${options}")
    set_property(GLOBAL APPEND PROPERTY VEL_FUZZ_TARGETS
                 "${name}|$<TARGET_FILE:${name}>|${F_CORPUS}|${option_text}")
    set(corpus)
    if(IS_DIRECTORY ${F_CORPUS})
        set(corpus ${F_CORPUS})
    endif()
    if(VEL_HAVE_LIBFUZZER)
        set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
        set(args -runs=${VEL_FUZZ_RUNS} -max_total_time=60 -seed=1 -print_final_stats=0
                 -artifact_prefix=${work}/ ${options})
        # A fresh work folder for each run, so that a run does not depend on
        # what earlier runs found.
        add_test(NAME ${name}
                 COMMAND bash -c "rm -rf \"$1\" && mkdir -p \"$1\" && shift && exec \"$@\""
                         _ ${work}/new $<TARGET_FILE:${name}> ${args} ${work}/new ${corpus})
        set_tests_properties(${name} PROPERTIES LABELS "native;fuzz")
    else()
        # Without libFuzzer the corpus is at least replayed.
        if(corpus)
            add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}> ${corpus})
            set_tests_properties(${name} PROPERTIES LABELS "native;fuzz")
        endif()
    endif()
endfunction()

# <build>/fuzz_targets.txt: one line per fuzz target,
# "name|program|corpus|libFuzzer options" (the options separated by spaces).
function(vel_write_fuzz_target_list)
    if(VEL_WINDOWS)
        return()
    endif()
    get_property(targets GLOBAL PROPERTY VEL_FUZZ_TARGETS)
    string(REPLACE ";" "\n" lines "${targets}")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${lines}\n")
endfunction()

# vel_rira.dll and vel_rira_static from every part registered above.
function(vel_assemble_library)
    get_property(parts GLOBAL PROPERTY VEL_DLL_PARTS)
    set(objects)
    foreach(p ${parts})
        list(APPEND objects $<TARGET_OBJECTS:${p}>)
    endforeach()
    get_property(core GLOBAL PROPERTY VEL_CORE_LIBS)

    add_library(vel_rira_static STATIC ${objects})
    target_include_directories(vel_rira_static PUBLIC ${VEL_SRC_DIR} ${VEL_INCLUDE_DIR})
    target_link_libraries(vel_rira_static PUBLIC ${core} vel_tinyxml ${VEL_SYSTEM_LIBS})

    # The module-definition file lists every export; when a developer builds
    # only some subsystems, the exports of the others are left out.
    file(STRINGS ${VEL_SRC_DIR}/frame/vel_rira.def def_lines)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEL_SRC_DIR}/frame/vel_rira.def)
    set(shared_setters SetBaseFolder SetRegistryKey SetUserRegistryKey SetProduct SetProductEdition
                       SetProductVersion SetProductLang SetProductLangLCID SetProxy)
    set(def_text "")
    foreach(line IN LISTS def_lines)
        set(keep ON)
        if(line MATCHES "^[ \t]*vinet_(HTTPDownload|InfoCheck|UpdateManager)([A-Za-z]*)")
            set(family ${CMAKE_MATCH_1})
            set(operation ${CMAKE_MATCH_2})
            if(family STREQUAL "HTTPDownload")
                set(owner net)
            elseif(operation IN_LIST shared_setters)
                set(owner checker_base)
            elseif(family STREQUAL "InfoCheck")
                set(owner news)
            else()
                set(owner update)
            endif()
            if(NOT owner STREQUAL "frame" AND NOT owner IN_LIST VEL_BUILT_SUBSYSTEMS)
                set(keep OFF)
            endif()
        endif()
        if(keep)
            string(APPEND def_text "${line}\n")
        endif()
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/vel_rira.def CONTENT "${def_text}")
    # The same list beside the library, where the export tests read it.
    file(GENERATE OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/vel_rira.def CONTENT "${def_text}")

    # The other forms of the version, for the version record.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/version/vel_version.h CONTENT
"// Generated from the FILEVERSION line of res/vel_rira.rc.
#pragma once
#define VEL_VERSION_FIELDS ${VEL_VERSION_FIELDS}
#define VEL_VERSION_TEXT \"${VEL_VERSION}\"
")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/vel_rira.rc)

    add_library(vel_rira SHARED ${objects} ${CMAKE_BINARY_DIR}/vel_rira.def
                ${CMAKE_SOURCE_DIR}/res/vel_rira.rc)
    set_target_properties(vel_rira PROPERTIES PREFIX "" OUTPUT_NAME vel_rira)
    target_include_directories(vel_rira PRIVATE ${VEL_SRC_DIR} ${VEL_INCLUDE_DIR}
                               ${CMAKE_BINARY_DIR}/generated/version)
    target_link_libraries(vel_rira PRIVATE ${core} vel_tinyxml ${VEL_SYSTEM_LIBS})
    target_link_options(vel_rira PRIVATE ${VEL_STATIC_RUNTIME} ${VEL_STDCALL_FIXUP} ${VEL_GC_SECTIONS})

    add_test(NAME vel_rira_dll_check
             COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check_dll.sh $<TARGET_FILE:vel_rira>
                     ${CMAKE_BINARY_DIR}/vel_rira.def)
    set_tests_properties(vel_rira_dll_check PROPERTIES LABELS windows)
endfunction()

# Core libraries whose code the DLL needs are listed with this.
function(vel_link_core_into_library)
    set_property(GLOBAL APPEND PROPERTY VEL_CORE_LIBS ${ARGN})
endfunction()
