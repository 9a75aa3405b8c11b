// The chosen theme ("zorls:theme", absent = follow the system), applied as the class "dark".
import { create } from "zustand";
import { keys, readKey, removeKey, writeKey } from "./storage";

export type ThemeChoice = "dark" | "light" | null;
export const THEME_CHOICE_EVENT = "zorls:theme-choice";

export function storedTheme(): ThemeChoice {
  const value = readKey(keys.theme);
  return value === "dark" || value === "light" ? value : null;
}

function systemDark(): boolean {
  try {
    return window.matchMedia?.("(prefers-color-scheme: dark)").matches ?? false;
  } catch {
    return false;
  }
}

export function effectiveTheme(choice: ThemeChoice = storedTheme()): "dark" | "light" {
  return choice ?? (systemDark() ? "dark" : "light");
}

interface ThemeState {
  choice: ThemeChoice;
  effective: "dark" | "light";
}

export const useTheme = create<ThemeState>(() => ({ choice: null, effective: "light" }));

export function applyTheme(): void {
  const choice = storedTheme();
  const effective = effectiveTheme(choice);
  document.documentElement.classList.toggle("dark", effective === "dark");
  useTheme.setState({ choice, effective });
}

export function chooseTheme(choice: ThemeChoice): void {
  if (choice) writeKey(keys.theme, choice);
  else removeKey(keys.theme);
  applyTheme();
  window.dispatchEvent(new CustomEvent(THEME_CHOICE_EVENT, { detail: choice }));
}

/** Switches between dark and light and stores the choice. */
export function toggleTheme(): void {
  chooseTheme(effectiveTheme() === "dark" ? "light" : "dark");
}

/** Follows the stored key when another window changes it, and the system while no choice is stored. */
export function followTheme(): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key === keys.theme || event.key === null) applyTheme();
  };
  window.addEventListener("storage", onStorage);
  let media: MediaQueryList | null = null;
  const onSystem = () => {
    if (storedTheme() === null) applyTheme();
  };
  try {
    media = window.matchMedia?.("(prefers-color-scheme: dark)") ?? null;
    media?.addEventListener?.("change", onSystem);
  } catch {
    media = null;
  }
  return () => {
    window.removeEventListener("storage", onStorage);
    media?.removeEventListener?.("change", onSystem);
  };
}
