/*
 * Holds the body texts of the notifications in English and Spanish and picks one by kind and
 * language.
 */
#include "notify/texts.hpp"

namespace velmora::notify {
namespace {

struct Row {
  Kind kind;
  std::string_view en, es;
};

constexpr Row kTexts[] = {
    {Kind::finished, "Finished the task.", "Ha terminado la tarea."},
    {Kind::failed, "The task failed.", "La tarea ha fallado."},
    {Kind::question, "Has a question for you.", "Tiene una pregunta para ti."},
    {Kind::approval, "Needs your approval.", "Necesita tu aprobación."},
};

}  // namespace

std::string_view body(std::string_view language, Kind kind) {
  for (const auto& row : kTexts) {
    if (row.kind == kind) return language == "es" ? row.es : row.en;
  }
  // Reached only by a kind without a row, so a new Kind needs one here or its notification has an
  // empty body.
  return {};
}

}  // namespace velmora::notify
