# What keeps the build quick, most of all the sanitized test build, which
# must stay well inside CI's time on a machine of two cores. Included from
# the top-level CMakeLists.txt before its folders are added;
# quorvane_precompile_headers() is called after them.

# lld, where it is installed, links the big sanitized test programs in half
# the time ld.bfd takes.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QUORVANE_HAS_LLD)
if(QUORVANE_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# GCC collects its garbage from the first few hundred megabytes on, and with
# a precompiled header loaded each collection walks all of it: about a tenth
# of a file's compile. Collecting from 1 GiB on leaves most files with none.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=100 --param=ggc-min-heapsize=1048576)
endif()

# Precompiled headers for the C++ targets: a good part of each file's compile
# goes to reading the standard library, nlohmann/json, fmt and, in the
# tests, GoogleTest again. They are precompiled once per set of flags that
# matters to them (test programs or not, and the flags the linked libraries
# bring) in small anchor targets, and every target that uses the libraries
# reuses the one that fits it.
#
# Only outside headers go in, so that editing our own headers rebuilds no
# more than it would without them. Configure with -DQUORVANE_PCH=OFF to
# build without them, e.g. to check that a file includes everything it uses.
option(QUORVANE_PCH "Precompile the common outside headers" ON)

set(QUORVANE_PCH_HEADERS
  <algorithm> <array> <atomic> <charconv> <chrono> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <future> <iterator>
  <limits> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string> <string_view>
  <system_error> <thread> <tuple> <unordered_map> <unordered_set> <utility> <variant> <vector>
  <nlohmann/json.hpp> <fmt/format.h>)

# Every buildsystem target defined in `dir` and the folders below it.
function(quorvane_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    quorvane_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# What compiling against `target` brings in from the targets it links: the
# options (e.g. -pthread from GLib's flags) and those definitions that the
# precompiled libraries read (e.g. FMT_SHARED). A precompiled header is used
# only by files compiled with the same, so these pick the header's variant.
function(quorvane_pch_usage target out)
  get_target_property(todo ${target} LINK_LIBRARIES)
  get_target_property(found ${target} COMPILE_DEFINITIONS)
  if(NOT found)
    set(found "")
  endif()
  set(seen "")
  while(todo)
    list(POP_FRONT todo item)
    # Private links of static libraries ($<LINK_ONLY:…>) bring no flags.
    if(item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(values ${item} ${property})
      if(values)
        list(APPEND found ${values})
      endif()
    endforeach()
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND todo ${next})
    endif()
  endwhile()
  list(FILTER found EXCLUDE REGEX "\\$<")
  list(FILTER found INCLUDE REGEX "^-|^(FMT|JSON|NLOHMANN|GTEST|GMOCK)_|^_")
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Call at the end of the top-level CMakeLists.txt, once every folder is added.
function(quorvane_precompile_headers)
  if(NOT QUORVANE_PCH)
    return()
  endif()
  # The flags every target gets from the top-level folder.
  get_directory_property(shared_options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)

  # Sort the targets into variants: test programs or not, and the flags
  # above. Targets that use none of the libraries (the sandbox launcher, the
  # asset table, the smallest fakes) stay as they are; so do targets
  # compiled with flags of their own beyond warnings (the fuzz programs).
  set(keys "")
  quorvane_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links OR NOT links MATCHES "(^|;)(quorvane_|nlohmann_json::|fmt::|GTest::)")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options)
      list(REMOVE_ITEM options ${shared_options})
      list(FILTER options EXCLUDE REGEX "^-W")
      if(options)
        continue()
      endif()
    endif()
    # Generated sources (the embedded front-end, the configuration text) and
    # C files are compiled as before.
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(cxx_count 0)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} generated)
      if(generated OR NOT source MATCHES "\\.cpp$")
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      else()
        math(EXPR cxx_count "${cxx_count} + 1")
      endif()
    endforeach()
    if(cxx_count EQUAL 0)
      continue()
    endif()
    quorvane_pch_usage(${target} usage)
    if(links MATCHES "(^|;)GTest::" AND TARGET GTest::gtest)
      set(key "tests")
    else()
      set(key "core")
    endif()
    if(usage)
      string(JOIN " " flags ${usage})
      string(APPEND key " ${flags}")
    endif()
    if(NOT key IN_LIST keys)
      list(APPEND keys "${key}")
      set(count_${key} 0)
      set(targets_${key} "")
    endif()
    math(EXPR count_${key} "${count_${key}} + ${cxx_count}")
    list(APPEND targets_${key} ${target})
  endforeach()

  # One precompiled header per variant, compiled in an anchor target of its
  # own; a variant of a few files is not worth one. GLib's flags bring
  # -pthread to some targets, and a header precompiled without it is refused
  # by files compiled with it (and the other way round): every target here
  # is compiled with it. It only defines _REENTRANT, which glibc ignores.
  set(anchor ${PROJECT_BINARY_DIR}/pch_anchor.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The precompiled headers' anchor.\n")
  set(number 0)
  foreach(key IN LISTS keys)
    if(count_${key} LESS 4)
      continue()
    endif()
    math(EXPR number "${number} + 1")
    set(pch quorvane_pch_${number})
    add_library(${pch} OBJECT ${anchor})
    separate_arguments(usage UNIX_COMMAND "${key}")
    list(POP_FRONT usage kind)
    set(headers ${QUORVANE_PCH_HEADERS})
    set(libraries nlohmann_json::nlohmann_json fmt::fmt)
    if(kind STREQUAL "tests")
      list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
      list(APPEND libraries GTest::gtest GTest::gmock)
    endif()
    foreach(library IN LISTS libraries)
      target_include_directories(${pch} SYSTEM PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    foreach(flag IN LISTS usage)
      if(flag MATCHES "^-")
        target_compile_options(${pch} PRIVATE ${flag})
      else()
        target_compile_definitions(${pch} PRIVATE ${flag})
      endif()
    endforeach()
    target_compile_options(${pch} PRIVATE -pthread)
    target_precompile_headers(${pch} PRIVATE ${headers})
    foreach(target IN LISTS targets_${key})
      target_compile_options(${target} PRIVATE -pthread)
      target_precompile_headers(${target} REUSE_FROM ${pch})
    endforeach()
  endforeach()
endfunction()
