// Model provider keys: the catalogue, the saved keys (held in a store the model pickers share),
// and the device-code sign-in with a subscription. Keys and sign-in codes live only in memory:
// nothing here is ever written to page storage.
import { create } from "zustand";
import { request } from "../api/agents";
import { enc } from "../api/constants";
import { codeOf, INVALID_ANSWER } from "../api/errors";
import { isDoc, text } from "../agents/documents";

export interface Provider {
  id: string;
  name: string;
  models: string[];
  baseUrl: string | null;
  /** "chatgpt" for the provider used by signing in instead of a key. */
  signIn: string | null;
}

export type KeyStatus = "valid" | "invalid" | "unvalidated";

export interface SavedKey {
  id: string;
  provider: string;
  providerName: string;
  label: string;
  last4: string;
  status: KeyStatus;
  lastValidatedAt: string | null;
}

const modelName = (model: unknown): string | null =>
  typeof model === "string" ? model : isDoc(model) ? (text(model.id) ?? text(model.name)) : null;

function readProvider(value: unknown): Provider | null {
  if (!isDoc(value) || typeof value.id !== "string") return null;
  return {
    id: value.id,
    name: text(value.name) ?? value.id,
    models: (Array.isArray(value.models) ? value.models : []).map(modelName).filter((m): m is string => m !== null),
    baseUrl: text(value.baseUrl),
    signIn: text(value.signIn),
  };
}

export function readKey(value: unknown): SavedKey | null {
  if (!isDoc(value) || typeof value.id !== "string") return null;
  const status = value.status === "valid" || value.status === "invalid" ? value.status : "unvalidated";
  return {
    id: value.id,
    provider: text(value.provider) ?? "",
    providerName: text(value.providerName) ?? text(value.provider) ?? "",
    label: text(value.label) ?? "",
    last4: text(value.last4) ?? "",
    status,
    lastValidatedAt: text(value.lastValidatedAt),
  };
}

const listIn = (answer: unknown, member: string): unknown[] =>
  Array.isArray(answer) ? answer : isDoc(answer) && Array.isArray(answer[member]) ? answer[member] : [];

export async function loadCatalog(): Promise<Provider[]> {
  const answer = await request("/models-catalog");
  if (!Array.isArray(answer) && !(isDoc(answer) && Array.isArray(answer.providers))) throw new Error(INVALID_ANSWER);
  return listIn(answer, "providers").map(readProvider).filter((p): p is Provider => p !== null);
}

interface KeysState {
  keys: SavedKey[];
  loaded: boolean;
  /** The code of the last failed load, "" when none. */
  error: string;
}

export const useProviderKeys = create<KeysState>(() => ({ keys: [], loaded: false, error: "" }));

export async function loadProviderKeys(): Promise<void> {
  try {
    const answer = await request("/provider-keys");
    if (!Array.isArray(answer) && !(isDoc(answer) && Array.isArray(answer.keys))) throw new Error(INVALID_ANSWER);
    const keys = listIn(answer, "keys").map(readKey).filter((k): k is SavedKey => k !== null);
    useProviderKeys.setState({ keys, loaded: true, error: "" });
  } catch (error) {
    useProviderKeys.setState({ loaded: true, error: codeOf(error) });
  }
}

/** Holds a key, replacing one with the same id. */
export function holdKey(key: SavedKey): void {
  useProviderKeys.setState((state) => {
    const at = state.keys.findIndex((k) => k.id === key.id);
    const keys = [...state.keys];
    if (at >= 0) keys[at] = key;
    else keys.push(key);
    return { keys };
  });
}

export const SHORTEST_KEY = 8;
export const LONGEST_LABEL = 120;

export interface NewKey {
  provider: string;
  label: string;
  apiKey: string;
  baseUrl: string;
}

/** Whether the add form may be sent. */
export function keyFormReady(form: NewKey): boolean {
  return form.provider !== "" && form.apiKey.trim().length >= SHORTEST_KEY && form.label.length <= LONGEST_LABEL;
}

export async function saveKey(form: NewKey, providerName: string): Promise<SavedKey> {
  const body: Record<string, string> = {
    provider: form.provider,
    label: form.label.trim() || providerName,
    apiKey: form.apiKey.trim(),
  };
  if (form.baseUrl.trim()) body.baseUrl = form.baseUrl.trim();
  const answer = await request("/provider-keys", "POST", body);
  const key = readKey(isDoc(answer) && isDoc(answer.key) ? answer.key : answer);
  if (!key) throw new Error(INVALID_ANSWER);
  holdKey(key);
  return key;
}

export interface Validation {
  key: SavedKey | null;
  /** "valid", "invalid", or anything else (inconclusive). */
  result: string;
  models: number | null;
}

export async function validateKey(id: string): Promise<Validation> {
  const answer = await request(`/provider-keys/${enc(id)}/validate`, "POST", {});
  const doc = isDoc(answer) ? answer : {};
  const key = readKey(doc.key);
  if (key) holdKey(key);
  const models = Array.isArray(doc.models) ? doc.models.length : typeof doc.modelCount === "number" ? doc.modelCount : null;
  return { key, result: text(doc.result) ?? text(key?.status) ?? "", models };
}

export async function deleteKey(id: string): Promise<void> {
  await request(`/provider-keys/${enc(id)}`, "DELETE");
  useProviderKeys.setState((state) => ({ keys: state.keys.filter((k) => k.id !== id) }));
}

export interface DeviceStart {
  deviceAuthId: string;
  userCode: string;
  verificationUri: string;
  expiresInSeconds: number;
  intervalSeconds: number;
}

export async function startDeviceSignIn(): Promise<DeviceStart> {
  const answer = await request("/provider-keys/chatgpt/start", "POST", {});
  const doc = isDoc(answer) ? answer : {};
  const start = {
    deviceAuthId: text(doc.deviceAuthId),
    userCode: text(doc.userCode),
    verificationUri: text(doc.verificationUri),
    expiresInSeconds: typeof doc.expiresInSeconds === "number" ? doc.expiresInSeconds : 900,
    intervalSeconds: typeof doc.intervalSeconds === "number" ? doc.intervalSeconds : 5,
  };
  if (!start.deviceAuthId || !start.userCode || !start.verificationUri) throw new Error(INVALID_ANSWER);
  return start as DeviceStart;
}

const KEEP_POLLING = new Set(["service_unavailable", "provider_unreachable"]);
export const SLOWER_BY_MS = 5_000;
export const FASTEST_POLL_MS = 2_000;

export interface SignInWait {
  cancel(): void;
}

/**
 * Waits for the user to approve a device sign-in: asks "finish" after each interval until it
 * answers "connected" (the key is held and passed on), a failure that ends it, or the code's
 * lifetime passes ("sign_in_expired").
 */
export function awaitDeviceSignIn(
  start: DeviceStart,
  done: { connected(key: SavedKey | null): void; failed(code: string): void },
  timers: { now(): number } = { now: Date.now },
): SignInWait {
  let interval = Math.max(FASTEST_POLL_MS, start.intervalSeconds * 1000);
  let over = false;
  let poll: ReturnType<typeof setTimeout> | null = null;
  const end = () => {
    over = true;
    if (poll !== null) clearTimeout(poll);
    clearTimeout(expiry);
  };
  const expiry = setTimeout(() => {
    if (over) return;
    end();
    done.failed("sign_in_expired");
  }, start.expiresInSeconds * 1000);
  const started = timers.now();

  const ask = async () => {
    poll = null;
    if (over) return;
    let status = "";
    let key: SavedKey | null = null;
    try {
      const answer = await request("/provider-keys/chatgpt/finish", "POST", {
        deviceAuthId: start.deviceAuthId,
        userCode: start.userCode,
      });
      const doc = isDoc(answer) ? answer : {};
      status = text(doc.status) ?? "";
      key = readKey(doc.key);
    } catch (error) {
      const code = codeOf(error);
      if (over) return;
      if (code === "rate_limited") interval += SLOWER_BY_MS;
      else if (!KEEP_POLLING.has(code)) {
        end();
        done.failed(code);
        return;
      }
    }
    if (over) return;
    if (status === "connected") {
      end();
      if (key) holdKey(key);
      done.connected(key);
      return;
    }
    if (status === "slow_down") interval += SLOWER_BY_MS;
    if (timers.now() - started >= start.expiresInSeconds * 1000) return;
    poll = setTimeout(() => void ask(), interval);
  };
  poll = setTimeout(() => void ask(), interval);
  return { cancel: end };
}
