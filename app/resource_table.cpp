#include "app/resource_table.hpp"

#include <fmt/format.h>

namespace quorvane_lib {

std::uint64_t ResourceTable::add(const std::string& label, std::uint64_t page,
                                 std::shared_ptr<void> resource) {
  std::lock_guard lock(mutex_);
  const std::uint64_t rid = ++next_;
  entries_[rid] = Entry{label, page, std::move(resource)};
  return rid;
}

std::shared_ptr<void> ResourceTable::get(const std::string& label, std::uint64_t page,
                                         std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.label != label || it->second.page != page) return nullptr;
  return it->second.resource;
}

quorvane_base::Result<void> ResourceTable::close(const std::string& label, std::uint64_t page,
                                                 std::uint64_t rid) {
  std::shared_ptr<void> dropped;  // released after the lock
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.label != label || it->second.page != page) {
    return quorvane_base::fail(fmt::format("There is no resource {} to close.", rid));
  }
  dropped = std::move(it->second.resource);
  entries_.erase(it);
  return {};
}

void ResourceTable::drop_window(const std::string& label) {
  std::map<std::uint64_t, Entry> dropped;  // released after the lock
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.label == label) {
      dropped.insert(entries_.extract(it++));
    } else {
      ++it;
    }
  }
}

}  // namespace quorvane_lib
