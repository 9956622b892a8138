# Files carried inside the executables, written into C++ source at build time by
# selvor-embed-files (src/assets/embed_files.cc).
include_guard(GLOBAL)

# A static library `target` with the page table (assets/page_asset.h) of the page built from
# `page_dir`: its files under content-hashed names, index.html pointing at them. Changing a page
# file regenerates it; adding or removing one re-runs the glob.
function(selvor_embed_page target page_dir)
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS "${page_dir}/*")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.cc)
  add_custom_command(
    OUTPUT ${output}
    COMMAND selvor-embed-files page ${output} ${page_dir}
    DEPENDS selvor-embed-files ${page_files}
    COMMENT "Building and embedding the page (hashed names, Brotli)"
    VERBATIM)
  add_library(${target} STATIC ${output})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# Adds to `target` a generated source defining `std::string_view <name_space>::<function>()` that
# returns the bytes of `file` unchanged.
function(selvor_embed_blob target name_space function file)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${function}.cc)
  add_custom_command(
    OUTPUT ${output}
    COMMAND selvor-embed-files blob ${output} ${name_space} ${function} ${file}
    DEPENDS selvor-embed-files ${file}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
