import { useState } from "react";
import { avatarUrl } from "../api/agents";
import type { Agent } from "../pages/dashboard/data";

const SIZES = { sm: "size-6 text-[11px]", md: "size-8 text-sm", lg: "size-10 text-base" } as const;
const COLOR = /^#[0-9a-f]{3,8}$/i;

/** An agent's avatar image, or its drawn mark in the look's colour and character. */
export function AgentFace({ agent, size = "md" }: { agent: Pick<Agent, "id" | "name" | "look">; size?: keyof typeof SIZES }) {
  const [failed, setFailed] = useState(false);
  const url = failed ? null : avatarUrl(agent.id, agent.look);
  const color = typeof agent.look?.color === "string" && COLOR.test(agent.look.color) ? agent.look.color : "#6366f1";
  const char = (typeof agent.look?.char === "string" && agent.look.char.trim()) || agent.name.trim().slice(0, 1) || "?";
  const box = `${SIZES[size]} shrink-0 rounded-full`;
  if (url) return <img src={url} alt="" className={`${box} object-cover`} onError={() => setFailed(true)} />;
  return (
    <span aria-hidden className={`${box} inline-flex items-center justify-center font-semibold text-white`} style={{ background: color }}>
      {char.toUpperCase()}
    </span>
  );
}
