// Whether the account's plan lets it add a cloud agent, and the "on this computer" switch of the new
// agent, template and pack dialogs, which turns itself on when the plan allows no new cloud agent.
import { useEffect, useRef, useState } from "react";
import { usePublicConfig, type PublicConfig } from "../api/public-config";
import { loadBilling, type Billing } from "../api/billing";
import { canCreateHere, useCompanion } from "./companion";

const PAID_STATES = new Set(["active", "trialing"]);

const onFreePlan = (billing: Billing) => billing.plan === null || billing.plan.trim().toLowerCase() === "free";

/**
 * A new cloud agent is out of reach when billing is known and either a paid plan is needed and
 * none is in force, or the account is on the free plan of a service whose sign-up is by invitation.
 */
export function planAllowsNoCloudAgent(billing: Billing | null, config: Pick<PublicConfig, "signupMode">): boolean {
  if (!billing) return false;
  const paidInForce = !onFreePlan(billing) && (billing.status === null || PAID_STATES.has(billing.status));
  if (billing.planRequired && !paidInForce) return true;
  return onFreePlan(billing) && config.signupMode === "invite_only";
}

/** The account's billing, loaded once per dialog; null until known or when it cannot be read. */
function useBilling(): Billing | null {
  const [billing, setBilling] = useState<Billing | null>(null);
  useEffect(() => {
    let live = true;
    loadBilling().then(
      (read) => live && setBilling(read),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return billing;
}

export interface OnThisMacSwitch {
  /** The switch is offered (this computer's id is known and the service takes local agents). */
  offered: boolean;
  on: boolean;
  set: (on: boolean) => void;
}

/** The dialogs' "on this computer" switch: off at first, on by itself when the plan needs it, unless the user chose. */
export function useOnThisMacSwitch(): OnThisMacSwitch {
  const offered = useCompanion(canCreateHere);
  const config = usePublicConfig();
  const billing = useBilling();
  const [on, setOn] = useState(false);
  const chosen = useRef(false);
  const needed = offered && planAllowsNoCloudAgent(billing, config);
  useEffect(() => {
    if (needed && !chosen.current) setOn(true);
  }, [needed]);
  return {
    offered,
    on: offered && on,
    set: (value) => {
      chosen.current = true;
      setOn(value);
    },
  };
}
