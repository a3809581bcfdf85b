#include "base/allocator.hpp"

#include <malloc.h>

namespace quorvane_base {

void tune_allocator() {
  // No fast bins. Without this, freeing the records of a few thousand search
  // results spent about half its time in those sweeps.
  ::mallopt(M_MXFAST, 0);
}

}  // namespace quorvane_base
