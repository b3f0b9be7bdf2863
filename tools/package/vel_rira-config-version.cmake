# Version of the vel_rira package: @VEL_VERSION@. A request is met by this
# version or a later one of the same major version. The package holds both
# Windows architectures, so any pointer size is suitable; other systems are
# not.

set(PACKAGE_VERSION "@VEL_VERSION@")

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(PACKAGE_VERSION "${PACKAGE_VERSION} (Windows only)")
    set(PACKAGE_VERSION_UNSUITABLE TRUE)
    return()
endif()

if(PACKAGE_FIND_VERSION)
    if(PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)
        set(PACKAGE_VERSION_COMPATIBLE FALSE)
    else()
        string(REGEX MATCH "^[0-9]+" _vel_rira_major "${PACKAGE_VERSION}")
        if(PACKAGE_FIND_VERSION_MAJOR STREQUAL _vel_rira_major)
            set(PACKAGE_VERSION_COMPATIBLE TRUE)
        else()
            set(PACKAGE_VERSION_COMPATIBLE FALSE)
        endif()
        if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
            set(PACKAGE_VERSION_EXACT TRUE)
        endif()
        unset(_vel_rira_major)
    endif()
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
