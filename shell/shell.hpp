#pragma once
// The desktop shell: the GTK application, its windows with their web views,
// the program's custom URI schemes, and the hooks through which the rest of
// the program hears of readiness, page loads, windows and exit.
//
// This header is free of GTK and WebKit so that the rest of the program and
// its tests never include them. Everything that touches GTK runs on the
// thread that calls run(); the thread-safe members say so.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace quorvane_shell {

struct WindowSpec {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";  // relative to the program's origin
  int width = 1200;
  int height = 800;
  int min_width = 640;
  int min_height = 480;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
};

// One request to a custom URI scheme, as the page made it.
struct Request {
  std::string scheme;
  std::string uri;
  std::string path;    // still percent-encoded
  std::string method;  // "GET", "POST", ...
  std::string origin;  // the page's origin ("quorvane://localhost"), empty when none was sent
  std::string window_label;  // the calling window, empty when unknown
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, names as written

  // The first header of this name (compared without case), or empty.
  std::string header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string content_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Completes one scheme request. Copyable; any copy may answer, once, from
// any thread. A request that is never answered is answered 500 when the
// last copy goes.
class Responder {
 public:
  struct State;
  explicit Responder(std::shared_ptr<State> state);
  void respond(Response response) const;

 private:
  std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(Request, Responder)>;

enum class RunEvent { Ready, Exit };
enum class WindowEvent { CloseRequested, Destroyed };

// One entry of the menu bar. Separators divide a submenu into groups.
struct MenuEntry {
  enum class Kind { Action, Separator, Submenu };
  Kind kind = Kind::Action;
  std::string id;           // handed to the menu-event hook when chosen
  std::string title;        // shown as written (no mnemonics)
  std::string accelerator;  // GTK's form, "<Control>equal"; empty for none
  std::vector<MenuEntry> items;  // a submenu's entries
};

// A native message box. `buttons` empty: one button, the platform's OK;
// otherwise the accepting button's label, then the refusing one's.
struct MessageBox {
  enum class Kind { Info, Warning, Error };
  std::string title;
  std::string message;
  Kind kind = Kind::Info;
  std::vector<std::string> buttons;
};

// A native file dialog.
struct FileChooser {
  enum class Mode { Open, Save, Folder };
  Mode mode = Mode::Open;
  std::string title;
  std::string filter_name;              // no filter when empty
  std::vector<std::string> extensions;  // without the dot, matched without case
  std::string proposed_name;            // Save: the name offered
};

// The local path picked, nothing when the user cancelled, or the failure
// (a pick that is not a local file).
using ChosenFile = quorvane_base::Result<std::optional<std::filesystem::path>>;

struct Options {
  // The application's id, also its program name and window class, so that
  // the desktop matches its windows to the desktop entry of that name.
  std::string identifier = "org.quorvane.desktop";
  std::string origin_scheme = "quorvane";  // the program's own pages
  // When set, the windows show the pages of this origin
  // ("http://localhost:1420", a development server) in place of those of
  // the program's own scheme, and keep their top frame on it.
  std::string page_origin;
  // Every window's icon: straight RGBA rows of a square, `icon_side` pixels
  // a side; no icon when empty.
  std::span<const std::uint8_t> icon_rgba;
  int icon_side = 0;
  std::filesystem::path website_data_dir;   // local storage and the like
  std::filesystem::path website_cache_dir;
  bool automation = false;  // let WebKitWebDriver drive the main window
  // Run at the start of every document in each window's top frame, before
  // the page's own scripts; frames and workers never run it.
  std::string page_script;
};

class Shell {
 public:
  explicit Shell(Options options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Set up before build(), in the order the program wants them.
  void register_scheme(std::string name, SchemeHandler handler);
  void add_window(WindowSpec spec);
  void set_setup_hook(std::function<void()> hook);
  void set_page_load_hook(std::function<void(const std::string& label)> hook);
  // A new page has started in the window (its document is committed, its
  // scripts not yet run); what the old page held ends with it.
  void set_page_start_hook(std::function<void(const std::string& label)> hook);
  void set_window_event_hook(std::function<void(const std::string& label, WindowEvent)> hook);
  void set_run_event_hook(std::function<void(RunEvent)> hook);
  // The menu bar of every window, and the hook that hears the chosen items
  // on the GTK thread. The shell carries out its own items itself, in the
  // window that has the focus, and the hook never hears them: "close-window",
  // "quit", "cut", "copy", "paste", "select-all", "fullscreen", "minimize".
  void set_menu(std::vector<MenuEntry> bar);
  void set_menu_event_hook(std::function<void(const std::string& id)> hook);

  // Opens the display and registers the schemes; fails when there is no
  // display or the web context cannot be made.
  quorvane_base::Result<void> build();

  // The event loop, on the calling thread, until the last window closes or
  // exit() is asked for. Answers the exit status.
  int run();

  // Thread-safe.
  void exit(int status);
  void run_on_main(std::function<void()> work);
  void eval(const std::string& label, std::string script);
  // Runs an async function body in the window's page and hands its result,
  // as JSON text, to `done` on the GTK thread.
  void call_async(const std::string& label, std::string body,
                  std::function<void(quorvane_base::Result<std::string>)> done);

  // Native dialogs, attached to the window `label` when it exists and shown
  // unattached otherwise. Thread-safe; they return at once and call `done`
  // once, on the GTK thread, when the dialog goes, however it is closed:
  // `accepted` is true only for the accepting button.
  void message_box(const std::string& label, MessageBox box, std::function<void(bool accepted)> done);
  void choose_file(const std::string& label, FileChooser chooser, std::function<void(ChosenFile)> done);

  // On the GTK thread only (hooks run there).
  bool has_window(const std::string& label) const;
  // Brings the window to the front.
  void focus(const std::string& label);
  // Sets the zoom factor of the window's web view; fails when there is none.
  quorvane_base::Result<void> set_zoom(const std::string& label, double factor);

  // The origin of the program's own pages, "quorvane://localhost" (or the
  // page origin the options name).
  std::string origin() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Opener;

// The desktop's opener (browser, mail client) behind the opener's check
// (shell/opener.hpp): web and mail addresses go, anything else is refused.
// Links the reader clicks in a page go through it too. Thread-safe.
const Opener& desktop_opener();

}  // namespace quorvane_shell
