# The public keys the library trusts and its signature policy.
#
#   VEL_UPDATE_PUBLIC_KEY        installer keys: up to four key texts (a CMake
#                                list), each Base64 (no padding) of the DER
#                                form of a PKCS#1 RSAPublicKey
#   VEL_UPDATE_PUBLIC_KEY_FILE   or a file that holds them, one per line
#   VEL_ANSWER_PUBLIC_KEY        answer keys of the link-target service, in
#   VEL_ANSWER_PUBLIC_KEY_FILE   the same two forms
#   VEL_RELEASE                  a release build must name the vendor's keys
#   VEL_REQUIRE_SHA256_SIGNATURE an update without a SHA-256 signature is an
#                                invalid download
#   VEL_REQUIRE_SIGNED_ANSWERS   an answer that is not signed by a trusted
#                                answer key, or is stale, is refused
#
# A signature by any one trusted key is accepted, so keys can be rotated:
# ship a release that trusts the old and the new key, then move the service
# (or the installers' signing) to the new key.
#
# Without keys, throwaway key pairs are made once per build tree under
# <build>/update_signing/: private.pem and public_key.txt for installers,
# answer_private.pem and answer2_private.pem (both trusted, so that a test
# can sign with the second) with their public_key texts for answers. They
# never leave the build tree.
#   VEL_UPDATE_THROWAWAY_KEY_DIR another folder for them, so that build trees
#                                of one checkout (x64 and x86) share one set,
#                                as a test package needs; a copy still goes
#                                to <build>/update_signing

set(VEL_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Update signing public keys (up to four): unpadded Base64 of the DER RSAPublicKey")
set(VEL_UPDATE_PUBLIC_KEY_FILE "" CACHE FILEPATH "File holding the update signing public keys, one per line")
set(VEL_ANSWER_PUBLIC_KEY "" CACHE STRING "Answer signing public keys of the link-target service (up to four)")
set(VEL_ANSWER_PUBLIC_KEY_FILE "" CACHE FILEPATH "File holding the answer signing public keys, one per line")
option(VEL_RELEASE "Release build: the update signing key must be given" OFF)
option(VEL_REQUIRE_SHA256_SIGNATURE "Updates without a SHA-256 signature are invalid downloads" OFF)
option(VEL_REQUIRE_SIGNED_ANSWERS "Answers must be signed by a trusted answer key and not stale" OFF)

set(VEL_UPDATE_THROWAWAY_KEY_DIR ${CMAKE_BINARY_DIR}/update_signing CACHE PATH
    "Folder of the throwaway signing key pairs of a build without keys")
set(VEL_UPDATE_KEY_DIR ${VEL_UPDATE_THROWAWAY_KEY_DIR})
set(VEL_UPDATE_THROWAWAY_KEY "")
set(VEL_ANSWER_THROWAWAY_KEY "")
set(VEL_ANSWER2_THROWAWAY_KEY "")

# One key pair in dir: <name>private.pem and <name>public_key.txt.
function(_vel_make_key_pair dir name)
    find_program(VEL_OPENSSL_EXECUTABLE openssl REQUIRED)
    find_program(VEL_BASE64_EXECUTABLE base64 REQUIRED)
    file(MAKE_DIRECTORY ${dir})
    if(NOT EXISTS ${dir}/${name}private.pem)
        # Made under a temporary name, so an interrupted run leaves no half key.
        execute_process(COMMAND ${VEL_OPENSSL_EXECUTABLE} genrsa -out ${dir}/${name}private.pem.new 2048
                        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "openssl could not make a throwaway signing key")
        endif()
        file(CHMOD ${dir}/${name}private.pem.new PERMISSIONS OWNER_READ OWNER_WRITE)
        file(RENAME ${dir}/${name}private.pem.new ${dir}/${name}private.pem)
    endif()
    execute_process(COMMAND ${VEL_OPENSSL_EXECUTABLE} rsa -in ${dir}/${name}private.pem -RSAPublicKey_out
                            -outform DER -out ${dir}/${name}public.der
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "openssl could not read ${dir}/${name}private.pem")
    endif()
    execute_process(COMMAND ${VEL_BASE64_EXECUTABLE} -w0 ${dir}/${name}public.der
                    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "base64 failed on ${dir}/${name}public.der")
    endif()
    string(REGEX REPLACE "[=\r\n]" "" text "${text}")
    file(WRITE ${dir}/${name}public_key.txt "${text}\n")
endfunction()

function(_vel_make_throwaway_key dir)
    _vel_make_key_pair(${dir} "")
    # A sample installer signed with the private key, so the tests can check
    # the built-in key without a private key of their own.
    string(REPEAT "${VEL_SAMPLE_INSTALLER_LINE}\n" ${VEL_SAMPLE_INSTALLER_LINES} sample)
    file(WRITE ${dir}/sample_installer.bin "${sample}")
    foreach(digest sha1 sha256)
        execute_process(COMMAND ${VEL_OPENSSL_EXECUTABLE} dgst -${digest} -sign ${dir}/private.pem
                                -out ${dir}/sample_installer.${digest}.sig ${dir}/sample_installer.bin
                        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
        if(rc EQUAL 0)
            execute_process(COMMAND ${VEL_BASE64_EXECUTABLE} -w0 ${dir}/sample_installer.${digest}.sig
                            OUTPUT_VARIABLE signature RESULT_VARIABLE rc)
        endif()
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "openssl could not sign the sample installer")
        endif()
        string(REGEX REPLACE "[=\r\n]" "" signature "${signature}")
        set(VEL_SAMPLE_SIGNATURE_${digest} "${signature}" PARENT_SCOPE)
    endforeach()
endfunction()

set(VEL_SAMPLE_INSTALLER_LINE "vel_rira update signing sample installer.")
set(VEL_SAMPLE_INSTALLER_LINES 1000)

# Reads the keys of a setting (a list) or its file (one per line) into
# out_var; what names them goes to source_var.
function(_vel_read_keys text_setting file_setting out_var source_var)
    set(keys "")
    set(source "")
    if(NOT "${${text_setting}}" STREQUAL "")
        set(keys "${${text_setting}}")
        set(source "${text_setting}")
    elseif(NOT "${${file_setting}}" STREQUAL "")
        file(STRINGS ${${file_setting}} keys)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${${file_setting}})
        set(source "${${file_setting}}")
    endif()
    set(clean "")
    foreach(key IN LISTS keys)
        string(STRIP "${key}" key)
        if(key STREQUAL "")
            continue()
        endif()
        # Padding or a line break would be read as key bits: refuse them here
        # rather than ship a library that rejects everything.
        if(NOT key MATCHES "^[A-Za-z0-9+/]+$")
            message(FATAL_ERROR "A key of ${source} must be Base64 without padding, line breaks or blanks")
        endif()
        list(APPEND clean "${key}")
    endforeach()
    list(LENGTH clean count)
    if(count GREATER 4)
        message(FATAL_ERROR "${source} names ${count} keys; a build trusts four at the most")
    endif()
    set(${out_var} "${clean}" PARENT_SCOPE)
    set(${source_var} "${source}" PARENT_SCOPE)
endfunction()

# The shared key folder's files also sit where the scripts look for a
# tree's own (<build>/update_signing); a key an earlier configure made there
# is no longer the one this tree's library carries, and is replaced.
function(_vel_copy_keys_into_tree)
    if(VEL_UPDATE_KEY_DIR STREQUAL "${CMAKE_BINARY_DIR}/update_signing")
        return()
    endif()
    foreach(file ${ARGN})
        if(EXISTS ${VEL_UPDATE_KEY_DIR}/${file})
            configure_file(${VEL_UPDATE_KEY_DIR}/${file} ${CMAKE_BINARY_DIR}/update_signing/${file} COPYONLY)
            if(file MATCHES "private.pem$")
                file(CHMOD ${CMAKE_BINARY_DIR}/update_signing/${file} PERMISSIONS OWNER_READ OWNER_WRITE)
            endif()
        endif()
    endforeach()
endfunction()

_vel_read_keys(VEL_UPDATE_PUBLIC_KEY VEL_UPDATE_PUBLIC_KEY_FILE _vel_installer_keys _vel_key_source)
if(NOT _vel_installer_keys)
    if(VEL_RELEASE)
        message(FATAL_ERROR "A release build names the update signing key: "
                            "set VEL_UPDATE_PUBLIC_KEY or VEL_UPDATE_PUBLIC_KEY_FILE")
    endif()
    _vel_make_throwaway_key(${VEL_UPDATE_KEY_DIR})
    file(READ ${VEL_UPDATE_KEY_DIR}/public_key.txt _vel_installer_keys)
    string(STRIP "${_vel_installer_keys}" _vel_installer_keys)
    _vel_copy_keys_into_tree(private.pem public_key.txt)
    set(_vel_key_source "throwaway key pair of this build tree")
    set(VEL_UPDATE_THROWAWAY_KEY ${VEL_UPDATE_KEY_DIR}/private.pem)
    message(STATUS "Update signing: throwaway key pair for development")
    message(STATUS "  private key: ${VEL_UPDATE_KEY_DIR}/private.pem")
    message(STATUS "  public key:  ${VEL_UPDATE_KEY_DIR}/public_key.txt")
endif()

_vel_read_keys(VEL_ANSWER_PUBLIC_KEY VEL_ANSWER_PUBLIC_KEY_FILE _vel_answer_keys _vel_answer_source)
if(NOT _vel_answer_keys)
    if(VEL_RELEASE AND VEL_REQUIRE_SIGNED_ANSWERS)
        message(FATAL_ERROR "A release build that requires signed answers names the answer key: "
                            "set VEL_ANSWER_PUBLIC_KEY or VEL_ANSWER_PUBLIC_KEY_FILE")
    endif()
    if(NOT VEL_RELEASE)
        _vel_make_key_pair(${VEL_UPDATE_KEY_DIR} answer_)
        _vel_make_key_pair(${VEL_UPDATE_KEY_DIR} answer2_)
        file(READ ${VEL_UPDATE_KEY_DIR}/answer_public_key.txt _vel_answer_key_1)
        file(READ ${VEL_UPDATE_KEY_DIR}/answer2_public_key.txt _vel_answer_key_2)
        string(STRIP "${_vel_answer_key_1}" _vel_answer_key_1)
        string(STRIP "${_vel_answer_key_2}" _vel_answer_key_2)
        set(_vel_answer_keys "${_vel_answer_key_1};${_vel_answer_key_2}")
        _vel_copy_keys_into_tree(answer_private.pem answer_public_key.txt answer2_private.pem answer2_public_key.txt)
        set(_vel_answer_source "throwaway answer key pairs of this build tree")
        set(VEL_ANSWER_THROWAWAY_KEY ${VEL_UPDATE_KEY_DIR}/answer_private.pem)
        set(VEL_ANSWER2_THROWAWAY_KEY ${VEL_UPDATE_KEY_DIR}/answer2_private.pem)
        message(STATUS "Answer signing: throwaway key pairs ${VEL_ANSWER_THROWAWAY_KEY}, ${VEL_ANSWER2_THROWAWAY_KEY}")
    endif()
endif()

# C++ initialisers of a key list; never empty, so the array is valid C++.
function(_vel_key_array keys out_var)
    set(text "")
    foreach(key IN LISTS keys)
        string(APPEND text "\n    \"${key}\",")
    endforeach()
    string(APPEND text "\n    nullptr,")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()
_vel_key_array("${_vel_installer_keys}" _vel_installer_array)
_vel_key_array("${_vel_answer_keys}" _vel_answer_array)
list(LENGTH _vel_installer_keys _vel_installer_count)
list(LENGTH _vel_answer_keys _vel_answer_count)
list(GET _vel_installer_keys 0 _vel_first_installer_key)

set(_vel_sample_text "")
if(VEL_UPDATE_THROWAWAY_KEY)
    set(_vel_sample_text "
// A sample installer (the line repeated, each with a line feed) signed with
// the throwaway private key of this build tree.
#define VEL_UPDATE_SIGNING_SAMPLE 1
constexpr char kSampleInstallerLine[] = \"${VEL_SAMPLE_INSTALLER_LINE}\";
constexpr int kSampleInstallerLines = ${VEL_SAMPLE_INSTALLER_LINES};
constexpr char kSampleSignatureSha1[] = \"${VEL_SAMPLE_SIGNATURE_sha1}\";
constexpr char kSampleSignatureSha256[] = \"${VEL_SAMPLE_SIGNATURE_sha256}\";
")
endif()

foreach(_vel_flag VEL_REQUIRE_SHA256_SIGNATURE VEL_REQUIRE_SIGNED_ANSWERS)
    if(${_vel_flag})
        set(${_vel_flag}_TEXT true)
    else()
        set(${_vel_flag}_TEXT false)
    endif()
endforeach()

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/trust/trust_keys.h CONTENT
"// Generated when the build is configured: the trusted keys and the policy.
#pragma once

#include <cstddef>

// Keys that update installers are checked against (${_vel_key_source}).
constexpr const char* kTrustedInstallerKeys[] = {${_vel_installer_array}
};
constexpr std::size_t kTrustedInstallerKeyCount = ${_vel_installer_count};
constexpr char kBuiltInUpdatePublicKey[] = \"${_vel_first_installer_key}\";

// Keys that the service's answers are checked against (${_vel_answer_source}).
constexpr const char* kTrustedAnswerKeys[] = {${_vel_answer_array}
};
constexpr std::size_t kTrustedAnswerKeyCount = ${_vel_answer_count};

// Whether an update must carry a SHA-256 signature as well.
constexpr bool kRequireSha256Signature = ${VEL_REQUIRE_SHA256_SIGNATURE_TEXT};
// Whether an answer must be signed by a trusted answer key and fresh.
constexpr bool kRequireSignedAnswers = ${VEL_REQUIRE_SIGNED_ANSWERS_TEXT};
${_vel_sample_text}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/update/signing_key.h CONTENT
"// Generated: the update side's name for the trusted keys.
#pragma once
#include \"trust/trust_keys.h\"
")

add_library(vel_update_signing_key INTERFACE)
target_include_directories(vel_update_signing_key INTERFACE ${CMAKE_BINARY_DIR}/generated)
