// Fuzzes the reader of "settings.json" and of the page's preference patches. The input is a
// file's text. Besides the sanitizers' checks it traps when preferences that were read, once
// normalised and written, do not read back as themselves.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "prefs/prefs.hpp"

namespace {

using namespace velmora;
using fuzz::require;

void check_written(const prefs::Prefs& normal) {
  std::string text = prefs::write_settings(normal);
  auto again = prefs::read_settings(text);
  require(again.has_value());
  require(*again == normal);
  require(prefs::normalize(*again) == normal);
  require(prefs::write_settings(*again) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::text_of(data, size);
  if (auto read = prefs::read_settings(text)) {
    prefs::Prefs normal = prefs::normalize(*read);
    require(prefs::normalize(normal) == normal);
    require(prefs::shortcut_survives_normalize(normal.quick_shortcut));
    require(normal.language == "en" || normal.language == "es");
    require(normal.zoom >= 0.7 && normal.zoom <= 1.6);
    check_written(normal);
  }
  // The same text as the page's "patch" argument, applied to the defaults.
  if (auto parsed = json::parse(text)) {
    std::string message;
    if (auto patch = prefs::read_patch(*parsed.value, message)) {
      prefs::Prefs changed;
      prefs::apply(changed, *patch);
      check_written(prefs::normalize(changed));
    } else {
      require(!message.empty());
    }
  }
  return 0;
}
