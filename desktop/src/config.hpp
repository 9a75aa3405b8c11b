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
inline constexpr std::string_view QUICK_ARG = "--quick";
inline constexpr std::string_view AUTOMATION_ARG = "--automation";
// The platform the page names in its texts ("On this Mac" or "On this computer", ⌘K or Ctrl+K).
#if defined(__APPLE__)
inline constexpr std::string_view PLATFORM = "macos";
#else
inline constexpr std::string_view PLATFORM = "linux";
#endif

// The Debian package that installs the program (make package).
inline constexpr std::string_view DEB_PACKAGE = "velmora";

// The package as the shell reports it.
inline constexpr std::string_view PACKAGE_NAME = "velmora-desktop";
inline constexpr std::string_view DESCRIPTION = "Velmora for the desktop";

// The policy served with every page; the build adds its script hashes to "script-src".
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: zorls-api:; font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost zorls-api:; media-src 'self' blob:; "
    "frame-src blob:; object-src 'none'; base-uri 'self'; form-action 'self'";

// Where the updater looks for the signed feed.
inline constexpr std::string_view UPDATE_FEED_URL =
    "https://updates.velmora.app/zorls/feed/latest.json";

// The minisign public key that signs update archives, as the Base64 of its key file. A build
// setting (-DVELMORA_UPDATER_PUBKEY=...); the default is the maker's release key.
#ifndef VELMORA_UPDATER_PUBKEY
#define VELMORA_UPDATER_PUBKEY                                                               \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDAzOERFNjc5NjFDRTUwMDYKUldRR1VNNWhl" \
  "ZWFOQXdEbkFxMWZlT0kzazFCazlUcUlJUXdyMEhhZXY5QTc3Sjh4K04wRTVVM2IK"
#endif
inline constexpr std::string_view UPDATER_PUBKEY = VELMORA_UPDATER_PUBKEY;

}  // namespace velmora::config
