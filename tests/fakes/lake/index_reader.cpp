// The reader tool's index mode, `quorvane-steps --index PATH ROOT`, played.
// It writes an index to PATH and prints {"declarations":N}, unless the
// environment (which real runs never set) says otherwise:
//
//   QUORVANE_FAKE_INDEX        a file whose text is written as the index
//                              (N counts its lines after the first); without
//                              it, a small index of two declarations
//   QUORVANE_FAKE_INDEX_MODE   "fail": 200 lines on standard error, status 1
//                              "garbage": the index, then bytes that are no count
//                              "half": half the index, then killed by a signal
//                              "hang": sleeps for an hour
//                              "nothing": the count without writing the index

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fake_lake {

int index_reader(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[0] != "--index") {
    std::fputs("usage: quorvane-steps --index PATH ROOT\n", stderr);
    return 64;
  }
  const std::string& path = args[1];
  const char* mode_text = std::getenv("QUORVANE_FAKE_INDEX_MODE");
  const std::string mode = mode_text ? mode_text : "";

  std::string text = "{\"v\":3}\n"
                     "{\"n\":\"Nat.add_comm\",\"k\":\"theorem\",\"m\":\"Mathlib.Algebra.Group.Basic\"}\n"
                     "{\"n\":\"Nat.mul_comm\",\"k\":\"theorem\",\"m\":\"Mathlib.Algebra.Group.Basic\"}\n";
  if (const char* source = std::getenv("QUORVANE_FAKE_INDEX")) {
    std::ifstream in(source, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  const std::size_t count = lines > 0 ? lines - 1 : 0;

  if (mode == "fail") {
    for (int i = 1; i <= 200; ++i) std::fprintf(stderr, "error line %d of %s\n", i, args[2].c_str());
    return 1;
  }
  if (mode == "hang") {
    std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
  }
  if (mode != "nothing") {
    std::ofstream out(path, std::ios::binary);
    if (mode == "half") {
      out << text.substr(0, text.size() / 2);
      out.flush();
      ::raise(SIGKILL);
    }
    out << text;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 73;
    }
  }
  if (mode == "garbage") {
    std::fputs("done \xff\xfe not a count\n", stdout);
    return 0;
  }
  std::printf("{\"declarations\":%zu}\n", count);
  return 0;
}

}  // namespace fake_lake
