// The shell on GTK 3 and WebKitGTK 4.1: the Shell's own calls (building the
// application and its web context, running it, scripts into a window) and
// the desktop opener. Work from other threads arrives on the GTK thread
// through invoke_on_main; see gtk_impl.hpp for the files beside this one.
#include <fmt/format.h>

#include "shell/gtk_impl.hpp"
#include "shell/opener.hpp"

namespace quorvane_shell {

using quorvane_base::fail;
using quorvane_base::Result;

namespace {

Result<void> launch_with_desktop(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no program opens it";
    if (error) g_error_free(error);
    return fail(fmt::format("The address could not be opened: {}", message));
  }
  return {};
}

}  // namespace

// Runs `work` on the GTK thread (at once when already there).
void invoke_on_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Shell::Shell(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

Shell::~Shell() {
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->app) g_object_unref(impl_->app);
}

void Shell::register_scheme(std::string name, SchemeHandler handler) {
  impl_->schemes.emplace_back(std::move(name), std::move(handler));
}
void Shell::add_window(WindowSpec spec) { impl_->specs.push_back(std::move(spec)); }
void Shell::set_setup_hook(std::function<void()> hook) { impl_->setup_hook = std::move(hook); }
void Shell::set_page_load_hook(std::function<void(const std::string&)> hook) {
  impl_->page_load_hook = std::move(hook);
}
void Shell::set_page_start_hook(std::function<void(const std::string&)> hook) {
  impl_->page_start_hook = std::move(hook);
}
void Shell::set_window_event_hook(std::function<void(const std::string&, WindowEvent)> hook) {
  impl_->window_event_hook = std::move(hook);
}
void Shell::set_run_event_hook(std::function<void(RunEvent)> hook) {
  impl_->run_event_hook = std::move(hook);
}
void Shell::set_menu(std::vector<MenuEntry> bar) { impl_->menu_bar = std::move(bar); }
void Shell::set_menu_event_hook(std::function<void(const std::string&)> hook) {
  impl_->menu_event_hook = std::move(hook);
}

std::string Shell::origin() const { return impl_->origin(); }

Result<void> Shell::build() {
  const auto& options = impl_->options;
  // Named before GTK starts, which takes the window class from the name.
  g_set_prgname(options.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("cannot open the display (is DISPLAY set?)");
  }
  // The class as the name is written: GTK would capitalise its first letter,
  // and the desktop entry's StartupWMClass names it as written.
  gdk_set_program_class(options.identifier.c_str());
  if (!options.icon_rgba.empty() && options.icon_side > 0 &&
      options.icon_rgba.size() == std::size_t(options.icon_side) * std::size_t(options.icon_side) * 4) {
    // The pixels are compiled in and live as long as the program.
    GBytes* bytes = g_bytes_new_static(options.icon_rgba.data(), options.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, options.icon_side,
                                                options.icon_side, options.icon_side * 4);
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.website_data_dir.c_str(), "base-cache-directory",
      options.website_cache_dir.c_str(), nullptr);
  impl_->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!impl_->context) return fail("the web context could not be made");

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  std::vector<std::string> names{options.origin_scheme};
  for (const auto& [name, handler] : impl_->schemes) {
    if (name != options.origin_scheme) names.push_back(name);
  }
  for (const auto& name : names) {
    auto binding = std::make_unique<Impl::SchemeBinding>(Impl::SchemeBinding{impl_.get(), name});
    webkit_web_context_register_uri_scheme(impl_->context, name.c_str(), Impl::on_scheme_request,
                                           binding.get(), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    impl_->bindings.push_back(std::move(binding));
  }

  if (options.automation) {
    webkit_web_context_set_automation_allowed(impl_->context, TRUE);
    g_signal_connect(impl_->context, "automation-started",
                     G_CALLBACK(Impl::on_automation_started), impl_.get());
  }

  // The web process takes longer to start than anything else the window
  // needs: each configured window's page starts loading now, before the
  // application registers itself and its windows are made, and nothing of it
  // is answered before the event loop runs.
  for (const auto& spec : impl_->specs) impl_->start_page(spec);
  impl_->app = gtk_application_new(options.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  if (!impl_->app) return fail("the application could not be made");
  g_signal_connect(impl_->app, "startup", G_CALLBACK(Impl::on_startup), impl_.get());
  g_signal_connect(impl_->app, "activate", G_CALLBACK(Impl::on_activate), impl_.get());
  g_signal_connect(impl_->app, "shutdown", G_CALLBACK(Impl::on_shutdown), impl_.get());
  return {};
}

int Shell::run() {
  char* argv[] = {const_cast<char*>("quorvane"), nullptr};
  int status = g_application_run(G_APPLICATION(impl_->app), 1, argv);
  return impl_->exit_status != 0 ? impl_->exit_status : status;
}

void Shell::exit(int status) {
  Impl* impl = impl_.get();
  invoke_on_main([impl, status] {
    impl->exit_status = status;
    if (impl->app) g_application_quit(G_APPLICATION(impl->app));
  });
}

void Shell::run_on_main(std::function<void()> work) { invoke_on_main(std::move(work)); }

void Shell::eval(const std::string& label, std::string script) {
  Impl* impl = impl_.get();
  invoke_on_main([impl, label, script = std::move(script)] {
    if (WebKitWebView* view = impl->view_of(label)) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

void Shell::call_async(const std::string& label, std::string body,
                       std::function<void(Result<std::string>)> done) {
  Impl* impl = impl_.get();
  invoke_on_main([impl, label, body = std::move(body), done = std::move(done)]() mutable {
    WebKitWebView* view = impl->view_of(label);
    if (!view) {
      done(fail(fmt::format("no window {}", label)));
      return;
    }
    auto* boxed = new std::function<void(Result<std::string>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Result<std::string>)>> callback(
              static_cast<std::function<void(Result<std::string>)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            std::string message = error ? error->message : "the script failed";
            if (error) g_error_free(error);
            (*callback)(fail(message));
            return;
          }
          char* json = jsc_value_to_json(value, 0);
          std::string text = json ? json : "null";
          g_free(json);
          g_object_unref(value);
          (*callback)(text);
        },
        boxed);
  });
}

bool Shell::has_window(const std::string& label) const { return impl_->view_of(label) != nullptr; }

void Shell::focus(const std::string& label) {
  if (GtkWindow* window = impl_->window_of(label)) gtk_window_present(window);
}

Result<void> Shell::set_zoom(const std::string& label, double factor) {
  WebKitWebView* view = impl_->view_of(label);
  if (!view) return fail(fmt::format("no window {}", label));
  webkit_web_view_set_zoom_level(view, factor);
  return {};
}

// ---------------------------------------------------------------- opener

const Opener& desktop_opener() {
  static const Opener desktop(launch_with_desktop);
  return desktop;
}

}  // namespace quorvane_shell

