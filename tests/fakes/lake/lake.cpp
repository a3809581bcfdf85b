// The fake Lean toolchain, one program for every tool: it plays the tool it
// is started as (the file name it is called by) and the subcommand it is given.

#include <cstdio>
#include <string>
#include <vector>

#include "fake_lake.hpp"
#include "fake_tools.hpp"

namespace fake_lake {
// `quorvane-steps --index PATH ROOT` (index_reader.cpp).
int index_reader(const std::vector<std::string>& args);
}  // namespace fake_lake

int main(int argc, char** argv) {
  std::string name = argc > 0 ? argv[0] : "lake";
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  if (name == "lake" && !args.empty() && args.front() == "serve") return fake_lake::serve(args);
  if (name == "lake" && args == std::vector<std::string>{"build"}) return fake_lake::build(args, "/proc/self/exe");
  if (name == "lake" && args == std::vector<std::string>{"exe", "cache", "get"}) return fake_lake::cache_get(args);
  if (name == "lake" && !args.empty() && args.front() == "env") return fake_lake::env(args, argc > 0 ? argv[0] : "lake");
  if (name == "quorvane-steps" && !args.empty() && args.front() == "--index") return fake_lake::index_reader(args);
  if (name == "quorvane-steps") return fake_lake::steps_reader(args);
  if (name == "leanexport") return fake_lake::leanexport(args);
  if (name == "nanoda_bin") return fake_lake::nanoda_bin(args);

  std::string called = name;
  for (const auto& arg : args) called += " " + arg;
  std::fprintf(stderr, "fake lake: `%s` is not played by this fake yet\n", called.c_str());
  return 2;
}
