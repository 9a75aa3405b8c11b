// The page's sign-in state. Only a 401 or 404 from the session query, or an answer without a user,
// signs the user out; a network failure or a server error leaves the state as it was.
import { create } from "zustand";
import { auth, call, getSession, type SessionUser } from "./account";
import { API_PREFIX } from "./constants";
import { ApiError, codeOf } from "./errors";
import { SESSION_EXPIRED_EVENT } from "./service-events";
import { clearFeedbackDraft } from "./feedback-draft";

export type SignInStatus = "loading" | "anonymous" | "authenticated";

export interface AccountFlags {
  isOwner: boolean;
  adminChat: boolean;
  adminRoles: string[];
  canPublish: boolean;
  permissions: string[];
}

export const NO_FLAGS: AccountFlags = { isOwner: false, adminChat: false, adminRoles: [], canPublish: false, permissions: [] };

export interface SessionState {
  status: SignInStatus;
  user: SessionUser | null;
  account: AccountFlags;
  /** The code of the last failed load, kept for the pages to show. */
  error: string | null;
}

export const useSession = create<SessionState>(() => ({
  status: "loading",
  user: null,
  account: NO_FLAGS,
  error: null,
}));

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];

function accountFlags(answer: unknown): AccountFlags {
  const doc = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  const inner = (doc.account && typeof doc.account === "object" ? doc.account : doc) as Record<string, unknown>;
  return {
    isOwner: inner.isOwner === true,
    adminChat: inner.adminChat === true,
    adminRoles: strings(inner.adminRoles),
    canPublish: inner.canPublish === true,
    permissions: strings(inner.permissions),
  };
}

async function loadAccountFlags(): Promise<AccountFlags> {
  try {
    return accountFlags(await call(`${API_PREFIX}/account`));
  } catch {
    return NO_FLAGS;
  }
}

const RETRY_FIRST_MS = 2_000;
const RETRY_MOST_MS = 30_000;
let generation = 0;
let retryTimer: ReturnType<typeof setTimeout> | null = null;
let retryDelay = RETRY_FIRST_MS;

function clearRetry(): void {
  if (retryTimer !== null) clearTimeout(retryTimer);
  retryTimer = null;
}

/** While the first load has not decided, a failed one is tried again with a growing delay. */
function retryWhileUndecided(): void {
  if (useSession.getState().status !== "loading" || retryTimer !== null) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    void loadSession();
  }, retryDelay);
  retryDelay = Math.min(RETRY_MOST_MS, retryDelay * 2);
}

export async function loadSession(): Promise<void> {
  const mine = ++generation;
  let user: SessionUser | null;
  try {
    user = await getSession();
  } catch (error) {
    if (mine !== generation) return;
    useSession.setState({ error: codeOf(error) });
    retryWhileUndecided();
    return;
  }
  if (mine !== generation) return;
  clearRetry();
  retryDelay = RETRY_FIRST_MS;
  if (!user) {
    useSession.setState({ status: "anonymous", user: null, account: NO_FLAGS, error: null });
    return;
  }
  const account = await loadAccountFlags();
  if (mine !== generation) return;
  useSession.setState({ status: "authenticated", user, account, error: null });
}

/** Asks again at once (the offline screen's button); the retries behind it go on if this fails too. */
export function retrySessionNow(): Promise<void> {
  clearRetry();
  return loadSession();
}

export async function signIn(email: string, password: string): Promise<void> {
  await auth.signIn(email, password);
  await loadSession();
  const state = useSession.getState();
  if (state.status !== "authenticated") {
    if (state.error) throw new ApiError(state.error, 0);
    throw new ApiError("unauthorized", 401);
  }
}

export interface SignUpInput {
  name: string;
  email: string;
  password: string;
  locale: string;
  inviteToken?: string;
  marketingOptIn?: boolean;
  consentText?: string;
}

export async function signUp(input: SignUpInput): Promise<void> {
  const body: Record<string, unknown> = { name: input.name, email: input.email, password: input.password };
  if (input.inviteToken) body.inviteToken = input.inviteToken;
  body.locale = input.locale;
  if (input.marketingOptIn) {
    body.marketingOptIn = true;
    if (input.consentText) body.consentText = input.consentText;
  }
  await auth.signUp(body);
  await loadSession();
}

export async function signOut(): Promise<void> {
  clearFeedbackDraft();
  generation += 1;
  clearRetry();
  try {
    await auth.signOut();
  } catch {
    // signed out on this side whatever the service answered
  }
  useSession.setState({ status: "anonymous", user: null, account: NO_FLAGS, error: null });
}

/** Calls back on every passage from signed in to signed out. */
export function onSignedOut(callback: () => void): () => void {
  return useSession.subscribe((state, previous) => {
    if (previous.status === "authenticated" && state.status === "anonymous") callback();
  });
}

/** A session the native side reports as expired reloads the state. */
export function followSessionExpiry(): () => void {
  const reload = () => void loadSession();
  window.addEventListener(SESSION_EXPIRED_EVENT, reload);
  return () => window.removeEventListener(SESSION_EXPIRED_EVENT, reload);
}

export function resetSessionForTests(): void {
  generation += 1;
  clearRetry();
  retryDelay = RETRY_FIRST_MS;
  useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
}
