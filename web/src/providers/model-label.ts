// A model's name as a person reads it, from the id the service and the program use
// ("claude-sonnet-4-5-20250929" reads "Claude Sonnet 4.5", "gpt-4o-mini" "GPT-4o Mini"). The id
// stays what is stored and sent; this is only how it is shown.

const ACRONYMS: Record<string, string> = { gpt: "GPT", llama: "Llama", glm: "GLM", qwq: "QwQ" };
const DATE = /^(\d{8}|\d{4}-\d{2}-\d{2})$/;

function word(token: string): string {
  const known = ACRONYMS[token.toLowerCase()];
  if (known) return known;
  // A parameter count reads as it is written in a model card ("70b" reads "70B").
  if (/^\d+(\.\d+)?[bkm]$/i.test(token)) return token.toUpperCase();
  if (/^\d/.test(token)) return token;
  // OpenAI's reasoning models keep their lower-case letter ("o3", "o4").
  if (/^o\d+$/.test(token)) return token;
  if (/\d/.test(token) && token.length <= 3) return token.toUpperCase();
  return token.charAt(0).toUpperCase() + token.slice(1);
}

export function modelLabel(id: string): string {
  const bare = id.trim().split("/").pop() ?? "";
  const tokens = bare.replace(/-(\d{4}-\d{2}-\d{2})$/, "").split(/[-_\s]+/).filter((token) => token !== "");
  while (tokens.length > 1 && (DATE.test(tokens[tokens.length - 1]!) || tokens[tokens.length - 1] === "latest")) tokens.pop();
  if (tokens.length === 0) return id;
  const words: string[] = [];
  for (const token of tokens) {
    const previous = words[words.length - 1];
    // Version numbers written with hyphens ("4-5") read with a point ("4.5").
    if (/^\d+$/.test(token) && previous !== undefined && /^\d+(\.\d+)*$/.test(previous)) {
      words[words.length - 1] = `${previous}.${token}`;
    } else if (previous === "GPT" && /^\d/.test(token)) {
      words[words.length - 1] = `GPT-${token}`;
    } else {
      words.push(word(token));
    }
  }
  return words.join(" ");
}
