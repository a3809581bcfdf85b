#include "drafts/zip_library.hpp"

#include "base/shared_library.hpp"

namespace quorvane_drafts::libzip {
namespace {

// The soname of libzip 1.x: the one the program is built against.
constexpr const char* kLibrary = "libzip.so.4";

void find_calls(quorvane_base::SharedLibrary& library, Calls& c) {
  library.find("zip_close", c.close);
  library.find("zip_discard", c.discard);
  library.find("zip_error_code_system", c.error_code_system);
  library.find("zip_error_code_zip", c.error_code_zip);
  library.find("zip_error_fini", c.error_fini);
  library.find("zip_error_init", c.error_init);
  library.find("zip_error_strerror", c.error_strerror);
  library.find("zip_error_system_type", c.error_system_type);
  library.find("zip_fclose", c.fclose);
  library.find("zip_file_add", c.file_add);
  library.find("zip_file_get_error", c.file_get_error);
  library.find("zip_file_set_dostime", c.file_set_dostime);
  library.find("zip_file_set_external_attributes", c.file_set_external_attributes);
  library.find("zip_fopen_index", c.fopen_index);
  library.find("zip_fread", c.fread);
  library.find("zip_get_error", c.get_error);
  library.find("zip_get_name", c.get_name);
  library.find("zip_get_num_entries", c.get_num_entries);
  library.find("zip_open_from_source", c.open_from_source);
  library.find("zip_set_file_compression", c.set_file_compression);
  library.find("zip_source_buffer", c.source_buffer);
  library.find("zip_source_buffer_create", c.source_buffer_create);
  library.find("zip_source_close", c.source_close);
  library.find("zip_source_error", c.source_error);
  library.find("zip_source_filep_create", c.source_filep_create);
  library.find("zip_source_free", c.source_free);
  library.find("zip_source_keep", c.source_keep);
  library.find("zip_source_open", c.source_open);
  library.find("zip_source_read", c.source_read);
  library.find("zip_source_stat", c.source_stat);
  library.find("zip_source_zip", c.source_zip);
  library.find("zip_stat_index", c.stat_index);
  library.find("zip_stat_init", c.stat_init);
}

const quorvane_base::LibraryCalls<Calls>& loaded() {
  return quorvane_base::load_once<Calls, find_calls>(kLibrary, "the zip library");
}

}  // namespace

const std::string& load() { return loaded().failure; }

const Calls& calls() { return loaded().calls; }

}  // namespace quorvane_drafts::libzip
