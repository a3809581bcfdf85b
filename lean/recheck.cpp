/*
 * Finds through a Lean server which module defines a declaration, then runs an exporter and a
 * checker side by side and turns their output into a report. recheck drives it: names are vetted
 * before they enter Lean source or a command line, the module found goes to the exporter, and pump
 * ties the two programs together in one poll loop. The programs are waited for only after pump has
 * returned. The text functions keep no state; the one thing that changes at file level is
 * config_counter.
 */
#include "lean/recheck.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/child_process.hpp"
#include "base/errno_text.hpp"
#include "lean/scratch.hpp"
#include "lean/steps.hpp"
#include "lean/text.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lean::recheck {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorvane_base::UniqueFd;

namespace {
// Gives each call's checker configuration a name of its own, so that one
// call never removes a file another call's checker has yet to read.
std::atomic<std::uint64_t> config_counter{0};
// Export bytes held between the two programs at most.
constexpr std::size_t kForwardBound = std::size_t{1} << 20;
// Neither program has a time limit of its own; waits are bounded only so
// that the calls are well-formed.
constexpr std::chrono::milliseconds kForever = std::chrono::hours(24 * 365);

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::string RecheckError::text() const {
  switch (kind) {
    case Kind::not_name: return fmt::format("{} is not a Lean name this can check", first);
    case Kind::unknown: return fmt::format("Lean does not know {} (after importing {})", first, second);
    case Kind::run: return fmt::format("could not run {}: {}", first, second);
    case Kind::server: return first;
  }
  // Reached only with a kind outside the enumeration; the cases above all return.
  return first;
}

// check_text pastes both names into Lean source, the module on its import line and the declaration
// inside a string literal. A quote, space, backslash or line break would change what that text
// means, so a name is refused whole at the first code point outside the accepted set. Nat.add'
// passes; in a"b the quote is neither numeric nor alphabetic, so the answer is false.
bool is_checkable_name(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.front() == '-') return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT moves i past the sequence and yields a negative value for ill-formed UTF-8, so
    // broken bytes are refused here.
    if (c < 0) return false;
    if (c == '_' || c == '.' || c == '\'' || c == '!' || c == '?') continue;
    if (c >= 0x2080 && c <= 0x2089) continue;
    const auto type = u_charType(c);
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (!numeric && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
  }
  return true;
}

// The Lean program answers with "?" when the environment lacks the name, with an empty string when
// the name has no module index, and otherwise with the module's name. recheck relies on these
// three answers. The escaped bytes are the UTF-8 form of the left arrow in Lean's do notation.
// Both arguments go in unescaped, so they must have passed is_checkable_name.
std::string check_text(std::string_view module, std::string_view decl) {
  return fmt::format(
      "import {}\n"
      "open Lean in\n"
      "#eval show CoreM String from do\n"
      "  let env \xE2\x86\x90 getEnv\n"
      "  let n := \"{}\".toName\n"
      "  if !env.contains n then return \"?\"\n"
      "  return ((env.getModuleIdxFor? n).map fun i => toString env.header.moduleNames[i.toNat]!).getD \"\"\n",
      module, decl);
}

// Two switches must agree with the code below: use_stdin, because pump writes the export to the
// checker's standard input, and print_success_message, because recheck reads its verdict from the
// success text.
std::string checker_config() {
  return R"({"nat_extension":true,"permitted_axioms":["propext","Classical.choice","Quot.sound","Lean.trustCompiler"],)"
         R"("print_success_message":true,"string_extension":true,"unpermitted_axiom_hard_error":true,"use_stdin":true})";
}

// Takes the word after the marker only if it is all digits, with at most one plus sign in front.
// "Checked 1204 declarations" gives 1204; "Checked 1,204" gives 0 because of the comma, and
// recheck treats 0 as not passed.
std::uint64_t checked_count(std::string_view output) {
  const auto at = output.find("Checked ");
  if (at == std::string_view::npos) return 0;
  // 8 is the length of "Checked ", its space included.
  std::size_t i = at + 8;
  while (i < output.size() && is_white(output[i])) ++i;
  std::size_t end = i;
  while (end < output.size() && !is_white(output[end])) ++end;
  std::string_view word = output.substr(i, end - i);
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. With value 1844674407370955161, digit 5 just
    // fits UINT64_MAX, while for digit 6 the limit is 1844674407370955160 and the answer is 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// A final line feed opens no further line: "a\nb\n" is the two lines a and b. Empty lines in
// between are kept and counted.
std::string last_lines(std::string_view output, std::size_t count) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // A carriage return is dropped only as part of a line ending; one at the very end of
    // unfinished output stays.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
  }
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string joined;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

namespace {

// What the pump between the two programs collected.
struct Collected {
  std::string checker_out;
  std::string checker_err;
  std::string exporter_err;
};

// Poll promises room for some bytes, not for all that pump offers. A blocking write could
// therefore stall the loop while the checker's own output pipes fill up.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Streams the exporter's output into the checker's input and collects the
// other three streams, until all four outputs have ended. The exporter's
// standard error is drained all along, so it never blocks on a full pipe.
Collected pump(UniqueFd export_out, UniqueFd export_err, UniqueFd check_in, UniqueFd check_out, UniqueFd check_err) {
  Collected got;
  std::string forward;
  std::size_t forwarded = 0;
  for (UniqueFd* fd : {&export_out, &export_err, &check_in, &check_out, &check_err}) set_nonblocking(fd->get());
  std::array<char, 65536> buffer;
  while (export_out || export_err || check_out || check_err) {
    std::vector<pollfd> entries;
    // With 1 MiB or more unsent, the exporter is left unread until the checker catches up; its
    // pipe then fills and holds it back.
    if (export_out && forward.size() - forwarded < kForwardBound) entries.push_back({export_out.get(), POLLIN, 0});
    // The checker's input is polled only when there is something to send. An idle writable pipe
    // would make every poll return at once and the loop spin.
    if (check_in && forwarded < forward.size()) entries.push_back({check_in.get(), POLLOUT, 0});
    for (UniqueFd* fd : {&export_err, &check_out, &check_err}) {
      if (*fd) entries.push_back({fd->get(), POLLIN, 0});
    }
    if (entries.empty()) break;
    if (::poll(entries.data(), entries.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const pollfd& entry : entries) {
      // Any event bit, POLLHUP and POLLERR included, leads to the read or write, whose result
      // tells data from end or failure.
      if (entry.revents == 0) continue;
      if (check_in && entry.fd == check_in.get()) {
        // A write may take only part of the bytes; forwarded marks where the next one goes on.
        const ssize_t n = ::write(entry.fd, forward.data() + forwarded, forward.size() - forwarded);
        if (n > 0) {
          forwarded += static_cast<std::size_t>(n);
          if (forwarded == forward.size()) {
            forward.clear();
            forwarded = 0;
          }
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          // The checker stopped reading: the rest of the export is dropped.
          check_in.reset();
          forward.clear();
          forwarded = 0;
        }
        continue;
      }
      UniqueFd* source = nullptr;
      std::string* sink = nullptr;
      if (export_out && entry.fd == export_out.get()) {
        source = &export_out;
        // Once the checker's input is closed, the export is still read but thrown away, so that
        // the exporter can run to its end.
        sink = check_in ? &forward : nullptr;
      } else if (export_err && entry.fd == export_err.get()) {
        source = &export_err;
        sink = &got.exporter_err;
      } else if (check_out && entry.fd == check_out.get()) {
        source = &check_out;
        sink = &got.checker_out;
      } else if (check_err && entry.fd == check_err.get()) {
        source = &check_err;
        sink = &got.checker_err;
      }
      if (source == nullptr) continue;
      const ssize_t n = ::read(entry.fd, buffer.data(), buffer.size());
      if (n > 0) {
        if (sink != nullptr) sink->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of stream and lasting errors both close the descriptor, which removes it from the
        // loop's condition; otherwise poll would report it again and again.
        source->reset();
      }
    }
    // The export has ended and all of it is passed on: end of input.
    if (!export_out && check_in && forwarded == forward.size()) check_in.reset();
  }
  return got;
}

}  // namespace

RecheckOutcome recheck(server::Server& server, const fs::path& lake, std::string_view module, std::string_view decl) {
  for (const std::string_view name : {module, decl}) {
    if (!is_checkable_name(name)) return RecheckError{RecheckError::Kind::not_name, std::string(name), {}};
  }
  auto checked = server.check(check_text(module, decl));
  if (!checked) return RecheckError{RecheckError::Kind::server, checked.error().text(), {}};
  std::string found;
  bool quoted = false;
  // The first message wrapped in double quotes is the answer, so "Init.Prelude" with its quotes
  // yields Init.Prelude. Other messages, such as errors about the import, are passed over.
  for (const auto& diagnostic : checked->diagnostics) {
    const std::string_view message = text::trim(diagnostic.message);
    if (message.size() >= 2 && message.front() == '"' && message.back() == '"') {
      found = std::string(message.substr(1, message.size() - 2));
      quoted = true;
      break;
    }
  }
  if (!quoted || found.empty() || found == "?") {
    return RecheckError{RecheckError::Kind::unknown, std::string(decl), std::string(module)};
  }

  quorvane_base::Environment environment = quorvane_base::process_environment();
  environment["PATH"] = toolchain::search_path();

  const auto export_start = Clock::now();
  quorvane_base::ProcessSpec exporter_spec;
  exporter_spec.program = lake;
  exporter_spec.args = {"env", "leanexport", found, "--", std::string(decl)};
  exporter_spec.working_dir = server.root();
  exporter_spec.environment = environment;
  auto exporter = quorvane_base::Child::spawn(exporter_spec);
  if (!exporter) return RecheckError{RecheckError::Kind::run, "leanexport", steps::start_failure_reason(exporter.message())};

  // From here every way out kills and reaps both programs (their Child
  // destructors) and lets the scratch folder go.
  auto folder = scratch::acquire();
  if (!folder) return RecheckError{RecheckError::Kind::run, "nanoda_bin", folder.message()};
  // The process id keeps apart processes that share a folder, the counter calls within one
  // process.
  auto config = (*folder)->write(fmt::format("quorvane-nanoda-{}-{}.json", ::getpid(), config_counter.fetch_add(1)),
                                 checker_config());
  if (!config) return RecheckError{RecheckError::Kind::run, "nanoda_bin", config.message()};
  // Covers the early returns below. It is declared after folder and before checker, so on the way
  // out the checker ends first, then the file goes, then the folder is released.
  struct RemoveConfig {
    fs::path path;
    ~RemoveConfig() {
      std::error_code ignored;
      if (!path.empty()) fs::remove(path, ignored);
    }
  } remove_config{*config};

  // Ends the export span and begins the check span. The exporter keeps running past this point, so
  // export_millis is not the length of the whole export.
  const auto check_start = Clock::now();
  quorvane_base::ProcessSpec checker_spec;
  checker_spec.program = lake;
  checker_spec.args = {"env", "nanoda_bin", config->string()};
  checker_spec.working_dir = server.root();
  checker_spec.environment = environment;
  checker_spec.stdin_mode = quorvane_base::StreamMode::pipe;
  auto checker = quorvane_base::Child::spawn(checker_spec);
  if (!checker) return RecheckError{RecheckError::Kind::run, "nanoda_bin", steps::start_failure_reason(checker.message())};

  // Must come before the waits: a program whose output nobody reads can block on a full pipe and
  // never exit.
  Collected got = pump(exporter->take_stdout(), exporter->take_stderr(), checker->take_stdin(), checker->take_stdout(),
                       checker->take_stderr());
  auto checker_status = checker->wait_for(kForever);
  if (!checker_status) return RecheckError{RecheckError::Kind::run, "nanoda_bin", checker_status.message()};
  auto exporter_status = exporter->wait_for(kForever);
  if (!exporter_status) return RecheckError{RecheckError::Kind::run, "leanexport", exporter_status.message()};
  std::error_code ignored;
  fs::remove(remove_config.path, ignored);
  // An empty path tells the destructor that the file has been dealt with.
  remove_config.path.clear();
  const auto end = Clock::now();

  RecheckReport report;
  report.module = found;
  report.checker = std::string(kChecker);
  report.check_millis = steps::whole_millis(end - check_start);
  report.export_millis = steps::whole_millis(check_start - export_start);
  // The verdict is looked for in both streams, standard output first, so it does not matter which
  // one the checker prints it on.
  const std::string output = text::valid_utf8(got.checker_out) + text::valid_utf8(got.checker_err);
  report.declarations = checked_count(output);
  // All four conditions are needed. The exporter's status counts too, since a checker could accept
  // an export that broke off early, and a count of 0 means nothing was shown to be checked.
  report.ok = checker_status->success() && exporter_status->success() && report.declarations > 0 &&
              output.find("no typechecker errors") != std::string::npos;
  report.report = last_lines(output);
  // Text that is not valid UTF-8 is left out whole, unlike the checker's output, which goes
  // through valid_utf8.
  const std::string exporter_err = text::is_valid_utf8(got.exporter_err) ? got.exporter_err : std::string();
  const std::string_view complaints = text::trim(exporter_err);
  if (!report.ok && !complaints.empty()) report.report += "\n" + std::string(complaints);
  return report;
}

}  // namespace quorvane_lean::recheck
