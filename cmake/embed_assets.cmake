# Translation files are gzip-compressed at build time and compiled into the
# room that serves them. embed_assets (tools/embed_assets) writes the asset
# table; every *.all.json file of the folder is embedded, so a new locale only
# needs its file, and editing a file rebuilds the table.
add_executable(embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE ZLIB::ZLIB)

# offer_embed_translations(<room target> <folder under resources/i18n>
#                          <asset name prefix> <C++ namespace>)
function(offer_embed_translations target folder prefix namespace)
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/i18n/${folder}/*.all.json)
  list(SORT files)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND embed_assets ${out} ${namespace} ${prefix} ${files}
    DEPENDS embed_assets ${files}
    COMMENT "Embedding ${folder} translations"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
