// A stand-in for the companion sidecar. It follows the script "companion.script" (a JSON
// array of steps) found beside the path it was started by, and appends every line it reads
// to "companion.received", its pid to "companion.pids" and its environment to
// "companion.env" there. Without a script it
// answers each "run" by echoing the prompt in two pieces, then "done".
//
// Steps:
//   {"send": value}      writes the value as one line; a string "$run" in it becomes the
//                        runId of the last "run" read, "$prompt" its prompt, and a string
//                        "$result:<callId>:<pointer>" the value at that JSON pointer in the
//                        "result" of the last "tool_result" read for that call since that "run"
//                        (null when there is none, or when that call failed)
//   {"raw": text}        writes the text and a line feed as they are
//   {"bad_utf8": true}   writes a line that is not UTF-8
//   {"expect": type}     reads lines until one of that type (end of input: exits)
//   {"wait_file": name}  waits until the file exists beside the script
//   {"sleep_ms": n}      waits n milliseconds
//   {"exit": code}       exits at once
//   {"stop_reading": true}  never reads again; waits until it is killed
//   {"goto": n}          goes on at step n (counted from 0)
//   {"on_cancel": n}     from then on, a "cancel" read while expecting another type goes on
//                        at step n
// A step with "if": callId is taken only when the last "tool_result" read for that call
// succeeded, one with "unless": callId only when it did not (or none was read); a step may
// have both. "<callId>:<pointer>" asks instead whether that result holds a value there.
// After the last step it reads until its input ends.

#include <unistd.h>

extern char** environ;

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

fs::path dir;
std::string last_run;
std::string last_prompt;
std::map<std::string, Json> results;  // the "result" of each succeeded "tool_result", by callId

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
  } else if (value.is_string() && value.get<std::string>() == "$prompt") {
    value = last_prompt;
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
  if (!message.is_object()) return true;
  const std::string type = message.value("type", "");
  if (type == "run") {
    // A script that loops makes the same calls again: each turn reads only its own results.
    last_run = message.value("runId", "");
    last_prompt = message.value("prompt", "");
    results.clear();
  }
  if (type == "tool_result") {
    const std::string call = message.value("callId", "");
    if (message.value("ok", false) && message.contains("result")) {
      results[call] = message["result"];
    } else {
      results.erase(call);
    }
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

// Whether the condition "<callId>" or "<callId>:<pointer>" holds.
bool holds(const std::string& condition) {
  if (condition.find(':') != std::string::npos) return !result_at("$result:" + condition).is_null();
  return results.count(condition) > 0;
}

// Whether a step's "if" or "unless" condition lets it be taken.
bool taken(const Json& step) {
  if (step.contains("if") && !holds(step.value("if", ""))) return false;
  return !step.contains("unless") || !holds(step.value("unless", ""));
}

int follow(const Json& script) {
  Json message;
  std::optional<std::size_t> on_cancel;
  for (std::size_t at = 0; at < script.size(); ++at) {
    const Json& step = script[at];
    if (!step.is_object() || !taken(step)) continue;
    if (step.contains("goto")) {
      // The loop's ++at lands on step n.
      at = step.value("goto", std::size_t{0}) - 1;
    } else if (step.contains("on_cancel")) {
      on_cancel = step.value("on_cancel", std::size_t{0});
    } else if (step.contains("expect")) {
      const std::string type = step["expect"];
      std::string got;
      do {
        if (!read_line(message)) return 0;
        got = message.is_object() ? message.value("type", "") : "";
      } while (got != type && !(got == "cancel" && on_cancel));
      if (got != type) at = *on_cancel - 1;
    } else if (step.contains("send")) {
      Json value = step["send"];
      substitute(value);
      write_line(value.dump());
    } else if (step.contains("raw")) {
      write_line(step["raw"].get<std::string>());
    } else if (step.contains("bad_utf8")) {
      write_line("{\"type\":\"text\",\"delta\":\"\xff\xfe\"}");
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
