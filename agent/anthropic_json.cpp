#include "agent/anthropic_json.hpp"

namespace quorvane_agent::anthropic {

namespace {

// nlohmann's own DOM builder, refusing to go deeper than the bound.
class BoundedSax : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

 public:
  explicit BoundedSax(nlohmann::json& root) : Base(root, false) {}
  bool start_object(std::size_t elements) { return ++depth_ <= kMaxJsonDepth && Base::start_object(elements); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t elements) { return ++depth_ <= kMaxJsonDepth && Base::start_array(elements); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

 private:
  std::size_t depth_ = 0;
};

}  // namespace

nlohmann::json parse_bounded(std::string_view text) {
  nlohmann::json value;
  BoundedSax sax(value);
  if (!nlohmann::json::sax_parse(text, &sax)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

}  // namespace quorvane_agent::anthropic
