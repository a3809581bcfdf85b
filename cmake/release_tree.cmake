# CPack runs this after staging the install and before packing it: the
# release archive holds the program's own folder at its top, as self-update
# unpacks it, not the prefix's lib/quorvane/ around it.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
set(program "${staged}/${CPACK_QUORVANE_INSTALL_DIR}")
if(NOT IS_DIRECTORY "${program}")
  message(FATAL_ERROR "the staged install has no ${CPACK_QUORVANE_INSTALL_DIR}")
endif()
file(MAKE_DIRECTORY "${staged}.program")
file(RENAME "${program}" "${staged}.program/tree")
file(REMOVE_RECURSE "${staged}")
file(RENAME "${staged}.program/tree" "${staged}")
file(REMOVE_RECURSE "${staged}.program")
