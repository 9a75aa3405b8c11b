#pragma once
// The deep-link plugin on Linux. The desktop entry registers the program as the handler of
// "x-scheme-handler/velmora", so a link arrives as a launch argument: of this process (a
// launch URL), or of a later launch that the single-instance hand-over brings to this one
// (the "deep-link://new-url" event).

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace velmora::deeplink {

// The arguments that are URLs of the program's scheme, in order.
std::vector<std::string> scheme_urls(const std::vector<std::string>& args);

// The URLs that launched the program (from its launch arguments).
std::vector<std::string> launch_urls(const shell::App& app);

// The setup step's last step: routes every launch URL in order. Main thread.
void route_launch_urls(const shell::App& app);

// A later launch handed over its arguments: their scheme URLs become one "deep-link://new-url"
// event (nothing when there are none). Main thread.
void on_second_launch(const shell::App& app, const std::vector<std::string>& args);

}  // namespace velmora::deeplink
