import { useState } from "react";

// Provider ids and the mark files under "/brandlogo/". A mark without "-color" is drawn
// inverted in the dark theme.
export const PROVIDER_MARKS: Record<string, string> = {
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

export function ProviderMark({ id, name, size = 28 }: { id: string; name: string; size?: number }) {
  const file = PROVIDER_MARKS[id];
  const [failed, setFailed] = useState(false);
  if (!file || failed) {
    return (
      <span
        aria-hidden="true"
        className="inline-flex shrink-0 items-center justify-center rounded-md bg-zinc-200 font-semibold text-zinc-700 dark:bg-zinc-700 dark:text-zinc-100"
        style={{ width: size, height: size, fontSize: size * 0.45 }}
      >
        {(name.trim()[0] ?? "?").toUpperCase()}
      </span>
    );
  }
  return (
    <img
      src={`/brandlogo/${file}`}
      alt=""
      width={size}
      height={size}
      className={`shrink-0 ${file.includes("-color") ? "" : "dark:invert"}`}
      onError={() => setFailed(true)}
    />
  );
}
