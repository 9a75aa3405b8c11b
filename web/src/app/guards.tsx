import { useEffect, useState, type ReactNode } from "react";
import { Navigate, useLocation } from "react-router";
import { useSession } from "../api/session";
import { Spinner } from "../ui/Spinner";
import { OfflineStart } from "./OfflineStart";
import { setAfterSignIn, useAfterSignIn } from "./after-sign-in";

/** Where a signed-in user goes back to: a remembered path that begins "/" but not "//", else "/". */
export function returnPath(state: unknown): string {
  const from = state && typeof state === "object" ? (state as { from?: unknown }).from : undefined;
  return typeof from === "string" && from.startsWith("/") && !from.startsWith("//") ? from : "/";
}

/**
 * Signed-in routes: a spinner while loading (the offline state once a check failed), "/login"
 * (remembering where from) when signed out.
 */
export function RequireSignIn({ children }: { children: ReactNode }) {
  const status = useSession((state) => state.status);
  const unreachable = useSession((state) => state.status === "loading" && state.error !== null);
  const location = useLocation();
  if (unreachable) return <OfflineStart />;
  if (status === "loading") return <Spinner fullWindow />;
  if (status === "anonymous") {
    return <Navigate to="/login" replace state={{ from: location.pathname + location.search }} />;
  }
  return <>{children}</>;
}

/**
 * Signed-out-only routes send a signed-in user on: where the page asked to go next, else to the
 * path the sign-in page was given to return to, else to "/".
 */
export function SignedOutOnly({ children }: { children: ReactNode }) {
  const status = useSession((state) => state.status);
  if (status === "authenticated") return <SendOn />;
  return <>{children}</>;
}

/** Takes the target once, so that clearing the page's choice does not move the user again. */
function SendOn() {
  const location = useLocation();
  const [to] = useState(() => useAfterSignIn.getState().path ?? returnPath(location.state));
  useEffect(() => setAfterSignIn(null), []);
  return <Navigate to={to} replace />;
}

/** Owner-only routes send everyone else to "/". */
export function OwnerOnly({ children }: { children: ReactNode }) {
  const isOwner = useSession((state) => state.account.isOwner);
  if (!isOwner) return <Navigate to="/" replace />;
  return <>{children}</>;
}
