/*
 * Completes an endpoint into the Messages address by its ending alone; scheme and host are not
 * checked.
 */
#include "agent/anthropic.hpp"

#include "agent/text.hpp"

namespace quorvane_agent::anthropic {

std::string messages_url(std::string_view endpoint) {
  std::string_view base = text::trim(endpoint);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.ends_with("/v1/messages")) return std::string(base);
  if (base.ends_with("/v1")) return std::string(base) + "/messages";
  // An empty endpoint ends up here too, giving "/v1/messages" without a host.
  return std::string(base) + "/v1/messages";
}

}  // namespace quorvane_agent::anthropic
