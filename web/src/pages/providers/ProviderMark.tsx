import { useState } from "react";
import { markPath, oneColour } from "./marks";

export { PROVIDER_MARKS } from "./marks";

/** A provider's mark; an unknown provider, or a picture that fails to load, shows its first letter. */
export function ProviderMark({ id, name, size = 28 }: { id: string; name: string; size?: number }) {
  const path = markPath(id);
  const [failed, setFailed] = useState(false);
  if (!path || failed) {
    return (
      <span
        aria-hidden="true"
        className="inline-flex shrink-0 items-center justify-center rounded-md bg-zinc-200 font-semibold text-zinc-700 dark:bg-zinc-700 dark:text-zinc-100"
        style={{ width: size, height: size, fontSize: size * 0.45 }}
        data-testid="provider-letter"
      >
        {(name.trim()[0] ?? "?").toUpperCase()}
      </span>
    );
  }
  return (
    <img
      src={path}
      alt=""
      width={size}
      height={size}
      className={`shrink-0 ${oneColour(path) ? "dark:invert" : ""}`}
      onError={() => setFailed(true)}
      data-testid="provider-mark"
    />
  );
}
