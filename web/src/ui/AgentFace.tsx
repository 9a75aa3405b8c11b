import { useState } from "react";
import { avatarUrl } from "../api/agents";
import type { AgentEntry } from "../agents/types";

const SIZES = { sm: 24, md: 32, lg: 40 } as const;
const COLOR = /^#[0-9a-f]{3,8}$/i;

type Face = Pick<AgentEntry, "id" | "name" | "look">;

/**
 * An agent's avatar image, or its drawn mark in the look's colour with the look's character or
 * the first letter of its name. `size` is in pixels, or one of the named sizes.
 */
export function AgentFace({ agent, size = "md" }: { agent: Face | null; size?: keyof typeof SIZES | number }) {
  const [failed, setFailed] = useState(false);
  const pixels = typeof size === "number" ? size : SIZES[size];
  const look = agent?.look ?? null;
  const url = failed || !agent ? null : avatarUrl(agent.id, look);
  const color = typeof look?.color === "string" && COLOR.test(look.color) ? look.color : "#6366f1";
  const char = (typeof look?.char === "string" && look.char.trim()) || (agent?.name ?? "").trim().slice(0, 1) || "?";
  if (url) {
    return (
      <img src={url} alt="" width={pixels} height={pixels} className="shrink-0 rounded-full object-cover" onError={() => setFailed(true)} />
    );
  }
  return (
    <span
      aria-hidden="true"
      className="inline-flex shrink-0 items-center justify-center rounded-full font-semibold text-white"
      style={{ width: pixels, height: pixels, background: color, fontSize: Math.round(pixels * 0.45) }}
    >
      {char.toUpperCase()}
    </span>
  );
}
