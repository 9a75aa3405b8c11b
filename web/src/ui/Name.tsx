// A name that comes from the service or an agent (an agent's, a member's, a user's, a service's).
// It is drawn isolated from the text around it, so that a name holding right-to-left text or a
// direction override cannot reorder or run into the words after it.
import type { ReactNode } from "react";

export function Name({ children, className }: { children: ReactNode; className?: string }) {
  return <bdi className={className}>{children}</bdi>;
}
