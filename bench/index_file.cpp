// Writes the generated Mathlib-sized declaration index (the one search_bench
// searches) to a file, for benchmarks that run the program over it.
// Usage: index_file FILE [ENTRIES] (default 300000).

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "index_generator.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: index_file FILE [ENTRIES]\n");
    return 2;
  }
  const std::size_t entries = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300'000;
  std::ofstream out(argv[1], std::ios::binary);
  out << quorvane_bench::IndexGenerator().generate(entries);
  out.close();
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
