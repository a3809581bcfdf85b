#pragma once
// The shell's state on GTK 3 and WebKitGTK 4.1, shared by the files that
// make it up: gtk_shell.cpp (the Shell's own calls), gtk_windows.cpp (the
// windows, their pages and the menu), gtk_schemes.cpp (the program's URI
// schemes) and gtk_dialogs.cpp (message boxes and file dialogs). Everything
// here runs on the GTK thread except where a comment says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace quorvane_shell {

// Runs `work` on the GTK thread (at once when already there); callable from
// any thread.
void invoke_on_main(std::function<void()> work);

struct Shell::Impl {
  Options options;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  std::vector<WindowSpec> specs;
  std::function<void()> setup_hook;
  std::function<void(const std::string&)> page_load_hook;
  std::function<void(const std::string&)> page_start_hook;
  std::function<void(const std::string&, WindowEvent)> window_event_hook;
  std::function<void(RunEvent)> run_event_hook;
  std::vector<MenuEntry> menu_bar;
  std::function<void(const std::string&)> menu_event_hook;

  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  int exit_status = 0;
  bool activated = false;

  struct Window {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string home_uri;  // the page the window opened with
    std::string own_uri;   // the last page of the program's own origin shown
    bool leave_asked = false;  // the page is being asked whether the window may close
    bool leave_given = false;  // the page said yes (or could not answer): the next close goes through
  };
  // Guards `windows` only for the label lookups made from other threads.
  std::mutex windows_mutex;
  std::map<std::string, Window> windows;

  struct SchemeBinding {
    Impl* impl;
    std::string name;
  };
  std::vector<std::unique_ptr<SchemeBinding>> bindings;

  // The page's answer to whether its window may close, awaited by the
  // script's callback and by the patience timer, whichever comes first.
  struct LeaveQuestion {
    Impl* impl;
    std::string label;
    bool answered = false;
  };

  std::string origin() const;

  // Whether `uri` is a page of the windows' origin.
  bool own_page(const char* uri) const { return uri && std::string_view(uri).starts_with(origin() + "/"); }

  std::string label_of(WebKitWebView* view);

  WebKitWebView* view_of(const std::string& label);

  GtkWindow* window_of(const std::string& label);

  // The web view of the window that has the focus.
  WebKitWebView* active_view();

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

  // The main frame stays on the program's own pages; frames may show the
  // view scheme. Links the reader clicks to the web or to mail go to the
  // system's programs; everything else is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);

  // The top frame shows only the program's own pages. The navigation
  // policy cannot hold it there alone: WebKitGTK does not say whether a
  // navigation is the top frame's or a frame's, and frames must be free to
  // show plug-in views. So a top-frame page of another origin that commits
  // (a page script that sets `location`, a form aimed at the top) is
  // stopped at once and the window's last own page loaded again.
  bool keep_own_origin(WebKitWebView* view);

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);

  // The page (or an automation session) closed itself: the window goes too.
  static void on_view_close(WebKitWebView* view, gpointer);

  // Lets the window close (or keeps it) once, whichever of answer and patience comes first.
  void answer_leave(LeaveQuestion& question, bool leave);

  void ask_leave(const std::string& label, WebKitWebView* view);

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data);

  static void on_destroy(GtkWidget* widget, gpointer data);

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data);

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data);

  // Makes the window's web view and starts loading its page; the window
  // around it is made by `open_window` once the application is running.
  void start_page(const WindowSpec& spec);
  void open_window(const WindowSpec& spec);

  static void on_activate(GApplication*, gpointer data);

  // Items the shell carries out itself, in the window that has the focus.
  bool run_shell_item(std::string_view id);

  static void on_menu_action(GSimpleAction*, GVariant* parameter, gpointer data);

  static void on_startup(GApplication*, gpointer data);

  static void on_shutdown(GApplication*, gpointer data);
};

}  // namespace quorvane_shell
