// Checking a Lean text through a running server, and the rules that read
// what the server published into a report.

#include <fmt/format.h>

#include <limits>

#include "lean/check_report.hpp"
#include "lean/lsp.hpp"
#include "lean/server.hpp"
#include "lean/server_impl.hpp"
#include "lean/server_route.hpp"
#include "lean/text.hpp"

#include "base/json.hpp"

namespace quorvane_lean::server {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string_view verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::Checked:
      return "checked";
    case Verdict::Sorry:
      return "sorry";
    case Verdict::Error:
      return "error";
  }
  return "error";
}

std::string_view severity_text(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Information:
      return "information";
    case Severity::Hint:
      return "hint";
  }
  return "error";
}

// The 16 is the length of "declaration uses", so the two must change together. A shorter message
// fails to match.
bool uses_sorry(std::string_view message) {
  return message.substr(0, 16) == "declaration uses" && message.find("sorry") != std::string_view::npos;
}

namespace {


// The line number under `start` or `end` of a raw diagnostic's range. A missing or mistyped part
// at any level gives none, and the limit passed on keeps the cast to 32 bits from cutting the
// number short.
std::optional<std::uint32_t> range_line(const json& raw, const char* end) {
  const auto range = raw.find("range");
  if (range == raw.end() || !range->is_object()) return std::nullopt;
  const auto at = range->find(end);
  if (at == range->end() || !at->is_object()) return std::nullopt;
  const auto line = at->find("line");
  if (line == at->end()) return std::nullopt;
  auto number = quorvane_base::json_whole_number(*line, std::numeric_limits<std::uint32_t>::max());
  if (!number) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

}  // namespace

Severity raw_severity(const json& raw) {
  if (!raw.is_object()) return Severity::Error;
  const auto severity = raw.find("severity");
  if (severity == raw.end()) return Severity::Error;
  const auto number = quorvane_base::json_whole_number(*severity, std::numeric_limits<std::uint64_t>::max());
  if (!number) return Severity::Error;
  switch (*number) {
    case 1:
      return Severity::Error;
    case 2:
      return Severity::Warning;
    case 3:
      return Severity::Information;
    default:
      return Severity::Hint;
  }
}

std::optional<Diagnostic> read_diagnostic(const json& raw) {
  if (!raw.is_object()) return std::nullopt;
  const auto line = range_line(raw, "start");
  const auto end_line = range_line(raw, "end");
  const auto message = raw.find("message");
  if (!line || !end_line || message == raw.end() || !message->is_string()) return std::nullopt;
  return Diagnostic{*line, *end_line, raw_severity(raw), message->get<std::string>()};
}

// The first error settles the verdict, while a sorry is only remembered, because an error may
// still follow: a sorry warning and then an error give Error.
Verdict verdict_of(const std::vector<json>& raw) {
  bool sorry = false;
  for (const auto& diagnostic : raw) {
    // An error counts even when the rest of it cannot be read: a report of
    // "checked" over an error Lean found would be a lie.
    if (raw_severity(diagnostic) == Severity::Error) return Verdict::Error;
    if (!diagnostic.is_object()) continue;
    const auto message = diagnostic.find("message");
    if (message != diagnostic.end() && message->is_string() && uses_sorry(message->get<std::string>())) sorry = true;
  }
  return sorry ? Verdict::Sorry : Verdict::Checked;
}

std::vector<Probe> probes(std::string_view code) {
  std::vector<Probe> lines;
  std::uint32_t number = 0;
  while (!code.empty()) {
    const std::size_t feed = code.find('\n');
    std::string_view line = code.substr(0, feed);
    code = feed == std::string_view::npos ? std::string_view{} : code.substr(feed + 1);
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = text::trim(line);
    const bool skipped = trimmed.empty() || trimmed.substr(0, 2) == "--" || trimmed.substr(0, 7) == "import ";
    // The length is that of the untrimmed line, since the column has to point at its real end,
    // indentation included.
    if (!skipped) lines.push_back(Probe{number, static_cast<std::uint32_t>(text::utf16_length(line))});
    ++number;
  }
  return lines;
}

// Opens the text as a document of its own, waits for its diagnostics, asks for the goals line by
// line and closes it again. The slot is held until the method returns, and the counter gives each
// check another document name, which keeps the publications of different checks apart.
ServerResult<CheckReport> Server::check(std::string_view code) {
  Impl& impl = *impl_;
  SlotGuard slot(impl.slots);
  const auto started = Clock::now();
  const std::uint64_t n = impl.next_check.fetch_add(1);
  const std::string document = fmt::format("QuorvaneCheck{}.lean", n);
  const std::string uri = file_uri(impl.root / document);
  const std::string key = text::percent_decode(uri);

  {
    // Registered before the server hears of the document: a publication is kept for a document
    // being checked, so one arriving early could otherwise be lost.
    std::lock_guard lock(impl.state->mutex);
    impl.state->open_documents.insert(key);
  }
  json open = {{"textDocument", {{"languageId", "lean"}, {"text", code}, {"uri", uri}, {"version", 1}}}};
  if (auto sent = send(lsp::notification("textDocument/didOpen", std::move(open))); !sent) {
    std::lock_guard lock(impl.state->mutex);
    impl.state->open_documents.erase(key);
    return sent.error();
  }

  // Run as a lambda so that each early return inside it still passes through the didClose and the
  // clean-up below.
  auto checked = [&]() -> ServerResult<CheckReport> {
    auto waited = request("textDocument/waitForDiagnostics", {{"uri", uri}, {"version", 1}},
                          impl.options.diagnostics_timeout);
    if (!waited) return waited.error();

    std::string published;
    {
      // The text is copied out under the lock and parsed after its release, so that parsing does
      // not hold up others that need the state.
      std::lock_guard lock(impl.state->mutex);
      const auto found = impl.state->diagnostics.find(key);
      // Lean publishes a list for every document it has elaborated, if only
      // an empty one; none at all means the text was never looked at.
      if (found == impl.state->diagnostics.end()) return ServerError::no_diagnostics(document);
      published = found->second;
    }
    // The output reader only routed the publication; it is read here. One
    // that is not JSON ends the server, as a broken frame does.
    auto list = read_published(published);
    if (!list) {
      impl.state->close(list.error().detail);
      return list.error();
    }
    const std::vector<json>& raw = *list;

    CheckReport report;
    for (const auto& probe : probes(code)) {
      json position = {{"position", {{"character", probe.character}, {"line", probe.line}}},
                       {"textDocument", {{"uri", uri}}}};
      // One request per probe, each with its own timeout, so a long text can take many times
      // `goal_timeout`. A single failed request gives up the whole report.
      auto goal = request("$/lean/plainGoal", std::move(position), impl.options.goal_timeout);
      if (!goal) return goal.error();
      const auto goals = goal->is_object() ? goal->find("goals") : goal->end();
      // An answer without a goals array leaves the line out of the steps; an empty array keeps it,
      // with no goals.
      if (goals == goal->end() || !goals->is_array()) continue;
      LineGoals line{probe.line, {}};
      for (const auto& entry : *goals) {
        if (entry.is_string()) line.goals.push_back(entry.get<std::string>());
      }
      report.steps.push_back(std::move(line));
    }
    for (const auto& diagnostic : raw) {
      if (auto read = read_diagnostic(diagnostic)) report.diagnostics.push_back(std::move(*read));
    }
    // Judged on the raw list, not on report.diagnostics: an error whose range could not be read is
    // missing there but must still decide the verdict.
    report.verdict = verdict_of(raw);
    report.toolchain = impl.toolchain;
    // Counted from after the slot was taken, so time spent waiting for one is not included.
    report.millis = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    return report;
  }();

  (void)send(lsp::notification("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}));
  {
    std::lock_guard lock(impl.state->mutex);
    // Both entries go, whatever the result was; otherwise each check would leave its document
    // behind in the shared state.
    impl.state->open_documents.erase(key);
    impl.state->diagnostics.erase(key);
  }
  return checked;
}

}  // namespace quorvane_lean::server
