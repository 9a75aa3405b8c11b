/*
 * Picks the tray's wording: Spanish when the language is exactly "es", English for everything
 * else, with fixed labels looked up by item id and a status line and title composed from two
 * counts.
 */
#include "tray/texts.hpp"

namespace velmora::tray {

std::string_view tray_label(std::string_view language, std::string_view id) {
  bool es = language == "es";
  if (id == "open") return es ? "Abrir Velmora" : "Open Velmora";
  if (id == "quick") return es ? "Tarea rápida…" : "Quick task…";
  if (id == "quit") return es ? "Salir de Velmora" : "Quit Velmora";
  return {};
}

TrayText tray_title(std::string_view language, std::uint64_t working, std::uint64_t waiting) {
  bool es = language == "es";
  const std::string dot = "\u25CF";
  std::string working_text = std::to_string(working) + (es ? " en marcha" : " working");
  std::string waiting_text =
      std::to_string(waiting) + (es ? " esperan por ti" : " waiting for you");
  if (working == 0 && waiting == 0) return {es ? "Todo en calma" : "All quiet", ""};
  if (waiting == 0) return {working_text, dot + std::to_string(working)};
  // Waiting tasks take over the title: 3 working and 2 waiting give "●2!", beside the status "3
  // working · 2 waiting for you".
  std::string title = dot + std::to_string(waiting) + "!";
  if (working == 0) return {waiting_text, title};
  return {working_text + " \u00B7 " + waiting_text, title};
}

}  // namespace velmora::tray
