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

let loading: Promise<void> | null = null;

export function loadPublicConfig(): Promise<void> {
  loading ??= call<Record<string, unknown>>(`${API_PREFIX}/public/config`).then(
    (answer) => {
      if (answer && typeof answer === "object" && !Array.isArray(answer)) {
        usePublicConfig.setState({ ...DEFAULT_CONFIG, ...answer } as PublicConfig);
      }
    },
    () => {},
  );
  return loading;
}
