// Finding a graphics device: a render node or Windows' GPU counts, a display
// card alone does not, and the folders may be missing.

#include "shell/graphics.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/tests/temp_folder.hpp"

TEST(Graphics, a_render_node_or_the_windows_gpu_is_a_graphics_device_and_nothing_else_is) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made under the device folder, with their folders
    bool found;
  };
  const Case cases[] = {
      {"an empty device folder", {}, false},
      {"an empty dri folder", {"dri/"}, false},
      {"a display card alone", {"dri/card0", "dri/by-path/"}, false},
      {"a render node beside the card", {"dri/card0", "dri/renderD128"}, true},
      {"Windows' GPU and no dri folder", {"dxg"}, true},
  };
  for (const Case& c : cases) {
    quorvane_base::testing::TempFolder scratch;
    const auto dev = scratch / "dev";
    std::filesystem::create_directory(dev);
    for (const std::string& file : c.files) {
      const auto path = dev / file;
      std::filesystem::create_directories(file.ends_with('/') ? path : path.parent_path());
      if (!file.ends_with('/')) std::ofstream(path).put('\n');
    }
    EXPECT_EQ(quorvane_shell::has_graphics_device(dev), c.found) << c.name;
  }
  quorvane_base::testing::TempFolder scratch;
  EXPECT_FALSE(quorvane_shell::has_graphics_device(scratch / "missing"));
}
