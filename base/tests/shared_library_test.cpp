#include "base/shared_library.hpp"

#include <gtest/gtest.h>

namespace quorvane_base {
namespace {

using Strlen = std::size_t (*)(const char*);

TEST(SharedLibrary, finds_a_call_and_answers_no_failure) {
  SharedLibrary library("libc.so.6", "the C library");
  Strlen length = nullptr;
  library.find("strlen", length);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(library.failure(), "");
}

// A library that is missing or not the one expected leaves its calls null
// and says which, in the program's words; the first missing call is named.
TEST(SharedLibrary, says_what_is_missing) {
  struct Case {
    const char* soname;
    const char* failure_starts;
  };
  const Case cases[] = {
      {"libquorvane-none.so.9", "the zip library could not be loaded: libquorvane-none.so.9"},
      {"libc.so.6", "the zip library is not the one expected: libc.so.6 has no zip_open_from_source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    SharedLibrary library(c.soname, "the zip library");
    Strlen first = reinterpret_cast<Strlen>(1);
    Strlen second = reinterpret_cast<Strlen>(1);
    library.find("zip_open_from_source", first);
    library.find("zip_close", second);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(library.failure().rfind(c.failure_starts, 0), 0u) << library.failure();
  }
}

}  // namespace
}  // namespace quorvane_base
