// Channels and events on their way to the pages: order, batching, closing,
// messages held for fetching, and what ends with a page or a window.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/channels.hpp"
#include "base/json.hpp"

namespace quorvane_lib {
namespace {

using nlohmann::json;

// Stands in for the GTK thread: scheduled work waits until run() and the
// scripts the link evaluates are collected per window.
class FakeWindows {
 public:
  // The lock is needed because senders on several threads may schedule work at the same time.
  PageLink::Schedule schedule() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    };
  }
  // scripts_ has no lock, so this must run on the thread that calls run() and reads the scripts.
  PageLink::Eval eval() {
    return [this](const std::string& label, std::string script) { scripts_[label].push_back(std::move(script)); };
  }
  // Work that schedules more work is carried out too, since the loop ends only on an empty queue.
  // The lock is released before the call: the work may call schedule's function again, which would
  // otherwise block on the same mutex.
  void run() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (work_.empty()) return;
        work = std::move(work_.front());
        work_.pop_front();
      }
      work();
    }
  }
  std::vector<std::string>& scripts(const std::string& label) { return scripts_[label]; }
  // Every entry delivered to the window, in order, parsed from the scripts.
  json entries(const std::string& label) {
    json all = json::array();
    const std::string open = "window.__QUORVANE_IPC__&&window.__QUORVANE_IPC__.deliver(";
    for (const auto& script : scripts_[label]) {
      EXPECT_EQ(script.substr(0, open.size()), open);
      // The length leaves out the opening text and the closing parenthesis, so only the array of
      // entries is parsed.
      auto batch = quorvane_base::parse_json(script.substr(open.size(), script.size() - open.size() - 1));
      EXPECT_TRUE(batch.ok()) << script.substr(0, 200);
      for (auto& entry : *batch) all.push_back(entry);
    }
    return all;
  }

 private:
  std::mutex mutex_;  // guards work_
  std::deque<std::function<void()>> work_;
  std::map<std::string, std::vector<std::string>> scripts_;
};

TEST(Channels, messages_arrive_in_order_in_one_batch_and_the_channel_closes_after_them) {
  FakeWindows windows;
  PageLink link(windows.schedule(), windows.eval());
  const auto page = link.page_started("main");
  {
    ChannelSender sender = link.sender("main", page, 7);
    // The copy shares the channel's numbering and its lifetime. Its message gets index 1, and the
    // channel closes only when both senders are gone at the end of the block.
    ChannelSender copy = sender;
    EXPECT_TRUE(sender.send(json{{"kind", "progress"}, {"done", 1}}));
    EXPECT_TRUE(copy.send(json("two")));
    EXPECT_TRUE(sender.open());
  }
  windows.run();
  EXPECT_EQ(windows.scripts("main").size(), 1u);
  // A message entry holds the channel, its index and the value. The closing entry holds 2, the
  // number of messages sent, which lets the page tell whether one is still to come.
  EXPECT_EQ(windows.entries("main"),
            json::parse(R"([["m",7,0,{"done":1,"kind":"progress"}],["m",7,1,"two"],["c",7,2]])"));
}

TEST(Channels, a_large_message_is_held_for_the_page_to_fetch_once) {
  FakeWindows windows;
  PageLink::Limits limits;
  limits.inline_max = 16;
  PageLink link(windows.schedule(), windows.eval(), limits);
  const auto page = link.page_started("main");
  ChannelSender sender = link.sender("main", page, 3);
  // With its quotes the text is 42 characters long, over the inline limit of 16, while the number
  // 1 is well under it.
  const std::string big(40, 'x');
  EXPECT_TRUE(sender.send(json(big)));
  EXPECT_TRUE(sender.send(json(1)));
  windows.run();
  // The "f" entry tells the page to fetch message 0 itself. The held message uses up its index, so
  // the next one is 1 and the order stays clear.
  EXPECT_EQ(windows.entries("main"), json::parse(R"([["f",3,0],["m",3,1,1]])"));
  auto held = link.fetch_held("main", 3, 0);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(*held, "\"" + big + "\"");
  EXPECT_EQ(link.fetch_held("main", 3, 0).message(), "That channel message is no longer held.");
  EXPECT_FALSE(link.fetch_held("other", 3, 1).ok());
}

TEST(Channels, what_is_held_unread_is_bounded) {
  FakeWindows windows;
  PageLink::Limits limits;
  limits.inline_max = 4;
  // Each text below takes 12 characters with its quotes. One fits into 20 but two would need 24,
  // so the second send is refused. Fetching the first makes room for the third.
  limits.held_max = 20;
  PageLink link(windows.schedule(), windows.eval(), limits);
  ChannelSender sender = link.sender("main", link.page_started("main"), 1);
  EXPECT_TRUE(sender.send(json(std::string(10, 'a'))));
  EXPECT_FALSE(sender.send(json(std::string(10, 'b'))));
  ASSERT_TRUE(link.fetch_held("main", 1, 0).ok());
  EXPECT_TRUE(sender.send(json(std::string(10, 'c'))));
}

TEST(Channels, a_new_page_or_a_gone_window_takes_nothing_more) {
  FakeWindows windows;
  PageLink::Limits limits;
  limits.inline_max = 4;
  PageLink link(windows.schedule(), windows.eval(), limits);
  const auto first = link.page_started("main");
  ChannelSender old_page = link.sender("main", first, 1);
  EXPECT_TRUE(old_page.send(json("held for the old page")));
  EXPECT_TRUE(old_page.send(json(1)));  // queued, never flushed to the old page
  // Starting a page again gives the window a new page id. The sender made for the old id is closed
  // by this, and the message held for it is dropped.
  const auto second = link.page_started("main");
  EXPECT_NE(first, second);
  EXPECT_FALSE(old_page.open());
  EXPECT_FALSE(old_page.send(json(2)));
  EXPECT_FALSE(link.fetch_held("main", 1, 0).ok());

  ChannelSender doc = link.sender("doc", link.page_started("doc"), 2);
  link.window_destroyed("doc");
  EXPECT_FALSE(doc.send(json(1)));
  // 0 stands for a window without a page.
  EXPECT_EQ(link.page_of("doc"), 0u);

  ChannelSender current = link.sender("main", second, 3);
  // After detach even a sender for the current page is refused.
  link.detach();
  EXPECT_FALSE(current.send(json(1)));
  windows.run();
  // Nothing was run before this point, so the message queued for the first page was still waiting
  // when its page went away, and it must not reach the second.
  EXPECT_TRUE(windows.scripts("main").empty());
  EXPECT_TRUE(windows.scripts("doc").empty());
}

TEST(Channels, senders_on_many_threads_keep_each_channels_order) {
  FakeWindows windows;
  PageLink link(windows.schedule(), windows.eval());
  const auto page = link.page_started("main");
  constexpr int kThreads = 4, kMessages = 2000;
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread owns its sender, so the channel closes when the thread's function ends.
        ChannelSender sender = link.sender("main", page, static_cast<std::uint64_t>(t + 1));
        for (int i = 0; i < kMessages; ++i) sender.send(json(i));
      });
    }
    for (auto& thread : threads) thread.join();
  }
  windows.run();
  // Entries of different channels may be mixed, so the expected index is kept for each channel. A
  // missing map entry starts at 0, or at false for closed.
  std::map<std::uint64_t, std::uint64_t> next;
  std::map<std::uint64_t, bool> closed;
  for (const auto& entry : windows.entries("main")) {
    const auto channel = entry[1].get<std::uint64_t>();
    EXPECT_FALSE(closed[channel]);
    // This holds for the closing entry as well, whose number must equal the count of messages
    // already seen.
    EXPECT_EQ(entry[2].get<std::uint64_t>(), next[channel]);
    if (entry[0] == "c") {
      closed[channel] = true;
    } else {
      // Each thread sends its loop counter, so the value has to match the index.
      EXPECT_EQ(entry[3].get<std::uint64_t>(), next[channel]);
      ++next[channel];
    }
  }
  for (int t = 1; t <= kThreads; ++t) {
    EXPECT_EQ(next[t], static_cast<std::uint64_t>(kMessages));
    EXPECT_TRUE(closed[t]);
  }
}

TEST(Channels, scripts_are_cut_at_the_batch_limit_without_splitting_an_entry) {
  FakeWindows windows;
  PageLink::Limits limits;
  limits.batch_max = 100;
  PageLink link(windows.schedule(), windows.eval(), limits);
  ChannelSender sender = link.sender("main", link.page_started("main"), 1);
  for (int i = 0; i < 20; ++i) sender.send(json(std::string(30, static_cast<char>('a' + i))));
  windows.run();
  // An entry here is 42 or 43 characters long. If five scripts were enough, one of them would hold
  // at least four entries, or 168 characters, far over the limit of 100.
  EXPECT_GT(windows.scripts("main").size(), 5u);
  EXPECT_EQ(windows.entries("main").size(), 20u);
}

TEST(Events, reach_only_windows_whose_page_listens) {
  FakeWindows windows;
  PageLink link(windows.schedule(), windows.eval());
  const auto main_page = link.page_started("main");
  const auto doc_page = link.page_started("doc");
  // The doc window listens for a different event, so the kvd-help events below must pass it by.
  link.listen("main", main_page, "kvd-help", 1);
  link.listen("doc", doc_page, "kvd-storage", 1);
  link.listen("doc", main_page, "kvd-help", 2);  // a stale page's listener counts for nothing

  // The result tells whether a listener was there, not whether the script has run; nothing is
  // delivered before windows.run().
  EXPECT_TRUE(link.emit_to("main", "kvd-help", "index"));
  EXPECT_FALSE(link.emit_to("doc", "kvd-help", "index"));
  EXPECT_FALSE(link.emit_to("nowhere", "kvd-help", "index"));
  // emit returns the number of windows reached, here doc alone.
  EXPECT_EQ(link.emit("kvd-storage", nullptr), 1u);
  link.unlisten("main", main_page, "kvd-help", 1);
  EXPECT_FALSE(link.emit_to("main", "kvd-help", "api"));
  windows.run();
  // The second event, "api", was sent after unlisten and is therefore missing.
  EXPECT_EQ(windows.entries("main"), json::parse(R"([["e","kvd-help","index"]])"));
  EXPECT_EQ(windows.entries("doc"), json::parse(R"([["e","kvd-storage",null]])"));

  link.page_started("main");
  EXPECT_FALSE(link.emit_to("main", "kvd-help", "index")) << "a reload drops the old page's listeners";
}

}  // namespace
}  // namespace quorvane_lib
