// Build step: turns the front end's build folder into a C++ source file of constant tables
// (see context/assets.hpp).
//
//   embed_assets <folder> <output.cpp> <function>
//
// Every file below <folder> becomes one entry: its path from the folder's root, its content
// type, and its bytes as one Brotli stream with a 22-bit window, made with the streaming
// encoder so that every stream's header declares that window (also for an empty file). Every
// ".js" file adds the SHA-256 source text "'sha256-<Base64>'" to the script hashes, and every
// HTML page gets the hashes of its inline scripts. The output defines
// `velmora::context::AssetTable velmora::context::<function>()`.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "text/ascii.hpp"

namespace fs = std::filesystem;
using velmora::text::ascii_lower;

namespace {

constexpr int kWindowBits = 22;

// One embedded file. load() fills everything but the path, which collect() sets beforehand.
struct Entry {
  std::string path;  // "/assets/x.js"
  std::string mime;
  std::string compressed;
  // The size before compression; write_source() emits it next to the compressed length.
  std::size_t size = 0;
  std::string script_hash;                 // ".js" files only
  std::vector<std::string> inline_hashes;  // HTML pages only
  bool html = false;
};

bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file sets only eof and fail, so bad() singles out real read errors.
  return !in.bad();
}

bool compress(const std::string& input, std::string& out) {
  BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return false;
  BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, BROTLI_MAX_QUALITY);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, kWindowBits);
  std::size_t avail_in = input.size();
  auto next_in = reinterpret_cast<const std::uint8_t*>(input.data());
  std::uint8_t buffer[1 << 16];
  bool ok = true;
  out.clear();
  // All input is offered with the FINISH operation at once, and the loop repeats only to drain
  // output through the 64 KiB buffer. Empty input still goes round once and yields a valid stream.
  while (ok) {
    std::size_t avail_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    ok = BrotliEncoderCompressStream(state, BROTLI_OPERATION_FINISH, &avail_in, &next_in,
                                     &avail_out, &next_out, nullptr) == BROTLI_TRUE;
    // `avail_out` is the unused part of the buffer, so the difference is what this call wrote.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    if (BrotliEncoderIsFinished(state)) break;
  }
  // The loop ends with a break or a false `ok` rather than a return, so the encoder is freed on
  // failure too.
  BrotliEncoderDestroyInstance(state);
  return ok;
}

std::string script_hash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 makes 4 characters from each 3 bytes, rounded up, plus a final NUL. A 32-byte SHA-256
  // digest gives 4 * 11 = 44 characters, and the returned count leaves out the NUL.
  unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), written) + "'";
}

bool is_text(std::string_view bytes) {
  for (unsigned char c : bytes) {
    // Bytes from 0x80 up pass, so UTF-8 counts as text. An empty file does as well.
    if (c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f')) return false;
  }
  return true;
}

// The content type, from the extension and, for files without a known one, the content.
std::string mime_type(const fs::path& file, std::string_view bytes) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},
      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"},
      {".map", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".gif", "image/gif"},
      {".webp", "image/webp"},      {".avif", "image/avif"},
      {".ico", "image/x-icon"},     {".woff2", "font/woff2"},
      {".woff", "font/woff"},       {".ttf", "font/ttf"},
      {".otf", "font/otf"},         {".wasm", "application/wasm"},
      {".md", "text/markdown"},     {".txt", "text/plain"},
      {".xml", "application/xml"},  {".webmanifest", "application/manifest+json"},
      {".mp3", "audio/mpeg"},       {".mp4", "video/mp4"},
      {".webm", "video/webm"},      {".wav", "audio/wav"},
  };
  // Lowering the extension lets "LOGO.PNG" match ".png".
  const std::string ext = ascii_lower(file.extension().string());
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return is_text(bytes) ? "text/plain" : "application/octet-stream";
}

// The bodies of the page's scripts that have no "src" attribute.
std::vector<std::string> inline_scripts(const std::string& page) {
  std::vector<std::string> scripts;
  // The lowered copy is only for searching. Offsets found in it are used on `page`, so ascii_lower
  // must keep the length; the bodies come from `page` because a hash depends on the exact bytes.
  const std::string text = ascii_lower(page);
  std::size_t at = 0;
  while ((at = text.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = text.find('>', at);
    if (tag_end == std::string::npos) break;
    // 7 is the length of "<script". For "<script>a()</script>" the tag ends at 7 and the closing
    // tag starts at 11, so the attributes are empty and the body is the 3 characters from 8.
    const std::string attributes = text.substr(at + 7, tag_end - at - 7);
    const std::size_t close = text.find("</script", tag_end);
    // An unclosed script ends the search; the bodies found so far are kept.
    if (close == std::string::npos) break;
    const bool external = attributes.find("src=") != std::string::npos ||
                          attributes.find("src =") != std::string::npos;
    // An empty body, where the closing tag follows at once, needs no hash.
    if (!external && close > tag_end + 1) {
      scripts.push_back(page.substr(tag_end + 1, close - tag_end - 1));
    }
    // The search resumes at the closing tag, which "<script" does not match because of its slash.
    at = close;
  }
  return scripts;
}

// A C++ string literal holding `bytes` exactly, split over lines. Octal escapes are always
// three digits, so a following digit never joins one.
void write_literal(std::ostream& out, std::string_view bytes) {
  constexpr std::size_t kLine = 96;
  out << '"';
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    // Literals side by side are joined by the compiler, so breaking the line adds no bytes. The
    // check runs before a byte is written, so an escape begun at column 95 takes the line to 99.
    if (column >= kLine) {
      out << "\"\n    \"";
      column = 0;
    }
    // "?" is escaped too, so that no two of them can start a trigraph.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      // Four characters and the NUL: a newline becomes \012, and the largest byte, 255, becomes
      // \377.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out << escape;
      column += 4;
    }
  }
  out << '"';
}

// Reads, hashes and compresses one file into `entry` (whose path is set).
bool load(const fs::path& file, Entry& entry) {
  std::string bytes;
  if (!read_file(file, bytes)) {
    std::fprintf(stderr, "embed_assets: cannot read %s\n", file.c_str());
    return false;
  }
  entry.mime = mime_type(file, bytes);
  entry.size = bytes.size();
  entry.html = entry.mime == "text/html";
  if (entry.html) {
    // The hashes are taken from the bytes as read, before compression, since those are what a
    // browser hashes after decoding.
    for (const auto& script : inline_scripts(bytes)) {
      entry.inline_hashes.push_back(script_hash(script));
    }
  }
  if (ascii_lower(file.extension().string()) == ".js") entry.script_hash = script_hash(bytes);
  if (!compress(bytes, entry.compressed)) {
    std::fprintf(stderr, "embed_assets: cannot compress %s\n", file.c_str());
    return false;
  }
  return true;
}

bool collect(const fs::path& root, std::vector<Entry>& entries) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    std::fprintf(stderr, "embed_assets: cannot list %s: %s\n", root.c_str(), ec.message().c_str());
    return false;
  }
  // Directory order is unspecified. Sorting makes the generated source the same for the same
  // input.
  std::sort(files.begin(), files.end());
  // The vector gets its full size before the threads start, so no entry moves while a worker fills
  // it. Until the final sort, entries[i] belongs to files[i].
  entries.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    entries[i].path = "/" + fs::relative(files[i], root).generic_string();
  }

  // The slowest part is Brotli at its best quality: files are compressed on a few threads.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  // hardware_concurrency() may return 0 when the count is unknown: 0 gives one thread, 2 gives two
  // and 16 gives four.
  const unsigned count = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < count; ++t) {
    workers.emplace_back([&] {
      // `next++` hands each index to exactly one worker, so the entries need no lock. After a
      // failure the others finish their current file and take no more.
      for (std::size_t i; ok && (i = next++) < files.size();) {
        if (!load(files[i], entries[i])) ok = false;
      }
    });
  }
  // The workers refer to this function's locals, so they must all end before the sort and the
  // return.
  for (auto& worker : workers) worker.join();
  // Paths compare by component but strings by byte, so the order can change here: "a/b" sorts
  // before "a-b" as a path, while "/a-b" comes first as a string because "-" is less than "/".
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return ok;
}

void write_source(std::ostream& out, const std::vector<Entry>& entries,
                  const std::string& function) {
  out << "// Generated by embed_assets from the front end's build; not to be edited.\n"
         "#include \"context/assets.hpp\"\n\n"
         "namespace velmora::context {\nnamespace {\n\n";
  // The index in kData, and in kPage below, is the position in `entries`, so every loop here must
  // walk the same unchanged vector.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "constexpr char kData" << i << "[] =\n    ";
    write_literal(out, entries[i].compressed);
    out << ";\n";
  }
  // C++ has no empty arrays: an empty table is an empty span.
  if (!entries.empty()) {
    out << "\nconstexpr Asset kEntries[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      out << "    {";
      write_literal(out, e.path);
      // The compressed length is written out because the array also holds the literal's closing
      // NUL, and the data may contain zero bytes of its own. The content type needs no escaping,
      // since it comes from the fixed texts in mime_type().
      out << ", \"" << e.mime << "\", {kData" << i << ", " << e.compressed.size() << "}, " << e.size
          << "},\n";
    }
    out << "};\n";
  }

  std::size_t pages = 0, scripts = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // These counts decide below whether a table is emitted and whether the final function may name
    // it.
    pages += entries[i].html;
    scripts += !entries[i].script_hash.empty();
    // A page without inline scripts gets no array, and its row in kPages holds an empty span
    // instead.
    if (entries[i].inline_hashes.empty()) continue;
    out << "constexpr std::string_view kPage" << i << "[] = {\n";
    for (const auto& hash : entries[i].inline_hashes) out << "    \"" << hash << "\",\n";
    out << "};\n";
  }
  if (pages) {
    out << "\nconstexpr PageHashes kPages[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].html) continue;
      out << "    {";
      write_literal(out, entries[i].path);
      if (entries[i].inline_hashes.empty()) {
        out << ", {}},\n";
      } else {
        out << ", kPage" << i << "},\n";
      }
    }
    out << "};\n";
  }
  if (scripts) {
    out << "\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const Entry& e : entries) {
      // Base64 and the surrounding single quotes contain nothing that a string literal would need
      // escaped.
      if (!e.script_hash.empty()) out << "    \"" << e.script_hash << "\",\n";
    }
    out << "};\n";
  }
  out << "\n}  // namespace\n\n";

  const auto span_of = [](const char* name, std::size_t count) {
    // A table with no rows was never declared, so naming it would not compile; "{}" gives an empty
    // span.
    return count ? std::string(name) : std::string("{}");
  };
  // `function` goes into the source as given, so the build must pass a plain C++ identifier.
  out << "AssetTable " << function << "() {\n"
      << "  return AssetTable{" << span_of("kEntries", entries.size()) << ", "
      << span_of("kScriptHashes", scripts) << ", " << span_of("kPages", pages)
      << "};\n}\n\n}  // namespace velmora::context\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed_assets <folder> <output.cpp> <function>\n");
    // Wrong usage exits with 2 and a failed run with 1; either makes the build step fail.
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path output = argv[2];
  const std::string function = argv[3];

  std::vector<Entry> entries;
  if (!collect(root, entries)) return 1;

  // The source is built in memory, so the output folder is not touched until every file has been
  // read and compressed.
  std::ostringstream source;
  write_source(source, entries, function);
  const std::string text = source.str();

  // The temporary file sits beside the output, so the rename stays on one file system. A run that
  // fails while writing leaves the previous output as it was.
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing reports write errors before the rename, and the end of the block closes the file.
    if (!out.flush()) {
      std::fprintf(stderr, "embed_assets: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  std::error_code ec;
  fs::rename(temporary, output, ec);
  if (ec) {
    std::fprintf(stderr, "embed_assets: cannot write %s: %s\n", output.c_str(),
                 ec.message().c_str());
    return 1;
  }
  std::printf("embed_assets: %zu files from %s\n", entries.size(), root.c_str());
  return 0;
}
