# Sources of the pack format that need nothing but the standard library:
# shared by vel_lang_core and the host build of the pack compiler.
set(VEL_LANG_FORMAT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/language_tag.cc
    ${CMAKE_CURRENT_LIST_DIR}/string_table.cc
    ${CMAKE_CURRENT_LIST_DIR}/pack_format.cc
    ${CMAKE_CURRENT_LIST_DIR}/lang_resource_file.cc
    ${CMAKE_CURRENT_LIST_DIR}/pack_files.cc
)
