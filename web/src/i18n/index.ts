// Texts in English (default and fallback) and Spanish; each language is one module loaded on demand.
// The one language rule of the page: a language is exactly "en" or "es"; anything else is not one.
import i18next, { type i18n as I18n } from "i18next";
import { initReactI18next } from "react-i18next";
import { keys, readKey, writeKey } from "../desktop/storage";
import type { Language } from "../desktop/commands";
import type { Resources } from "./merge";
import { PLATFORM_WORDS, currentPlatform, usePlatform } from "../desktop/platform";

export const NAMESPACES = [
  "account",
  "admin",
  "auth",
  "billing",
  "chat",
  "common",
  "connectors",
  "dashboard",
  "desktop",
  "feedback",
  "landing",
  "legal",
  "zorls",
  "marketplace",
  "memoryEntries",
  "messenger",
  "moderation",
  "nav",
  "onboarding",
  "ops",
  "providers",
  "quota",
  "seo",
  "settings",
  "team",
  "teamMemory",
  "waitlist",
  "workspace",
] as const;
export type Namespace = (typeof NAMESPACES)[number];

/** Namespaces of the agent pages beside the page's own list. */
export const AGENT_NAMESPACES = ["agents", "local", "quick", "connection", "remote", "browser", "panel", "group"] as const;

export const loaders: Record<Language, () => Promise<{ default: Resources }>> = {
  en: () => import("./locales/english"),
  es: () => import("./locales/spanish"),
};

export const i18n: I18n = i18next.createInstance();

export function isLanguage(value: unknown): value is Language {
  return value === "en" || value === "es";
}

/**
 * The language a language tag names, when it is one the page speaks: lowercased, "_" read as "-",
 * only its primary part ("es-MX" gives "es").
 */
export function spokenLanguage(tag: unknown): Language | null {
  if (typeof tag !== "string") return null;
  const primary = tag.toLowerCase().replace(/_/g, "-").split("-")[0];
  return isLanguage(primary) ? primary : null;
}

/** The web view's first preferred language, when it is one the page speaks. */
export function viewLanguage(preferred: unknown = navigator.languages?.[0] ?? navigator.language): Language | null {
  return spokenLanguage(preferred);
}

/** The stored language, read as a tag ("es-MX" is Spanish), else the web view's, else English. */
export function startLanguage(): Language {
  return spokenLanguage(readKey(keys.language)) ?? viewLanguage() ?? "en";
}

function addTexts(language: Language, resources: Resources): void {
  for (const [namespace, texts] of Object.entries(resources)) {
    i18n.addResourceBundle(language, namespace, texts, true, true);
  }
}

async function addLanguage(language: Language): Promise<void> {
  if (i18n.hasResourceBundle(language, "common")) return;
  const { default: resources } = await loaders[language]();
  addTexts(language, resources);
  addTexts(language, PLATFORM_WORDS[currentPlatform()][language]);
}

// A platform learnt after a language loaded lays its words over that language's texts.
usePlatform.subscribe(({ platform }) => {
  for (const language of ["en", "es"] as const) {
    if (i18n.isInitialized && i18n.hasResourceBundle(language, "common")) addTexts(language, PLATFORM_WORDS[platform][language]);
  }
});

function whenIdle(task: () => void): void {
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(task, { timeout: 10_000 });
  else setTimeout(task, 3_000);
}

/** Loads the start language and renders nothing until it is there; English follows when idle. */
export async function initI18n(language: Language = startLanguage()): Promise<I18n> {
  await i18n.use(initReactI18next).init({
    lng: language,
    fallbackLng: "en",
    ns: [...NAMESPACES, ...AGENT_NAMESPACES],
    defaultNS: "common",
    resources: {},
    partialBundledLanguages: true,
    interpolation: { escapeValue: false },
    returnNull: false,
  });
  await addLanguage(language);
  document.documentElement.lang = language;
  if (language !== "en") whenIdle(() => void addLanguage("en").catch(() => {}));
  return i18n;
}

/** The page language; i18next only ever holds "en" or "es" here, so anything else reads as "en". */
export function currentLanguage(): Language {
  return i18n.language === "es" ? "es" : "en";
}

export async function changeLanguage(language: Language): Promise<void> {
  if (!isLanguage(language)) return;
  await addLanguage(language);
  await i18n.changeLanguage(language);
  writeKey(keys.language, language);
  document.documentElement.lang = language;
  const url = new URL(window.location.href);
  if (url.searchParams.has("lang")) {
    url.searchParams.set("lang", language);
    window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
  }
}
