# The program's memory allocator. Much of the core's work builds and frees
# many small values: a catalogue answer becomes thousands of records of some
# fifty allocations each. glibc's malloc takes about a third of such a
# reading, most of it merging the freed blocks again; with mimalloc (Debian
# libmimalloc-dev) the whole reading takes about a third less time.
#
# It is linked into the program and into the benchmarks that measure the
# program's code, so that they measure what the program runs. Being linked
# before the C library, it takes every malloc and operator new of the
# process, GTK's and WebKit's included; the web and network processes are
# WebKit's own programs and keep theirs, as do the children the program
# starts.
#
# Never in a sanitized build: AddressSanitizer and its kin bring their own
# allocator, and the tests must see every access through it.
if(QUORVANE_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(quorvane_sanitized ON)
else()
  set(quorvane_sanitized OFF)
endif()
if(quorvane_sanitized)
  set(quorvane_mimalloc_default OFF)
else()
  set(quorvane_mimalloc_default ON)
endif()
option(QUORVANE_MIMALLOC "Link the program and its benchmarks with mimalloc (never in sanitized builds)"
       ${quorvane_mimalloc_default})

if(QUORVANE_MIMALLOC AND quorvane_sanitized)
  message(STATUS "mimalloc: not linked in a sanitized build")
elseif(QUORVANE_MIMALLOC)
  find_package(mimalloc 2.0 CONFIG REQUIRED)
endif()

# Links `target` (an executable) with the program's allocator, when one is
# chosen.
function(quorvane_use_program_allocator target)
  if(QUORVANE_MIMALLOC AND NOT quorvane_sanitized)
    target_link_libraries(${target} PRIVATE mimalloc)
  endif()
endfunction()
