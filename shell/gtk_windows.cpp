// The shell's windows and what they show: opening them, keeping their top
// frame on the program's own pages, asking a page before its window
// closes, the application's start and the menu's items.
#include <fmt/format.h>

#include <cstring>

#include "shell/graphics.hpp"
#include "shell/gtk_impl.hpp"
#include "shell/menu_model.hpp"
#include "shell/opener.hpp"

namespace quorvane_shell {

namespace {

std::string scheme_of(const char* uri) {
  if (!uri) return {};
  const char* colon = strchr(uri, ':');
  if (!colon) return {};
  return std::string(uri, colon);
}

// A desktop close does not always reach the page as an unload, so the page
// is asked first, through its leave guard; a window closes only on its yes.
// A page that cannot answer (no such function, a failed script, a web
// process that stopped responding) does not keep its window open.
constexpr const char* kAskLeave =
    "const ask = window.__QUORVANE_ASK_LEAVE__;"
    "return typeof ask === 'function' ? (await ask()) === true : true;";
constexpr guint kLeavePatienceMs = 2000;

}  // namespace

std::string Shell::Impl::origin() const {
  return options.page_origin.empty() ? options.origin_scheme + "://localhost" : options.page_origin;
}

std::string Shell::Impl::label_of(WebKitWebView* view) {
  std::lock_guard lock(windows_mutex);
  for (const auto& [label, window] : windows) {
    if (window.view == view) return label;
  }
  return {};
}

WebKitWebView* Shell::Impl::view_of(const std::string& label) {
  std::lock_guard lock(windows_mutex);
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.view;
}

GtkWindow* Shell::Impl::window_of(const std::string& label) {
  std::lock_guard lock(windows_mutex);
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : GTK_WINDOW(it->second.window);
}

// The web view of the window that has the focus.
WebKitWebView* Shell::Impl::active_view() {
  GtkWindow* active = gtk_application_get_active_window(app);
  std::lock_guard lock(windows_mutex);
  for (const auto& [label, window] : windows) {
    if (GTK_WINDOW(window.window) == active) return window.view;
  }
  return nullptr;
}

// The main frame stays on the program's own pages; frames may show the
// view scheme. Links the reader clicks to the web or to mail go to the
// system's programs; everything else is refused.
gboolean Shell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the default handling
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string scheme = scheme_of(uri);

  bool own = scheme == self->options.origin_scheme || self->own_page(uri) || scheme == "kvdview" ||
             (uri && std::string_view(uri) == "about:blank");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  bool clicked = webkit_navigation_action_get_navigation_type(action) ==
                     WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                 type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (clicked && uri) (void)desktop_opener().open(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The top frame shows only the program's own pages. The navigation
// policy cannot hold it there alone: WebKitGTK does not say whether a
// navigation is the top frame's or a frame's, and frames must be free to
// show plug-in views. So a top-frame page of another origin that commits
// (a page script that sets `location`, a form aimed at the top) is
// stopped at once and the window's last own page loaded again.
bool Shell::Impl::keep_own_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string back;
  {
    std::lock_guard lock(windows_mutex);
    for (auto& [label, window] : windows) {
      if (window.view != view) continue;
      if (own_page(uri)) {
        window.own_uri = uri;
        return true;
      }
      back = window.own_uri.empty() ? window.home_uri : window.own_uri;
    }
  }
  webkit_web_view_stop_loading(view);
  if (!back.empty()) webkit_web_view_load_uri(view, back.c_str());
  return false;
}

void Shell::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The old page has gone either way; what was made for it ends.
    if (self->page_start_hook) self->page_start_hook(self->label_of(view));
    self->keep_own_origin(view);
  }
  if (event != WEBKIT_LOAD_FINISHED || !self->page_load_hook) return;
  self->page_load_hook(self->label_of(view));
}

// The page (or an automation session) closed itself: the window goes too.
void Shell::Impl::on_view_close(WebKitWebView* view, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(window)) gtk_widget_destroy(window);
}

// Lets the window close (or keeps it) once, whichever of answer and patience comes first.
void Shell::Impl::answer_leave(LeaveQuestion& question, bool leave) {
  if (question.answered) return;
  question.answered = true;
  GtkWidget* widget = nullptr;
  {
    std::lock_guard lock(windows_mutex);
    auto it = windows.find(question.label);
    if (it == windows.end()) return;
    it->second.leave_asked = false;
    it->second.leave_given = leave;
    widget = it->second.window;
  }
  if (leave) gtk_window_close(GTK_WINDOW(widget));
}

void Shell::Impl::ask_leave(const std::string& label, WebKitWebView* view) {
  auto question = std::make_shared<LeaveQuestion>(LeaveQuestion{this, label});
  webkit_web_view_call_async_javascript_function(
      view, kAskLeave, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<LeaveQuestion>> held(static_cast<std::shared_ptr<LeaveQuestion>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        bool leave = true;
        if (value) {
          leave = jsc_value_is_boolean(value) ? jsc_value_to_boolean(value) != 0 : true;
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        (*held)->impl->answer_leave(**held, leave);
      },
      new std::shared_ptr<LeaveQuestion>(question));
  // While the reader answers the page's question the page stays responsive;
  // a page that stops responding is not waited for.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kLeavePatienceMs,
      [](gpointer data) -> gboolean {
        auto& question = **static_cast<std::shared_ptr<LeaveQuestion>*>(data);
        if (question.answered) return G_SOURCE_REMOVE;
        WebKitWebView* asked = question.impl->view_of(question.label);
        if (asked && webkit_web_view_get_is_web_process_responsive(asked)) return G_SOURCE_CONTINUE;
        question.impl->answer_leave(question, true);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<LeaveQuestion>(question),
      [](gpointer data) { delete static_cast<std::shared_ptr<LeaveQuestion>*>(data); });
}

gboolean Shell::Impl::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  std::string label;
  WebKitWebView* view = nullptr;
  bool ask = false;
  {
    std::lock_guard lock(self->windows_mutex);
    for (auto& [l, w] : self->windows) {
      if (w.window != widget) continue;
      label = l;
      if (!w.leave_given) {
        // A second close while the page is asked waits for the same answer.
        ask = !w.leave_asked;
        view = w.view;
        w.leave_asked = true;
      }
    }
  }
  if (view) {
    if (ask) self->ask_leave(label, view);
    return TRUE;
  }
  if (self->window_event_hook) self->window_event_hook(label, WindowEvent::CloseRequested);
  return FALSE;  // let it close
}

void Shell::Impl::on_destroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  std::string label;
  {
    std::lock_guard lock(self->windows_mutex);
    for (auto it = self->windows.begin(); it != self->windows.end(); ++it) {
      if (it->second.window == widget) {
        label = it->first;
        self->windows.erase(it);
        break;
      }
    }
  }
  if (self->window_event_hook && !label.empty()) {
    self->window_event_hook(label, WindowEvent::Destroyed);
  }
}

WebKitWebView* Shell::Impl::on_automation_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  return self->view_of("main");
}

void Shell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

void Shell::Impl::start_page(const WindowSpec& spec) {
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
      options.automation && spec.label == "main" ? TRUE : FALSE, nullptr)));
  if (!options.page_script.empty()) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    WebKitUserScript* script = webkit_user_script_new(
        options.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Without a graphics device the page is drawn without compositing: Mesa's
  // software GL took twice the processor time, and close to half as much memory
  // again, up to a few seconds after the first page showed.
  static const bool gpu = has_graphics_device();
  if (!gpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  std::string url = origin() + "/" + spec.url;
  {
    std::lock_guard lock(windows_mutex);
    windows[spec.label] = Window{nullptr, view, url, {}};
  }
  webkit_web_view_load_uri(view, url.c_str());
}

void Shell::Impl::open_window(const WindowSpec& spec) {
  WebKitWebView* view = view_of(spec.label);
  if (!view) {
    start_page(spec);
    view = view_of(spec.label);
  }
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
  // Each window in a group of its own, so that a message box or file
  // dialog attached to one window blocks that window only.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(window));
  g_object_unref(group);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_object_unref(view);  // the window holds it now
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  {
    std::lock_guard lock(windows_mutex);
    windows[spec.label].window = window;
  }

  if (spec.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (spec.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (spec.visible) gtk_widget_show_all(window);
  if (spec.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
}

void Shell::Impl::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // Activation can come again (a second launch); the windows exist once.
  if (self->activated) return;
  self->activated = true;
  if (self->setup_hook) self->setup_hook();
  for (const auto& spec : self->specs) self->open_window(spec);
  if (self->run_event_hook) self->run_event_hook(RunEvent::Ready);
}

// Items the shell carries out itself, in the window that has the focus.
bool Shell::Impl::run_shell_item(std::string_view id) {
  GtkWindow* active = gtk_application_get_active_window(app);
  auto edit = [this](const char* command) {
    if (WebKitWebView* view = active_view()) webkit_web_view_execute_editing_command(view, command);
  };
  if (id == "close-window") {
    if (active) gtk_window_close(active);
  } else if (id == "quit") {
    g_application_quit(G_APPLICATION(app));
  } else if (id == "cut") {
    edit(WEBKIT_EDITING_COMMAND_CUT);
  } else if (id == "copy") {
    edit(WEBKIT_EDITING_COMMAND_COPY);
  } else if (id == "paste") {
    edit(WEBKIT_EDITING_COMMAND_PASTE);
  } else if (id == "select-all") {
    edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
  } else if (id == "fullscreen") {
    if (active) {
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(active));
      bool full = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
      full ? gtk_window_unfullscreen(active) : gtk_window_fullscreen(active);
    }
  } else if (id == "minimize") {
    if (active) gtk_window_iconify(active);
  } else {
    return false;
  }
  return true;
}

void Shell::Impl::on_menu_action(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
  std::string id = g_variant_get_string(parameter, nullptr);
  if (self->run_shell_item(id)) return;
  if (self->menu_event_hook) self->menu_event_hook(id);
}

void Shell::Impl::on_startup(GApplication*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (self->menu_bar.empty()) return;
  GSimpleAction* action = g_simple_action_new(kMenuAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(action, "activate", G_CALLBACK(on_menu_action), self);
  g_action_map_add_action(G_ACTION_MAP(self->app), G_ACTION(action));
  g_object_unref(action);
  GMenu* model = build_menu_model(self->menu_bar);
  gtk_application_set_menubar(self->app, G_MENU_MODEL(model));
  g_object_unref(model);
  for (const auto& [detailed, accelerator] : menu_accelerators(self->menu_bar)) {
    const char* accels[] = {accelerator.c_str(), nullptr};
    gtk_application_set_accels_for_action(self->app, detailed.c_str(), accels);
  }
}

void Shell::Impl::on_shutdown(GApplication*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (self->run_event_hook) self->run_event_hook(RunEvent::Exit);
}

}  // namespace quorvane_shell
