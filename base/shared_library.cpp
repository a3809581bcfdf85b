#include "base/shared_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <utility>

namespace quorvane_base {

SharedLibrary::SharedLibrary(const char* soname, std::string what) : soname_(soname), what_(std::move(what)) {
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    failure_ = fmt::format("{} could not be loaded: {}", what_, why != nullptr ? why : soname);
  }
}

void* SharedLibrary::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  void* call = dlsym(handle_, name);
  if (call == nullptr && failure_.empty()) {
    failure_ = fmt::format("{} is not the one expected: {} has no {}", what_, soname_, name);
  }
  return call;
}

}  // namespace quorvane_base
