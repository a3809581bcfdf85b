#include <cstring>

#include "app/lib.hpp"
#include "base/allocator.hpp"

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  quorvane_lib::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    // WebKitWebDriver starts the program with this flag.
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    // scripts/dev.sh starts a development build with this flag.
    if (std::strcmp(argv[i], "--dev") == 0) options.development = true;
  }
  return quorvane_lib::run(options);
}
