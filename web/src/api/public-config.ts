// The service's public configuration, loaded once per page over the defaults.
import { create } from "zustand";
import { call } from "./account";
import { API_PREFIX } from "./constants";

export interface PublicConfig {
  productName: string;
  billingMode: string;
  signupMode: string;
  signupOpen: boolean;
  [key: string]: unknown;
}

export const DEFAULT_CONFIG: PublicConfig = {
  productName: "Velmora",
  billingMode: "demo",
  signupMode: "invite_only",
  signupOpen: false,
};

export const usePublicConfig = create<PublicConfig>(() => ({ ...DEFAULT_CONFIG }));

/** The keys the service's answer named itself, as opposed to those the defaults fill in. */
export const useConfigAnswer = create<{ keys: string[] }>(() => ({ keys: [] }));

/** Whether the service itself says billing is a demonstration (the default only assumes it). */
export function useBillingDemo(): boolean {
  const demo = usePublicConfig((state) => state.billingMode === "demo");
  const said = useConfigAnswer((state) => state.keys.includes("billingMode"));
  return demo && said;
}

let loading: Promise<void> | null = null;

export function loadPublicConfig(): Promise<void> {
  loading ??= call<Record<string, unknown>>(`${API_PREFIX}/public/config`).then(
    (answer) => {
      if (answer && typeof answer === "object" && !Array.isArray(answer)) {
        usePublicConfig.setState({ ...DEFAULT_CONFIG, ...answer } as PublicConfig);
        useConfigAnswer.setState({ keys: Object.keys(answer) });
      }
    },
    () => {},
  );
  return loading;
}
