#include <gtest/gtest.h>

#include "app/menu.hpp"

namespace {

using quorvane_lib::menu::Bar;
using quorvane_lib::menu::Item;

std::vector<std::string> titles(const Item& submenu) {
  std::vector<std::string> out;
  for (const auto& item : submenu.items) out.push_back(item.kind == Item::Kind::Separator ? "-" : item.title);
  return out;
}

const Item& submenu(const Bar& bar, const std::string& title) {
  for (const auto& item : bar) {
    if (item.kind == Item::Kind::Submenu && item.title == title) return item;
  }
  throw std::runtime_error("no submenu " + title);
}

TEST(Menu, help_holds_the_program_items_in_order_with_updates_only_when_configured) {
  const std::vector<std::string> pages = {
      "Quorvane Help", "-", "Control and Automate", "Figure Language", "Python", "Lean",
      "For Agents: the Assistant\u2019s Tools", "-", "How Quorvane Reads Lean",
      "Where References Come From", "About, Acknowledgements and Licence", "-"};
  auto expected_without = pages;
  expected_without.insert(expected_without.end(), {"Free Space or Uninstall\u2026", "Send Feedback\u2026"});
  auto expected_with = pages;
  expected_with.insert(expected_with.end(), {"Check for Updates\u2026", "Free Space or Uninstall\u2026",
                                             "Send Feedback\u2026"});

  auto without = quorvane_lib::menu::build(quorvane_lib::menu::default_bar(), false);
  EXPECT_EQ(titles(submenu(without, "Help")), expected_without);
  EXPECT_EQ(submenu(without, "Help").items.size(), 14u);
  auto with = quorvane_lib::menu::build(quorvane_lib::menu::default_bar(), true);
  EXPECT_EQ(titles(submenu(with, "Help")), expected_with);
  EXPECT_EQ(submenu(with, "Help").items[0].accelerator, "<Control>question");
}

TEST(Menu, zoom_items_lead_an_existing_view_menu_or_make_one) {
  auto bar = quorvane_lib::menu::build(quorvane_lib::menu::default_bar(), false);
  const auto& view = submenu(bar, "View");
  EXPECT_EQ(titles(view), (std::vector<std::string>{"Actual Size", "Zoom In", "Zoom Out", "-", "Full Screen"}));
  EXPECT_EQ(view.items[0].accelerator, "<Control>0");
  EXPECT_EQ(view.items[1].accelerator, "<Control>equal");
  EXPECT_EQ(view.items[2].accelerator, "<Control>minus");

  auto bare = quorvane_lib::menu::build({}, false);
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[0].title, "Help");
  EXPECT_EQ(titles(bare[1]), (std::vector<std::string>{"Actual Size", "Zoom In", "Zoom Out"}));
}

TEST(Menu, chosen_items_reach_the_main_window_as_events_or_zoom_steps) {
  struct Seen {
    std::vector<std::string> log;
  };
  auto run = [](const std::string& id, bool main_exists) {
    Seen seen;
    quorvane_lib::menu::Actions actions{
        [&](const std::string& label, const std::string& event, const nlohmann::json& payload) {
          seen.log.push_back("emit " + label + " " + event + " " + payload.dump());
        },
        [&](const std::string&) { return main_exists; },
        [&](const std::string& label) { seen.log.push_back("focus " + label); },
        [&](std::string_view zoom) { seen.log.push_back("zoom " + std::string(zoom)); }};
    quorvane_lib::menu::on_menu_event(id, actions);
    return seen.log;
  };
  using Log = std::vector<std::string>;
  EXPECT_EQ(run("help:api-lean", true), (Log{"emit main kvd-help \"api-lean\"", "focus main"}));
  EXPECT_EQ(run("help:", true), (Log{"emit main kvd-help \"\"", "focus main"}));
  EXPECT_EQ(run("feedback", true), (Log{"emit main kvd-feedback null", "focus main"}));
  EXPECT_EQ(run("storage", false), (Log{"emit main kvd-storage null"}));
  EXPECT_EQ(run("updates", true), (Log{"emit main kvd-updates null", "focus main"}));
  EXPECT_EQ(run("zoom-in", true), (Log{"zoom zoom-in"}));
  EXPECT_EQ(run("zoom-in", false), (Log{}));
}

}  // namespace
