#pragma once
// The memory allocator's settings for the whole program.

namespace quorvane_base {

// Sets glibc's allocator up for a program that builds and frees many small
// values at a time (JSON records, lists of them): freed small blocks are
// merged into their neighbours as they are freed, rather than first set aside
// unmerged in the allocator's fast bins and all merged in one sweep the next
// time a large block is freed or asked for. Each thread's cache of recently
// freed small blocks still serves the quick reuse the fast bins were for.
// Called once at start, before other threads run; the program's benchmarks
// call it too, so that they measure what the program does.
void tune_allocator();

}  // namespace quorvane_base
