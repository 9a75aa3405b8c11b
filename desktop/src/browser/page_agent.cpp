/*
 * Builds the script text for a page agent call, runs it in a tab and reads back the reply. The
 * call text is wrapped so that a missing page object or an exception still yields JSON, evaluated
 * in the page agent's script world, and its result unpacked in two JSON readings.
 */
#include "browser/page_agent.hpp"

#include "browser/async.hpp"

namespace velmora::browser {

std::string page_agent_wrapper(std::string_view call) {
  std::string out =
      "(function(){try{var a=globalThis.__zorlsPageAgent;if(!a)return JSON.stringify({success:"
      "false,error:'The page is not ready yet.'});return JSON.stringify(";
  out += call;
  out +=
      ");}catch(e){return JSON.stringify({success:false,error:String(e&&e.message||e).slice(0,"
      "200)});}})()";
  return out;
}

std::string page_agent_call(std::string_view operation, const Json* argument) {
  std::string out = "a.";
  out += operation;
  out += '(';
  // The argument is written as JSON, so quotes and backslashes in it are escaped and cannot end
  // the literal early.
  if (argument) out += json::dump(*argument);
  out += ')';
  return out;
}

std::optional<Json> read_page_agent_answer(std::string_view json_text) {
  auto outer = json::parse(json_text);
  if (!outer || !outer.value->is_string()) return std::nullopt;
  auto reply = json::parse(outer.value->get_ref<const std::string&>());
  if (!reply) return std::nullopt;
  return std::move(*reply.value);
}

Task<Result<Json>> call_page_agent(shell::App app, shell::Tab tab, std::string call) {
  // The script's result as JSON text; none when the script failed.
  using Answer = std::optional<std::string>;
  // Returns whether the tab took the script; the result itself comes later through `done`.
  std::function<bool(std::function<void(Answer)>)> start =
      [tab, script = page_agent_wrapper(call)](std::function<void(Answer)> done) {
        auto started =
            tab->evaluate_in_world(std::string(PAGE_AGENT_WORLD), script, [done](auto result) {
              done(result ? Answer(std::move(*result)) : Answer(std::nullopt));
            });
        return started.ok();
      };
  // Kept in a named local before the co_await, as in tabs.cpp, because g++ 12 destroys temporaries
  // of such an expression twice.
  auto waiting = detail::main_call_within<Answer>(app, PAGE_AGENT_LIMIT, std::move(start));
  std::optional<Answer> answer = co_await std::move(waiting);
  // The outer optional is empty when no answer came, the inner one when the script failed.
  if (!answer || !*answer) co_return ErrorKind::service_unavailable;
  auto reply = read_page_agent_answer(**answer);
  if (!reply) co_return ErrorKind::service_unavailable;
  co_return std::move(*reply);
}

}  // namespace velmora::browser
