#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "config.hpp"
#include "lib/dispatch.hpp"
#include "runtime/runtime.hpp"
#include "url/url.hpp"

namespace velmora::lib {
namespace {

constexpr std::size_t kContextStack = 8u << 20;  // 8 MiB

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(1);
}

struct LaunchState {
  bool hidden = false;
};

// Runs `build` on a new thread with an 8 MiB stack and waits for it. A failure to create the
// thread is fatal; an exception while building ends the process with status 101.
void build_on_context_thread(void (*build)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto fn = reinterpret_cast<void (*)()>(arg);
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "building the generated application context panicked: %s\n", e.what());
      std::_Exit(101);
    } catch (...) {
      std::fprintf(stderr, "building the generated application context panicked\n");
      std::_Exit(101);
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, reinterpret_cast<void*>(build)) != 0) {
    pthread_attr_destroy(&attr);
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

// The generated context; its contents come from the built-in configuration.
void build_context() {}

bool allow_app_navigation(const std::string& url) {
  std::string_view u = url;
  const auto origin = shell::APP_ORIGIN;
  if (u.substr(0, origin.size()) == origin &&
      (u.size() == origin.size() || u[origin.size()] == '/'))
    return true;
  return u.substr(0, 6) == "about:";
}

}  // namespace

LaunchOptions parse_launch(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == config::HIDDEN_ARG) {
      options.hidden = true;
      continue;
    }
#ifdef VELMORA_TESTING
    if (arg == config::AUTOMATION_ARG) {
      options.automation = true;
      continue;
    }
#endif
    options.args.emplace_back(arg);
  }
  return options;
}

bool started_hidden(const shell::App& app) {
  auto state = app.get<LaunchState>();
  return state && state->hidden;
}

shell::WindowSpec main_window_spec(bool hidden) {
  shell::WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  spec.title = std::string(config::PRODUCT_NAME);
  spec.width = 1360;
  spec.height = 880;
  spec.min_width = 900;
  spec.min_height = 600;
  spec.init_script = "Object.freeze(Object.prototype);";
  spec.visible = !hidden;
  spec.focused = !hidden;
  spec.on_navigation = allow_app_navigation;
  spec.title_bar_overlay = true;
  spec.hidden_title = true;
  spec.traffic_lights = std::pair{18.0, 12.0};
  spec.transparent = true;
  spec.effect = "sidebar";
  spec.effect_state = "followsWindowActiveState";
  return spec;
}

Status setup_app(shell::App& app) {
  auto main = app.build_window(main_window_spec(started_hidden(app)));
  if (!main) return main.error();
  return ok_status();
}

void on_run_event(shell::App& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::exit:
      break;
    case shell::RunEvent::Kind::exit_requested:
      // Without a code the program stays in the tray.
      if (!event.code) event.prevent_exit = true;
      break;
    case shell::RunEvent::Kind::reopen:
      if (!event.has_visible_windows) {
        if (auto w = app.window("main")) {
          (*w)->unminimize();
          (*w)->show();
          (*w)->set_focus();
        }
      }
      break;
  }
}

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) {
  if (auto w = app.window("main")) {
    (*w)->unminimize();
    (*w)->show();
    (*w)->set_focus();
  }
}

int run(const LaunchOptions& options, std::shared_ptr<shell::Backend> backend) {
  // A constant that does not parse is a build fault.
  if (!url::parse(config::PRODUCTION_URL)) fatal("PRODUCTION_URL is a valid URL");

  shell::AppConfig app_config{std::string(config::IDENTIFIER), options.args, options.automation};
  shell::Builder builder(app_config, std::move(backend));
  shell::App app = builder.app();

  auto launch = std::make_shared<LaunchState>();
  launch->hidden = options.hidden;
  app.manage(launch);

  builder.on_invoke(
      [app](shell::Invocation& invocation) mutable { return invoke_dispatch(app, invocation); });
  builder.on_second_instance(on_second_instance);
  builder.setup(setup_app);

  build_on_context_thread(build_context);

  int code = builder.run(on_run_event);
  rt::shutdown();
  app.state().clear();
  return code;
}

}  // namespace velmora::lib
