#include "lib/run.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "api/api.hpp"
#include "browser/browser.hpp"
#include "browser/commands.hpp"
#include "browser/tabs.hpp"
#include "browser/testing.hpp"
#include "commands/app_commands.hpp"
#include "companion/browser_tools.hpp"
#include "companion/commands.hpp"
#include "companion/credential_tools.hpp"
#include "companion/disk.hpp"
#include "companion/folder_tools.hpp"
#include "companion/fs_tools.hpp"
#include "companion/mod.hpp"
#include "companion/modelproxy.hpp"
#include "companion/sandbox.hpp"
#include "companion/service_tools.hpp"
#include "companion/wiring.hpp"
#include "config.hpp"
#include "context/assets.hpp"
#include "context/context.hpp"
#include "context/serve.hpp"
#include "deeplink/deeplink.hpp"
#include "deeplink/plugin.hpp"
#include "desktop/desktops.hpp"
#include "desktop/install.hpp"
#include "events/setup.hpp"
#include "files/save.hpp"
#include "imagecache/imagecache.hpp"
#include "lib/dispatch.hpp"
#include "menu/menu.hpp"
#include "nav/nav.hpp"
#include "prefs/commands.hpp"
#include "protocol/protocol.hpp"
#include "quick/quick.hpp"
#include "quick/shortcut.hpp"
#include "quick/testing.hpp"
#include "runtime/runtime.hpp"
#include "selftest/selftest.hpp"
#include "session/session.hpp"
#include "shell/menu.hpp"
#include "shell/shortcut.hpp"
#include "shellops/operations.hpp"
#include "shellops/plugins.hpp"
#include "theme/theme.hpp"
#include "tray/tray.hpp"
#include "url/url.hpp"
#include "windowstate/windowstate.hpp"

namespace velmora::lib {
namespace {

constexpr std::size_t kContextStack = 8u << 20;  // 8 MiB

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(1);
}

struct LaunchState {
  bool hidden = false;
  bool quick = false;  // "--quick": the quick window is shown once the setup is done
  // The windowed tests drive the quick window: WebDriver finds only a window that exists when
  // its session starts, so it is built at start instead of when first shown.
  bool quick_driven = false;
};

struct ContextJob {
  std::optional<Result<context::GeneratedContext>> result;
};

// Runs the context build on a new thread with an 8 MiB stack and waits for it. A failure to
// create the thread is fatal; an exception while building ends the process with status 101.
context::GeneratedContext build_on_context_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  auto body = [](void* arg) -> void* {
    auto* out = static_cast<ContextJob*>(arg);
    try {
      out->result = context::build_context(context::embedded_assets());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "building the generated application context panicked: %s\n", e.what());
      std::_Exit(101);
    } catch (...) {
      std::fprintf(stderr, "building the generated application context panicked\n");
      std::_Exit(101);
    }
    return nullptr;
  };
  pthread_t thread;
  if (pthread_create(&thread, &attr, body, &job) != 0) {
    pthread_attr_destroy(&attr);
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "building the generated application context panicked: %s\n",
                 job.result ? std::string(job.result->error().code()).c_str() : "no result");
    std::_Exit(101);
  }
  return std::move(job.result->value());
}

std::optional<std::filesystem::path> image_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return imagecache::folder_under(home);
}

// What a page's call may carry. JSON arguments: a disk write's text at its limit with every
// byte written as JSON writes a control character ("\u0001", six bytes), and room for the
// rest. Raw bytes: the largest file a save takes.
shell::IpcLimits ipc_limits() {
  return {6 * companion::disk::TEXT_LIMIT + 64 * 1024, files::MAX_SAVE_BYTES};
}

}  // namespace

void on_window_event(const shell::App& app, shell::WindowEvent& event) {
  if (event.label == "main") nav::on_main_window_event(app, event);
  quick::on_window_event(app, event);
}

void register_commands(ipc::Registry& commands) {
  commands::register_commands(commands);
  prefs::register_commands(commands,
                           prefs::Effects{[](const shell::App& app, const std::string& next) {
                                            return quick::change_shortcut(app, next);
                                          },
                                          [](const shell::App& app) {
                                            events::refresh_tray(app);
                                            menu::refresh_menu(app);
                                          }});
  files::register_commands(commands);
  quick::register_commands(commands);
  selftest::register_commands(commands);
  desktop::register_commands(commands);
  events::register_commands(commands);
  browser::register_commands(commands);
  companion::register_commands(commands);
}

std::shared_ptr<companion::ToolTable> build_tool_table() {
  namespace tools = companion::tools;
  auto table = std::make_shared<companion::ToolTable>();
  tools::register_workspace_tools(*table);
  auto policy = std::make_shared<const tools::FolderPolicy>(
      tools::folder_policy(config::IDENTIFIER, companion::default_root(config::IDENTIFIER)));
  tools::register_folder_tools(*table, std::move(policy));
  companion::sandbox::register_tools(*table);
  tools::register_service_tools(*table);
  tools::register_browser_tools(*table);
  tools::register_credential_tools(*table);
  return table;
}

Tables build_tables() {
  auto commands = std::make_shared<ipc::Registry>();
  register_commands(*commands);
  auto operations = std::make_shared<ipc::Registry>();
  shellops::register_operations(*operations);
  return Tables{std::move(commands), std::move(operations)};
}

std::string describe_tables(const Tables& tables) {
  std::string out = "{\n  \"note\": \"generated by make commands-table: do not edit\"";
  for (const auto& [name, registry] :
       {std::pair{"commands", tables.commands}, std::pair{"operations", tables.operations}}) {
    out += ",\n  \"" + std::string(name) + "\": [";
    const Json rows = registry ? registry->table() : Json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      out += (i ? ",\n    " : "\n    ") + json::dump(rows[i]);
    }
    out += "\n  ]";
  }
  return out + "\n}\n";
}

LaunchOptions parse_launch(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == config::HIDDEN_ARG) {
      options.hidden = true;
      continue;
    }
    if (arg == config::QUICK_ARG) {
      options.quick = true;
      options.hidden = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    }
#ifdef VELMORA_TESTING
    if (arg == config::AUTOMATION_ARG) {
      options.automation = true;
      continue;
    }
    if (arg == "--print-commands") {
      options.print_commands = true;
      continue;
    }
#endif
    options.args.emplace_back(arg);
  }
  return options;
}

std::string version_text() {
  return std::string(config::PRODUCT_NAME) + " " + std::string(config::VERSION) + "\n";
}

std::string usage_text() {
  return "Usage: velmora [--hidden] [--quick] [velmora:LINK]\n"
         "Velmora keeps your team of AI agents at hand. A second start hands over to the\n"
         "running program.\n"
         "\n"
         "  --hidden    start with the main window hidden, in the tray\n"
         "  --quick     show or hide the quick task window (bind it to a key in the desktop's\n"
         "              keyboard settings where the program cannot bind its shortcut itself)\n"
         "  --version   print the version and exit\n"
         "  --help      print this help and exit\n"
         "\n"
         "A velmora: link opens its page in the main window.\n";
}

bool started_hidden(const shell::App& app) {
  auto state = app.get<LaunchState>();
  return state && state->hidden;
}

shell::WindowPlan main_window_plan(const shell::App&, bool hidden) {
  shell::WindowPlan plan;
  plan.label = "main";
  plan.bridge = true;
  plan.url = "index.html";
  plan.title = std::string(config::PRODUCT_NAME);
  plan.width = 1360;
  plan.height = 880;
  plan.min_width = 900;
  plan.min_height = 600;
  plan.init_script = "Object.freeze(Object.prototype);";
  plan.icon = context::window_icon_image();
  plan.visible = !hidden;
  plan.focused = !hidden;
  plan.on_navigation = nav::allow_navigation;
  plan.title_bar_overlay = true;
  plan.hidden_title = true;
  plan.traffic_lights = std::pair{18.0, 12.0};
  plan.transparent = true;
  plan.effect = "sidebar";
  plan.effect_state = "followsWindowActiveState";
  return plan;
}

shell::Status setup_app(shell::App& app) {
  // 1-2: preferences and navigation.
  auto loaded = prefs::install(app);
  nav::install(app);

  // 5: the main window, restored to its saved size and visibility. It is built before the
  // rest of the setup so that its web process starts and asks for the page while the steps
  // below run; nothing it asks for is answered before the setup step returns, so every
  // object below is in place by then.
  auto plan = windowstate::restored_plan(app, main_window_plan(app, started_hidden(app)));
  auto launch = app.get<LaunchState>();
  // A start for the quick window shows that window alone, whatever the last run left shown.
  if (launch && launch->quick) plan.visible = plan.focused = false;
  auto main = app.build_window(plan);
  if (!main) return main.error();
  windowstate::apply_saved(app, *main);

  // 3: the local agent host.
  if (auto api = app.get<api::Api>()) {
    auto host =
        companion::Companion::create(app, companion::standard_hooks(app, api),
                                     companion::default_root(config::IDENTIFIER), nullptr, api);
    if (!host) fatal(companion::PROXY_START_FAILURE);
    app.manage(*host);
    (*host)->start_scheduler(companion::scheduler::standard_hooks(app, api));
  }
  // 4: the task that opens the tabs that tabs ask for.
  browser::start_open_requests(app);

  // 6-7: the menu and the zoom.
  menu::refresh_menu(app);
  if (auto store = app.get<prefs::PrefsStore>()) {
    if (auto w = app.window("main")) (void)(*w)->set_zoom(store->get().zoom);
  }

  // 8: the tray.
  if (auto built = tray::build_tray(app, loaded.language); !built)
    return shell::Error{"the tray could not be built"};

  // 9-10: the shortcut; the quick window is built when first shown.
  if (auto store = app.get<prefs::PrefsStore>()) quick::start(app, store->get().quick_shortcut);
  if (launch && launch->quick_driven && !app.window("quick")) (void)quick::build_quick(app);

  // 11-13: the notifier, the connection tap and the event stream.
  events::setup_step(app);

  // 14: deep links that launched the program.
  deeplink::route_launch_urls(app);
  if (launch && launch->quick) quick::toggle(app);
  return shell::ok_status();
}

void on_run_event(shell::App& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::exit:
      windowstate::save_all(app);
      if (auto host = app.get<companion::Companion>()) host->flush();
      if (auto desktops = app.get<desktop::Desktops>()) desktops->close_all();
      // The event stream ends here, so its task lets go of what it holds (the hub, its taps
      // and the app they reach) instead of waiting past the run time's end.
      if (auto hub = app.get<events::EventsHub>()) hub->reset();
      break;
    case shell::RunEvent::Kind::exit_requested:
      // Without a code the program stays in the tray.
      if (!event.code) event.prevent_exit = true;
      break;
    case shell::RunEvent::Kind::reopen:
      if (!event.has_visible_windows) nav::show_main(app);
      break;
  }
}

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string) {
  // "velmora --quick", which a desktop shortcut runs, toggles the quick window alone.
  if (std::find(args.begin(), args.end(), config::QUICK_ARG) != args.end())
    quick::toggle(app);
  else
    nav::show_main(app);
  deeplink::on_second_launch(app, args);
}

namespace {

// The application from its start to its end: every shared object it made has gone when this
// returns, while the run time is stopped but still in place.
int run_application(const LaunchOptions& options, Platform platform) {
  // 1-3: the session, the production origin, the service client.
  auto session = session::Session::load();
  if (!url::parse(config::PRODUCTION_URL)) fatal("PRODUCTION_URL is a valid URL");
  auto api = api::Api::create(api::startup_origin(), session);
  if (!api) fatal(std::string(api::CLIENT_BUILD_FAILURE).c_str());
  // 4-5: the events hub and the remote desktops. 6: the image cache.
  auto hub = events::create_hub(*api);
  auto desktops = std::make_shared<desktop::Desktops>();
  auto images = std::make_shared<ImageCache>(image_folder());

  shell::AppConfig app_config{std::string(config::IDENTIFIER), options.args, options.automation,
                              "main"};
  app_config.ipc_limits = ipc_limits();
#ifdef VELMORA_TESTING
  // The windowed tests of the quick window drive it instead of the main window.
  if (const char* window = std::getenv("VELMORA_TEST_AUTOMATION_WINDOW"); window && *window)
    app_config.automation_window = window;
#endif
  shell::Builder builder(app_config, std::move(platform.backend));
  shell::App app = builder.app();

  auto launch = std::make_shared<LaunchState>();
  launch->hidden = options.hidden;
  launch->quick = options.quick;
  launch->quick_driven = app_config.automation_window == "quick";
  app.manage(launch);

  // 7: plugins.
  if (platform.install_plugins) platform.install_plugins(app);
  windowstate::install(app);

  // 8: the service proxy scheme.
  builder.scheme(std::string(protocol::SCHEME), protocol::serve_scheme(*api, images));

  // 9: managed state.
  app.manage(*api);
  app.manage(images);
  app.manage(hub);
  app.manage(desktops);
  app.manage(std::make_shared<browser::Browser>());
  app.manage(build_tool_table());
  theme::install(app);

  // 10-11: handlers and the setup step.
  const Tables tables = build_tables();
  builder.on_window_event(on_window_event);
  builder.on_invoke([tables](shell::App& a, shell::Invocation& invocation) {
#ifdef VELMORA_TESTING
    if (browser::testing::handle(a, invocation) || quick::testing::handle(a, invocation))
      return true;
#endif
    return invoke(tables, a, invocation);
  });
  builder.on_second_instance(on_second_instance);
  auto main_thread_plugins = platform.install_main_thread_plugins;
  builder.setup([main_thread_plugins](shell::App& a) {
    if (main_thread_plugins) main_thread_plugins(a);
    if (auto bar = a.get<shell::MenuBar>())
      bar->set_handler([a](const std::string& id) { menu::on_menu_event(a, id); });
    if (auto shortcuts = a.get<shell::GlobalShortcuts>()) {
      shortcuts->set_handler([a](const shell::Shortcut& s, shell::ShortcutState state) {
        quick::on_shortcut_event(a, s, state);
      });
    }
    return setup_app(a);
  });

  // 12: the generated context, then the app scheme serving its front end.
  auto generated = std::make_shared<const context::GeneratedContext>(build_on_context_thread());
  shellops::install(app, shellops::from_context(*generated));
  builder.scheme(std::string(shell::APP_SCHEME), context::scheme_handler(generated));

  // 13-14: run.
  int code = builder.run(on_run_event);
  // A keychain save still waiting on the blocking pool would be lost with it.
  session->flush(std::chrono::seconds(3));
  if (!rt::shutdown(std::chrono::seconds(2))) {
    // Blocking work is stuck in a system call; the shared objects it uses stay alive and the
    // process ends here.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  shellops::restart_if_requested(app);
  return code;  // the builder ends the application: handlers, windows, state and schemes go
}

}  // namespace

int run(const LaunchOptions& options, Platform platform) {
  int code = run_application(options, std::move(platform));
  rt::destroy();
  return code;
}

}  // namespace velmora::lib
