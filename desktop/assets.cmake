# The front end built into the program: a host tool compresses every file of the front end's
# build folder (dist/ at the top of the tree) into generated C++ tables, which the library
# velmora_assets holds and velmora_core links. Until the front end has been built (no
# dist/index.html), the small fixture front end of the tests stands in.

add_executable(velmora_embed_assets src/tools/embed_assets.cpp)
target_link_libraries(velmora_embed_assets PRIVATE velmora_text PkgConfig::BROTLI OpenSSL::Crypto
  Threads::Threads)
target_compile_options(velmora_embed_assets PRIVATE ${VELMORA_WARNINGS})

set(VELMORA_FIXTURE_DIST ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/fixture_dist)
# Globbed with CONFIGURE_DEPENDS so that a file added to or removed from dist/ (or dist/
# appearing at all) configures again; a changed file only regenerates its table.
file(GLOB VELMORA_DIST_INDEX CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dist/index.html)
if(VELMORA_DIST_INDEX)
  set(VELMORA_EMBEDDED_DIST ${CMAKE_SOURCE_DIR}/dist)
else()
  set(VELMORA_EMBEDDED_DIST ${VELMORA_FIXTURE_DIST})
endif()

set(VELMORA_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${VELMORA_GENERATED_DIR})

# velmora_embed(<folder> <function>): the generated source defining `<function>()`.
function(velmora_embed folder function)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
  set(output ${VELMORA_GENERATED_DIR}/${function}.cpp)
  # The list of files, rewritten only when it changes: a removed file regenerates the table
  # too, although every file left is older than it.
  set(list_file ${VELMORA_GENERATED_DIR}/${function}.files)
  string(REPLACE ";" "\n" listing "${folder}\n${files}")
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL listing)
    file(WRITE ${list_file} "${listing}")
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND velmora_embed_assets ${folder} ${output} ${function}
    DEPENDS velmora_embed_assets ${files} ${list_file}
    COMMENT "Embedding the front end from ${folder}"
    VERBATIM)
  set_property(TARGET velmora_assets APPEND PROPERTY SOURCES ${output})
endfunction()

add_library(velmora_assets STATIC)
target_include_directories(velmora_assets PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
velmora_embed(${VELMORA_EMBEDDED_DIST} embedded_assets)
if(VELMORA_TESTING)
  # Only the tests call it; a program that never names it links none of it.
  velmora_embed(${VELMORA_FIXTURE_DIST} fixture_assets)
endif()

target_link_libraries(velmora_core PUBLIC velmora_assets)

# The built-in update key is a build setting; empty keeps the default in config.hpp.
set(VELMORA_UPDATER_PUBKEY "" CACHE STRING "Base64 of the minisign public key for updates")
if(VELMORA_UPDATER_PUBKEY)
  target_compile_definitions(velmora_core PUBLIC
    VELMORA_UPDATER_PUBKEY="${VELMORA_UPDATER_PUBKEY}")
endif()
