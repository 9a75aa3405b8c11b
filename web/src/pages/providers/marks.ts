// The model providers' marks: which file under "/brandlogo/" stands for a provider id. The files
// come from the icon set package and are copied into the build (see vite.config.ts); a mark whose
// name lacks "-color" is a one-colour drawing, inverted in the dark theme.
export const PROVIDER_MARKS: Readonly<Record<string, string>> = {
  anthropic: "anthropic.svg",
  openai: "openai.svg",
  "openai-codex": "codex-color.svg",
  google: "googlegemini.svg",
  mistral: "mistral-color.svg",
  deepseek: "deepseek-color.svg",
  groq: "groq.svg",
  xai: "grok.svg",
  openrouter: "openrouter.svg",
  together: "together-color.svg",
  fireworks: "fireworks-color.svg",
  cohere: "cohere-color.svg",
  perplexity: "perplexity-color.svg",
  qwen: "qwen-color.svg",
  moonshot: "moonshot.svg",
  zhipu: "zhipu-color.svg",
  ollama: "ollama.svg",
  azure: "azure-color.svg",
  bedrock: "bedrock-color.svg",
  vertex: "vertexai-color.svg",
  cerebras: "cerebras-color.svg",
  nvidia: "nvidia-color.svg",
  huggingface: "huggingface-color.svg",
  replicate: "replicate.svg",
  ai21: "ai21.svg",
  minimax: "minimax-color.svg",
  baichuan: "baichuan-color.svg",
  yi: "yi-color.svg",
  stepfun: "stepfun-color.svg",
  hunyuan: "hunyuan-color.svg",
  doubao: "doubao-color.svg",
  sambanova: "sambanova-color.svg",
  novita: "novita-color.svg",
  deepinfra: "deepinfra-color.svg",
  lmstudio: "lmstudio.svg",
};

/** Served names whose file has another name in the icon set. */
const SOURCE_NAMES: Readonly<Record<string, string>> = {
  "googlegemini.svg": "gemini.svg",
};

/** The icon set's file for a served mark. */
export function markSource(served: string): string {
  return SOURCE_NAMES[served] ?? served;
}

/** The served path of a provider's mark, or null when it has none. */
export function markPath(providerId: string): string | null {
  const file = Object.hasOwn(PROVIDER_MARKS, providerId) ? PROVIDER_MARKS[providerId] : undefined;
  return file ? `/brandlogo/${file}` : null;
}

/** Whether a mark is drawn in one colour (and so inverted in the dark theme). */
export const oneColour = (path: string) => !path.includes("-color");
