# The public key that update installers are checked against, and the
# signature policy of this build.
#
#   VEL_UPDATE_PUBLIC_KEY        the key text: Base64 (no padding) of the DER
#                                form of a PKCS#1 RSAPublicKey
#   VEL_UPDATE_PUBLIC_KEY_FILE   or a file that holds that text
#   VEL_RELEASE                  a release build must name the vendor's key
#   VEL_REQUIRE_SHA256_SIGNATURE an update without a SHA-256 signature is an
#                                invalid download
#
# Without a key, a throwaway key pair is made once per build tree under
# <build>/update_signing/ (private.pem, public_key.txt), so a developer can
# sign test installers with it. It never leaves the build tree.
#   VEL_UPDATE_THROWAWAY_KEY_DIR another folder for it, so that build trees
#                                of one checkout (x64 and x86) share one
#                                throwaway key, as a test package needs; a
#                                copy still goes to <build>/update_signing

set(VEL_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Update signing public key: unpadded Base64 of the DER RSAPublicKey")
set(VEL_UPDATE_PUBLIC_KEY_FILE "" CACHE FILEPATH "File holding the update signing public key text")
option(VEL_RELEASE "Release build: the update signing key must be given" OFF)
option(VEL_REQUIRE_SHA256_SIGNATURE "Updates without a SHA-256 signature are invalid downloads" OFF)

set(VEL_UPDATE_THROWAWAY_KEY_DIR ${CMAKE_BINARY_DIR}/update_signing CACHE PATH
    "Folder of the throwaway update signing key pair of a build without a key")
set(VEL_UPDATE_KEY_DIR ${VEL_UPDATE_THROWAWAY_KEY_DIR})
set(VEL_UPDATE_THROWAWAY_KEY "")

function(_vel_make_throwaway_key dir)
    find_program(VEL_OPENSSL_EXECUTABLE openssl REQUIRED)
    find_program(VEL_BASE64_EXECUTABLE base64 REQUIRED)
    file(MAKE_DIRECTORY ${dir})
    if(NOT EXISTS ${dir}/private.pem)
        # Made under a temporary name, so an interrupted run leaves no half key.
        execute_process(COMMAND ${VEL_OPENSSL_EXECUTABLE} genrsa -out ${dir}/private.pem.new 2048
                        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "openssl could not make the throwaway update signing key")
        endif()
        file(CHMOD ${dir}/private.pem.new PERMISSIONS OWNER_READ OWNER_WRITE)
        file(RENAME ${dir}/private.pem.new ${dir}/private.pem)
    endif()
    execute_process(COMMAND ${VEL_OPENSSL_EXECUTABLE} rsa -in ${dir}/private.pem -RSAPublicKey_out
                            -outform DER -out ${dir}/public.der
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "openssl could not read ${dir}/private.pem")
    endif()
    execute_process(COMMAND ${VEL_BASE64_EXECUTABLE} -w0 ${dir}/public.der
                    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "base64 failed on ${dir}/public.der")
    endif()
    string(REGEX REPLACE "[=\r\n]" "" text "${text}")
    file(WRITE ${dir}/public_key.txt "${text}\n")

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

if(NOT VEL_UPDATE_PUBLIC_KEY STREQUAL "")
    set(_vel_key_text "${VEL_UPDATE_PUBLIC_KEY}")
    set(_vel_key_source "VEL_UPDATE_PUBLIC_KEY")
elseif(NOT VEL_UPDATE_PUBLIC_KEY_FILE STREQUAL "")
    file(READ ${VEL_UPDATE_PUBLIC_KEY_FILE} _vel_key_text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEL_UPDATE_PUBLIC_KEY_FILE})
    set(_vel_key_source "${VEL_UPDATE_PUBLIC_KEY_FILE}")
elseif(VEL_RELEASE)
    message(FATAL_ERROR "A release build names the update signing key: "
                        "set VEL_UPDATE_PUBLIC_KEY or VEL_UPDATE_PUBLIC_KEY_FILE")
else()
    _vel_make_throwaway_key(${VEL_UPDATE_KEY_DIR})
    file(READ ${VEL_UPDATE_KEY_DIR}/public_key.txt _vel_key_text)
    if(NOT VEL_UPDATE_KEY_DIR STREQUAL "${CMAKE_BINARY_DIR}/update_signing")
        # A shared key also sits where the scripts look for a tree's own
        # (<build>/update_signing); a key an earlier configure made there is
        # no longer the one this tree's library carries, and is replaced.
        foreach(_vel_key_file private.pem public_key.txt)
            configure_file(${VEL_UPDATE_KEY_DIR}/${_vel_key_file}
                           ${CMAKE_BINARY_DIR}/update_signing/${_vel_key_file} COPYONLY)
        endforeach()
        file(CHMOD ${CMAKE_BINARY_DIR}/update_signing/private.pem PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
    set(_vel_key_source "throwaway key pair of this build tree")
    set(VEL_UPDATE_THROWAWAY_KEY ${VEL_UPDATE_KEY_DIR}/private.pem)
    message(STATUS "Update signing: throwaway key pair for development")
    message(STATUS "  private key: ${VEL_UPDATE_KEY_DIR}/private.pem")
    message(STATUS "  public key:  ${VEL_UPDATE_KEY_DIR}/public_key.txt")
endif()

string(STRIP "${_vel_key_text}" _vel_key_text)
# Padding or a line break would be read as key bits: refuse them here rather
# than ship a library that rejects every installer.
if(NOT _vel_key_text MATCHES "^[A-Za-z0-9+/]+$")
    message(FATAL_ERROR "The update signing key (${_vel_key_source}) must be Base64 without padding, "
                        "line breaks or blanks")
endif()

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

if(VEL_REQUIRE_SHA256_SIGNATURE)
    set(_vel_require_sha256 true)
else()
    set(_vel_require_sha256 false)
endif()

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/update/signing_key.h CONTENT
"// Generated when the build is configured: the update signing key and policy.
#pragma once

// Key that update installers are checked against (${_vel_key_source}).
constexpr char kBuiltInUpdatePublicKey[] = \"${_vel_key_text}\";

// Whether an update must carry a SHA-256 signature as well.
constexpr bool kRequireSha256Signature = ${_vel_require_sha256};
${_vel_sample_text}")

add_library(vel_update_signing_key INTERFACE)
target_include_directories(vel_update_signing_key INTERFACE ${CMAKE_BINARY_DIR}/generated)
