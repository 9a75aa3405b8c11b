// A stand-in for the companion sidecar. It follows the script "companion.script" (a JSON
// array of steps) found beside the path it was started by, and appends every line it reads
// to "companion.received", its pid to "companion.pids" and its environment to
// "companion.env" there. Without a script it
// answers each "run" by echoing the prompt in two pieces, then "done".
//
// Steps:
//   {"send": value}      writes the value as one line; a string "$run" in it becomes the
//                        runId of the last "run" read, and a string "$result:<callId>:<pointer>"
//                        the value at that JSON pointer in the "result" of the "tool_result"
//                        read for that call (null when there is none)
//   {"raw": text}        writes the text and a line feed as they are
//   {"bad_utf8": true}   writes a line that is not UTF-8
//   {"expect": type}     reads lines until one of that type (end of input: exits)
//   {"wait_file": name}  waits until the file exists beside the script
//   {"sleep_ms": n}      waits n milliseconds
//   {"exit": code}       exits at once
//   {"stop_reading": true}  never reads again; waits until it is killed
// After the last step it reads until its input ends.

#include <unistd.h>

extern char** environ;

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

fs::path dir;
std::string last_run;
std::map<std::string, Json> results;  // the "result" of each "tool_result" read, by callId

void record(const fs::path& file, const std::string& text) {
  std::ofstream out(dir / file, std::ios::app | std::ios::binary);
  out << text << '\n';
}

void write_line(const std::string& text) {
  std::cout << text << '\n' << std::flush;
}

// The value a "$result:<callId>:<pointer>" text names.
Json result_at(const std::string& text) {
  const std::string rest = text.substr(std::string("$result:").size());
  const auto colon = rest.find(':');
  if (colon == std::string::npos) return nullptr;
  auto it = results.find(rest.substr(0, colon));
  if (it == results.end()) return nullptr;
  try {
    return it->second.at(Json::json_pointer(rest.substr(colon + 1)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void substitute(Json& value) {
  if (value.is_string() && value.get<std::string>() == "$run") {
    value = last_run;
  } else if (value.is_string() && value.get<std::string>().rfind("$result:", 0) == 0) {
    value = result_at(value.get<std::string>());
  } else if (value.is_structured()) {
    for (auto& item : value) substitute(item);
  }
}

// Reads one line, records it and remembers the runId of a "run"; false at the end of input.
bool read_line(Json& message) {
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  record("companion.received", line);
  message = Json::parse(line, nullptr, false);
  if (message.is_object() && message.value("type", "") == "run") {
    last_run = message.value("runId", "");
  }
  if (message.is_object() && message.value("type", "") == "tool_result" &&
      message.contains("result")) {
    results[message.value("callId", "")] = message["result"];
  }
  return true;
}

void echo() {
  write_line(R"({"type":"ready","protocol":1})");
  Json message;
  while (read_line(message)) {
    if (!message.is_object() || message.value("type", "") != "run") continue;
    std::string prompt = message.value("prompt", "");
    std::string reply = "Echo: " + prompt;
    std::string first = reply.substr(0, reply.size() / 2), rest = reply.substr(reply.size() / 2);
    for (auto [delta, end] : {std::pair{first, false}, std::pair{rest, true}}) {
      write_line(Json{
          {"type", "text"},
          {"runId", last_run},
          {"messageId", "m-" + last_run},
          {"delta", delta},
          {"end",
           end}}.dump());
    }
    write_line(Json{{"type", "done"}, {"runId", last_run}}.dump());
  }
}

int follow(const Json& script) {
  Json message;
  for (const auto& step : script) {
    if (step.contains("send")) {
      Json value = step["send"];
      substitute(value);
      write_line(value.dump());
    } else if (step.contains("raw")) {
      write_line(step["raw"].get<std::string>());
    } else if (step.contains("bad_utf8")) {
      write_line("{\"type\":\"text\",\"delta\":\"\xff\xfe\"}");
    } else if (step.contains("expect")) {
      std::string type = step["expect"];
      do {
        if (!read_line(message)) return 0;
      } while (!message.is_object() || message.value("type", "") != type);
    } else if (step.contains("wait_file")) {
      while (!fs::exists(dir / step["wait_file"].get<std::string>())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    } else if (step.contains("sleep_ms")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
    } else if (step.contains("exit")) {
      return step["exit"].get<int>();
    } else if (step.contains("stop_reading")) {
      for (;;) ::pause();
    }
  }
  while (read_line(message)) {
  }
  return 0;
}

}  // namespace

int main(int, char** argv) {
  dir = fs::path(argv[0]).parent_path();
  record("companion.pids", std::to_string(::getpid()));
  std::ofstream(dir / "companion.env", std::ios::binary | std::ios::trunc);
  for (char** e = environ; *e; ++e) record("companion.env", *e);
  std::ifstream in(dir / "companion.script");
  if (!in) {
    echo();
    return 0;
  }
  std::stringstream text;
  text << in.rdbuf();
  Json script = Json::parse(text.str(), nullptr, false);
  return follow(script.is_array() ? script : Json::array());
}
