#pragma once
// "save_file": the page hands over a file's bytes and a wished name; the user picks the place
// in the save dialog, the bytes are written there and the file is shown in the file manager.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/registry.hpp"
#include "shell/app.hpp"

namespace velmora::files {

// The largest body that is saved (256 MiB; exactly this size is allowed).
inline constexpr std::size_t MAX_SAVE_BYTES = 268'435'456;

// A safe plain file name from the "x-file-name" header as the page sends it (a URI
// component): 1 to 120 characters, no "/", "\" or control character, no leading white space
// or dot; "download" when nothing usable is left. Pure.
std::string suggested_name(std::string_view header);

// The command: `body` is null for a JSON body; `header` is the raw "x-file-name" value.
// Answers true once written, false when cancelled or not a local path, or an error code.
ipc::Task<ipc::Reply> save_file(shell::App app, std::shared_ptr<shell::Bytes> body,
                                std::optional<std::string> header);

// Registers "save_file" (raw body, header "x-file-name"). Start-up, main thread.
void register_commands(ipc::Registry& commands);

}  // namespace velmora::files
