#pragma once
// A shared library loaded when it is first needed rather than with the
// program, and its calls looked up by name. Every library the program names
// is found, mapped and relocated before main runs, and the window waits for
// all of them: one whose calls come only later (a transfer, a bundle) is
// loaded then instead.

#include <string>

namespace quorvane_base {

class SharedLibrary {
 public:
  // Loads `soname` (never closed: its calls live as long as the program);
  // `what` names it in the failure, "the network library".
  SharedLibrary(const char* soname, std::string what);

  // Sets `call` to the library's call `name`, or to null when the library
  // could not be loaded or has no such call.
  template <class Call>
  void find(const char* name, Call& call) {
    call = reinterpret_cast<Call>(symbol(name));
  }

  // Why the library or the first call missing from it could not be found,
  // in the program's words, or an empty text.
  const std::string& failure() const { return failure_; }

 private:
  void* symbol(const char* name);

  void* handle_ = nullptr;
  const char* soname_;
  std::string what_;
  std::string failure_;
};

// A library's calls (a struct of pointers that `Find` fills) and why they
// could not all be found, or an empty text.
template <class Calls>
struct LibraryCalls {
  Calls calls{};
  std::string failure;
};

// Loads the library and finds its calls once, by whichever thread asks
// first; read-only after.
template <class Calls, void (*Find)(SharedLibrary&, Calls&)>
const LibraryCalls<Calls>& load_once(const char* soname, const char* what) {
  static const LibraryCalls<Calls> once = [&] {
    SharedLibrary library(soname, what);
    LibraryCalls<Calls> loaded;
    Find(library, loaded.calls);
    loaded.failure = library.failure();
    return loaded;
  }();
  return once;
}

}  // namespace quorvane_base
