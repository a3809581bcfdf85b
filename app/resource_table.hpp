#pragma once
// The shell's resources: objects the core keeps for a window's page between
// calls (a pending update, its downloaded bytes), addressed by number. The
// page closes them with `plugin:resources|close`; a new page in the window
// or the window's end drops what the old page left open.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"

namespace quorvane_lib {

class ResourceTable {
 public:
  // Keeps `resource` for the window's page; answers its number (never 0).
  std::uint64_t add(const std::string& label, std::uint64_t page, std::shared_ptr<void> resource);
  // The resource when it is the page's and still open, else nullptr.
  std::shared_ptr<void> get(const std::string& label, std::uint64_t page, std::uint64_t rid) const;
  // Drops the resource; fails with "There is no resource {} to close." when
  // the page has none of that number.
  quorvane_base::Result<void> close(const std::string& label, std::uint64_t page, std::uint64_t rid);
  // Drops everything the window's pages hold.
  void drop_window(const std::string& label);

 private:
  struct Entry {
    std::string label;
    std::uint64_t page = 0;
    std::shared_ptr<void> resource;
  };
  mutable std::mutex mutex_;  // guards next_ and entries_
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace quorvane_lib
