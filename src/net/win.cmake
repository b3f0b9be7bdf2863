# Win32 side of the network subsystem: sockets, host finder, HTTP stream and
# the download object with its exports. Included by CMakeLists.txt.

vel_win_sources(vel_net_win
    ${CMAKE_CURRENT_LIST_DIR}/socket_error.cc
    ${CMAKE_CURRENT_LIST_DIR}/event_socket.cc
    ${CMAKE_CURRENT_LIST_DIR}/tls_trust.cc
    ${CMAKE_CURRENT_LIST_DIR}/tls_channel.cc
    ${CMAKE_CURRENT_LIST_DIR}/host_finder.cc
    ${CMAKE_CURRENT_LIST_DIR}/connect_race.cc
    ${CMAKE_CURRENT_LIST_DIR}/proxy_auth.cc
    ${CMAKE_CURRENT_LIST_DIR}/proxy_tunnel.cc
    ${CMAKE_CURRENT_LIST_DIR}/stream_connection.cc
    ${CMAKE_CURRENT_LIST_DIR}/http_stream.cc
    ${CMAKE_CURRENT_LIST_DIR}/resuming_stream.cc
    ${CMAKE_CURRENT_LIST_DIR}/http_download.cc
)
if(NOT VEL_WINDOWS)
    return()
endif()
target_link_libraries(vel_net_win PUBLIC vel_net_core)

set(_net_tests ${CMAKE_CURRENT_LIST_DIR}/win_tests)
add_library(vel_net_test_server STATIC ${_net_tests}/scripted_server.cc ${_net_tests}/download_api.cc)
target_include_directories(vel_net_test_server PUBLIC ${_net_tests} ${VEL_SRC_DIR} ${VEL_INCLUDE_DIR})
target_link_libraries(vel_net_test_server PUBLIC ws2_32)

vel_win_test(net_win_tests
    ${_net_tests}/socket_tests.cc
    ${_net_tests}/host_finder_tests.cc
    ${_net_tests}/http_stream_tests.cc
    ${_net_tests}/body_reader_tests.cc
    LIBS vel_net_test_server)

# IPv6 and dual stack. The tests through a name of both families run
# through the script, which puts the name into the hosts file for their run.
vel_win_test(net_dual_stack_win_tests ${_net_tests}/dual_stack_tests.cc WRAPPED LIBS vel_net_test_server)
add_test(NAME net_dual_stack_tests
         COMMAND bash ${_net_tests}/dual_stack_test.sh $<TARGET_FILE:net_dual_stack_win_tests>)
set_tests_properties(net_dual_stack_tests PROPERTIES LABELS windows RUN_SERIAL TRUE)

# Loads vel_rira.dll and uses only its exports, as a host application does.
vel_win_test(net_download_win_tests ${_net_tests}/http_download_tests.cc LIBS vel_net_test_server)

# Changes the user's proxy settings for a moment: nothing else runs meanwhile.
vel_win_test(net_system_proxy_win_tests ${_net_tests}/system_proxy_stream_tests.cc
             LIBS vel_net_test_server vel_win_test_support)
set_tests_properties(net_system_proxy_win_tests PROPERTIES RUN_SERIAL TRUE)

# Proxy auto-configuration scripts served on loopback; changes the user's
# Internet Settings for a moment: nothing else runs meanwhile.
vel_win_test(net_auto_proxy_win_tests ${_net_tests}/auto_proxy_stream_tests.cc
             LIBS vel_net_test_server vel_win_test_support)
set_tests_properties(net_auto_proxy_win_tests PROPERTIES RUN_SERIAL TRUE)

# Proxy authentication against scripted proxies (and tinyproxy, below).
# Stores credentials in the prefix's credential manager for a moment.
vel_win_test(net_proxy_auth_win_tests ${_net_tests}/proxy_auth_tests.cc
             LIBS vel_net_test_server vel_win_test_support)

# The same downloads and the system proxy through a real proxy (tinyproxy),
# and Basic authentication with one that wants a login.
add_test(NAME net_tinyproxy_tests
         COMMAND bash ${_net_tests}/tinyproxy_test.sh ${CMAKE_BINARY_DIR}/net_tinyproxy
                 $<TARGET_FILE:net_download_win_tests>:*Proxy*
                 $<TARGET_FILE:net_system_proxy_win_tests>
                 $<TARGET_FILE:net_proxy_auth_win_tests>:*Tinyproxy*)
set_tests_properties(net_tinyproxy_tests PROPERTIES LABELS windows RUN_SERIAL TRUE)

# https against loopback TLS servers (Python's ssl) with a throwaway CA made
# in the build tree, tinyproxy for the tunnel, and vel_host's download. It
# puts the test CA into the system's CA bundle for a moment when run as
# root, so nothing else runs meanwhile.
vel_win_test(net_tls_win_tests ${_net_tests}/tls_tests.cc WRAPPED LIBS vel_net_test_server vel_win_test_support)
# (The gtest program alone would only skip: it runs through the script.)
if("tools" IN_LIST VEL_BUILT_SUBSYSTEMS)
    set(_vel_host $<TARGET_FILE:vel_host>)
else()
    set(_vel_host none)
endif()
add_test(NAME net_tls_tests
         COMMAND bash ${_net_tests}/tls_test.sh ${CMAKE_BINARY_DIR}/net_tls ${_vel_host}
                 $<TARGET_FILE:net_tls_win_tests>)
set_tests_properties(net_tls_tests PROPERTIES LABELS windows RUN_SERIAL TRUE)

# Download benchmark (not a test): src/net/bench/run.sh runs it.
vel_win_executable(net_download_bench ${CMAKE_CURRENT_LIST_DIR}/bench/download_bench.cc)
target_include_directories(net_download_bench PRIVATE ${VEL_INCLUDE_DIR})
target_link_libraries(net_download_bench PRIVATE psapi)
add_dependencies(net_download_bench vel_rira)
