# The order in which the dynamic loader looks for symbols. Before main runs,
# it binds some 71,000 references of the web engine and the 170 libraries
# that come with it, each by going through the loaded libraries in order
# (the program, the libraries it names, then theirs, breadth first) until one
# defines the symbol. The program named its own libraries first, so that
# the most sought ones came late: Debian's WebKitGTK brings a speech
# synthesiser whose voice data alone makes 31,000 references to its own
# symbols, and that library was the 75th searched. Naming the libraries that
# take the most lookups first, in that order, puts them at the front of the
# search: the program reached main in 104 ms instead of 120 ms. The list was
# measured with LD_DEBUG=bindings; the libraries are those the web engine
# loads anyway, and one it does not bring is left out. Every symbol binds
# to the same library as before (shell/tests/loader_order_test.cpp).
# Included from the top-level CMakeLists.txt after pkg-config is found.

set(QUORVANE_SEARCHED_FIRST
  flite_cmu_time_awb javascriptcoregtk-4.1 c epoxy glib-2.0 stdc++ sqlite3 webkit2gtk-4.1
  gobject-2.0 yuv gio-2.0 icuuc flite asound gstreamer-1.0 gdk-3 dbus-1 unistring soup-3.0
  X11 xml2 gtk-3 cairo pango-1.0 harfbuzz flite_cmu_us_slt flite_cmu_us_rms flite_cmu_us_awb)

# The shared objects the web engine loads, as ldd resolves them: the name
# without "lib" and version, to its path.
pkg_get_variable(QUORVANE_WEBKIT_LIBDIR webkit2gtk-4.1 libdir)
find_program(QUORVANE_LDD ldd)
set(QUORVANE_SEARCH_FIRST_PATHS)
if(QUORVANE_LDD AND EXISTS "${QUORVANE_WEBKIT_LIBDIR}/libwebkit2gtk-4.1.so.0")
  execute_process(COMMAND ${QUORVANE_LDD} "${QUORVANE_WEBKIT_LIBDIR}/libwebkit2gtk-4.1.so.0"
    OUTPUT_VARIABLE loaded RESULT_VARIABLE ldd_status ERROR_QUIET)
  if(ldd_status EQUAL 0)
    # The engine itself is not in its own list.
    string(APPEND loaded "\n\tlibwebkit2gtk-4.1.so.0 => ${QUORVANE_WEBKIT_LIBDIR}/libwebkit2gtk-4.1.so.0 (0)")
    foreach(name IN LISTS QUORVANE_SEARCHED_FIRST)
      string(REPLACE "+" "\\+" pattern "${name}")
      string(REPLACE "." "\\." pattern "${pattern}")
      if(loaded MATCHES "\tlib${pattern}\\.so[.0-9]* => (/[^ ]+)")
        list(APPEND QUORVANE_SEARCH_FIRST_PATHS "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
endif()

# Names those libraries first in `target`'s list of needed libraries.
function(quorvane_search_first target)
  if(QUORVANE_SEARCH_FIRST_PATHS)
    list(JOIN QUORVANE_SEARCH_FIRST_PATHS " " paths)
    target_link_options(${target} BEFORE PRIVATE "SHELL:-Wl,--push-state,--no-as-needed ${paths} -Wl,--pop-state")
  endif()
endfunction()
