import type { ReactNode } from "react";
import { Navigate, useLocation } from "react-router";
import { useSession } from "../api/session";
import { Spinner } from "./Spinner";
import { OfflineStart } from "./OfflineStart";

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

/** Signed-out-only routes send a signed-in user to "/". */
export function SignedOutOnly({ children }: { children: ReactNode }) {
  const status = useSession((state) => state.status);
  if (status === "authenticated") return <Navigate to="/" replace />;
  return <>{children}</>;
}
