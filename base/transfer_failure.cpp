#include "base/transfer_failure.hpp"

#include <fmt/format.h>

#include "base/curl_library.hpp"
#include "base/http_client.hpp"

namespace quorvane_base::http {

std::string transfer_failure_text(int curl_code, std::string_view url, std::string_view library_detail) {
  std::string host = url_host(url).value_or("");
  if (host.empty()) host = "the service";
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return fmt::format("the address {} could not be found: this computer may be offline", host);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "the proxy's address could not be found: check the proxy settings and the connection";
    case CURLE_COULDNT_CONNECT:
      return fmt::format("nothing answered at {}: this computer may be offline, or the service is down", host);
    case CURLE_OPERATION_TIMEDOUT:
      return fmt::format("{} did not answer in time: the connection may be slow or down", host);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return fmt::format(
          "no secure connection to {} could be made: a network filter or the system's certificates may be in the way",
          host);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return fmt::format("the connection to {} broke off: try again", host);
    case CURLE_TOO_MANY_REDIRECTS:
      return fmt::format("{} sent the request round in a circle of redirects", host);
    default:
      break;
  }
  const char* library = curl::easy_strerror(static_cast<CURLcode>(curl_code));
  if (library_detail.empty()) return fmt::format("the transfer with {} failed ({})", host, library);
  return fmt::format("the transfer with {} failed ({}: {})", host, library, library_detail);
}

}  // namespace quorvane_base::http
