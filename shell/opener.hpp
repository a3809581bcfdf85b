#pragma once
// Handing addresses to the desktop's own programs (the browser, the mail
// client). Only web pages and mail addresses ever leave the program this
// way: the desktop's opener also starts programs for files, .desktop
// entries and whatever scheme a package registered, so an address from a
// page or a lesson is checked here, in this one place, before it goes.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_shell {

// Whether `uri` may be handed to the desktop: an absolute http or https
// address with a host, or a mailto address, written exactly as the address
// grammar allows (no blanks or control characters). Answers the refusal's
// text otherwise.
quorvane_base::Result<void> check_external_address(std::string_view uri);

// The desktop's end of opening: starts the program that shows the address.
using Launch = std::function<quorvane_base::Result<void>(const std::string& uri)>;

// Checks every address, then launches it. Thread-safe when `launch` is.
class Opener {
 public:
  explicit Opener(Launch launch) : launch_(std::move(launch)) {}
  quorvane_base::Result<void> open(const std::string& uri) const;

 private:
  Launch launch_;
};

}  // namespace quorvane_shell
