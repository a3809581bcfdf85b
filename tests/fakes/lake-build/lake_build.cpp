// lake update | lake build TARGET…, run in the plug-in libraries' project
// (inside the sandbox, as the real one is). For each "libs/{dir}" named by a
// "path = " line of lakefile.toml it writes ".lake/build/lib/lean/{dir}.olean".
// The control file "fake-lake-control" in the project may hold lines:
//   fail-update           `lake update` fails with "error: no network"
//   fail TEXT             `lake build` of a target containing TEXT fails
//                         with "error: TEXT does not build"
//   no-olean              builds succeed and write nothing
//   chatty N              each run first prints N numbered lines

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string verb = argv[1];
  std::vector<std::string> control;
  {
    std::ifstream in("fake-lake-control");
    for (std::string line; std::getline(in, line);) control.push_back(line);
  }
  for (const auto& line : control) {
    if (line.rfind("chatty ", 0) == 0) {
      const int n = std::stoi(line.substr(7));
      for (int i = 1; i <= n; ++i) std::printf("%s line %d\n", verb.c_str(), i);
    }
  }
  if (verb == "update") {
    for (const auto& line : control) {
      if (line == "fail-update") {
        std::fprintf(stderr, "warning: looking\nerror: no network\n");
        return 1;
      }
    }
    std::printf("updated\n");
    return 0;
  }
  if (verb != "build") return 2;
  for (int i = 2; i < argc; ++i) {
    for (const auto& line : control) {
      if (line.rfind("fail ", 0) == 0 && std::string(argv[i]).find(line.substr(5)) != std::string::npos) {
        std::fprintf(stderr, "error: %s does not build\nsee above\n", line.substr(5).c_str());
        return 1;
      }
    }
  }
  for (const auto& line : control) {
    if (line == "no-olean") return 0;
  }
  std::ifstream lakefile("lakefile.toml");
  for (std::string line; std::getline(lakefile, line);) {
    const std::string prefix = "path = \"libs/";
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string dir = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    const fs::path out = fs::path("libs") / dir / ".lake/build/lib/lean";
    fs::create_directories(out);
    std::ofstream(out / (dir + ".olean")) << "olean";
  }
  std::printf("built\n");
  return 0;
}
