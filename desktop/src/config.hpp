#pragma once
// Built-in constants of the program; every user reads them from here.

#include <string_view>

namespace velmora::config {

inline constexpr std::string_view IDENTIFIER = "app.velmora.desktop";
inline constexpr std::string_view PRODUCT_NAME = "Velmora";
inline constexpr std::string_view VERSION = "0.2.0";
inline constexpr std::string_view PRODUCTION_URL = "https://velmora.app";
// Sent as "x-zorls-client" with every request to the service.
inline constexpr std::string_view CLIENT_VERSION = "desktop/0.2.0";
inline constexpr std::string_view USER_AGENT = "VelmoraDesktop/0.2.0";
inline constexpr std::string_view DEEP_LINK_SCHEME = "velmora";
inline constexpr std::string_view HIDDEN_ARG = "--hidden";
inline constexpr std::string_view AUTOMATION_ARG = "--automation";

}  // namespace velmora::config
