# Libraries linked into the program rather than loaded beside it. Each shared
# library the program names is found, mapped and relocated before main runs,
# and the window waits for all of them. libsodium and libarchive serve the
# updater's signatures and the archives of drafts, Lean and the updater,
# long after the window shows: only the parts the program calls are linked
# in, from their static archives (both under permissive licences).
# libarchive's own dependencies stay shared; most of them (zlib, xz, zstd,
# libxml2) the web engine loads anyway. Boost.URL and OpenSSL's libcrypto
# (the program's own hashing) are linked in the same way
# (Boost_USE_STATIC_LIBS and OPENSSL_USE_STATIC_LIBS, set before they are
# found). libzip and libcurl, which have no static archive here, are loaded
# on first use instead (drafts/zip_library.hpp, base/curl_library.hpp).
# Included from the top-level CMakeLists.txt after pkg-config is found.

pkg_check_modules(SODIUM REQUIRED libsodium)
pkg_check_modules(ARCHIVE REQUIRED libarchive)

# A library's static archive, or its shared object when no archive is
# installed (`lib` is the name without "lib" and suffix).
function(quorvane_find_static out lib)
  find_library(${out} NAMES lib${lib}.a ${lib} REQUIRED)
endfunction()

quorvane_find_static(QUORVANE_SODIUM_LIB sodium)
add_library(quorvane_sodium INTERFACE)
target_include_directories(quorvane_sodium SYSTEM INTERFACE ${SODIUM_INCLUDE_DIRS})
target_link_libraries(quorvane_sodium INTERFACE ${QUORVANE_SODIUM_LIB})

# libarchive's own dependencies, from its pkg-config file's private list, as
# shared objects; nettle's licence asks for it to stay one. Where no
# development link is installed (acl, lz4), the runtime's name is taken.
quorvane_find_static(QUORVANE_ARCHIVE_LIB archive)
set(archive_dependencies)
foreach(dependency IN LISTS ARCHIVE_STATIC_LIBRARIES)
  if(NOT dependency STREQUAL "archive")
    find_library(QUORVANE_ARCHIVE_${dependency} NAMES ${dependency} lib${dependency}.so.1 REQUIRED)
    list(APPEND archive_dependencies ${QUORVANE_ARCHIVE_${dependency}})
  endif()
endforeach()
add_library(quorvane_archive INTERFACE)
target_include_directories(quorvane_archive SYSTEM INTERFACE ${ARCHIVE_INCLUDE_DIRS})
target_link_libraries(quorvane_archive INTERFACE ${QUORVANE_ARCHIVE_LIB} ${archive_dependencies})

# The program exports its own symbols (GLib's module loader asks for
# --export-dynamic). Those of the archives linked in stay inside it, so that
# a library loaded later with a copy of its own (libcurl's OpenSSL) never
# binds to the program's copy.
add_link_options(LINKER:--exclude-libs=libcrypto.a:libarchive.a:libsodium.a:libboost_url.a)
