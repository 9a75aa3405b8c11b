import { lazy, type ComponentType } from "react";
import { importWithRecovery } from "../desktop/module-recovery";

/** A page module loaded on first use, with the recovery for a failed load. */
export function lazyPage<P extends object>(load: () => Promise<{ default: ComponentType<P> }>) {
  return lazy(() => importWithRecovery(load));
}
