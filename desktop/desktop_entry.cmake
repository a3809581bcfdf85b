# Writes the desktop entry from its template, with the program's installed
# path in Exec. Run by the install step, where the prefix is known.
#
# Exec's argument is quoted as the desktop entry format asks: inside the
# quotes a backslash escapes ", `, $ and \ themselves, a "%" is doubled,
# and the file's own string escape then doubles every backslash.
function(quorvane_desktop_entry template out program)
  string(REPLACE "\\" "\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(EXEC "\"${quoted}\"")
  configure_file(${template} ${out} @ONLY)
endfunction()
