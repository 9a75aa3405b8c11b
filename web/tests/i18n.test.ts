import { describe, expect, it, vi } from "vitest";
import english from "../src/i18n/locales/english";
import spanish from "../src/i18n/locales/spanish";
import { keyPaths, mergeResources } from "../src/i18n/merge";
import { NAMESPACES, currentLanguage, i18n, initI18n, startLanguage, viewLanguage } from "../src/i18n";
import { PLATFORM_WORDS, learnPlatform, paletteShortcut, setPlatform, usePlatform } from "../src/desktop/platform";
import { installShell } from "./fake-shell";

describe("the page's texts", () => {
  it("has the 28 namespaces in both languages, and every namespace the same keys in both", () => {
    expect(NAMESPACES).toHaveLength(28);
    expect(Object.keys(english)).toEqual(expect.arrayContaining([...NAMESPACES]));
    expect(Object.keys(spanish).sort()).toEqual(Object.keys(english).sort());
    for (const namespace of Object.keys(english)) {
      expect({ namespace, keys: keyPaths(spanish[namespace]!) }).toEqual({ namespace, keys: keyPaths(english[namespace]!) });
    }
  });

  it("has no empty text", () => {
    for (const resources of [english, spanish]) {
      for (const namespace of Object.keys(resources)) {
        const walk = (texts: unknown, path: string): void => {
          if (typeof texts === "string") expect(texts.trim(), path).not.toBe("");
          else for (const [key, value] of Object.entries(texts as object)) walk(value, `${path}.${key}`);
        };
        walk(resources[namespace], namespace);
      }
    }
  });

  it("merges parts into namespaces, a later part winning for the same key", () => {
    expect(mergeResources([{ a: { x: "1", deep: { y: "2" } } }, { a: { deep: { z: "3" } }, b: { w: "4" } }, { a: { x: "5" } }])).toEqual({
      a: { x: "5", deep: { y: "2", z: "3" } },
      b: { w: "4" },
    });
  });
});

describe("the words that name the platform", () => {
  const sets = [PLATFORM_WORDS.macos.en, PLATFORM_WORDS.macos.es, PLATFORM_WORDS.linux.en, PLATFORM_WORDS.linux.es];
  const paths = (resources: Record<string, unknown>) =>
    Object.entries(resources).flatMap(([namespace, texts]) => keyPaths(texts as never).map((path) => `${namespace}:${path}`));

  it("come in one set of keys for both platforms and languages, which the language modules leave out", () => {
    for (const words of sets) expect(paths(words)).toEqual(paths(PLATFORM_WORDS.macos.en));
    const own = new Set([...paths(english), ...paths(spanish)]);
    expect(paths(PLATFORM_WORDS.macos.en).filter((path) => own.has(path))).toEqual([]);
  });

  it("never name the Mac, its file manager, its menu bar or its key symbols on Linux", () => {
    const mac = /\bMac\b|Finder|menu bar|barra de men|System Settings|Ajustes del Sistema|[⌘⌥⌃⇧]/;
    for (const words of [PLATFORM_WORDS.linux.en, PLATFORM_WORDS.linux.es]) {
      const texts = JSON.stringify(words);
      expect(texts.match(mac)).toBeNull();
    }
    expect(JSON.stringify(PLATFORM_WORDS.macos.en)).toMatch(/On this Mac/);
  });

  it("stand only in the platform module: the language modules name no platform", () => {
    const named = /\bMac\b|Finder|menu bar|barra de men|System Settings|Ajustes del Sistema|[⌘⌥⌃⇧]/;
    const offending = [...paths(english).map((path) => ["en", path] as const), ...paths(spanish).map((path) => ["es", path] as const)].filter(
      ([language, path]) => {
        const [namespace, key] = path.split(":") as [string, string];
        const text = key.split(".").reduce<unknown>((texts, part) => (texts as Record<string, unknown>)?.[part], (language === "en" ? english : spanish)[namespace]);
        return typeof text === "string" && named.test(text);
      },
    );
    expect(offending).toEqual([]);
  });

  it("follow the platform the program names in app_info, and keep the guess when it says none", async () => {
    await initI18n("en");
    const shell = installShell("main").on("app_info", { version: "0.2.0", origin: "", prefs: {}, platform: "macos" });
    await learnPlatform();
    expect(i18n.t("local:header.model", { model: "m1" })).toBe("On this Mac · m1");
    expect(paletteShortcut()).toBe("⌘K");
    shell.on("app_info", { version: "0.2.0", origin: "", prefs: {}, platform: "beos" });
    await learnPlatform();
    expect(usePlatform.getState().platform).toBe("macos");
    setPlatform("linux");
    expect(i18n.t("local:header.model", { model: "m1" })).toBe("On this computer · m1");
    expect(i18n.t("workspace:actions.reveal")).toBe("Show in Files");
    expect(paletteShortcut()).toBe("Ctrl+K");
  });
});

describe("the one language rule: exactly en or es", () => {
  it.each([
    ["es", ["en-US"], "es"],
    ["en", ["es-ES"], "en"],
    ["es-MX", ["en-US"], "es"],
    ["ES", ["fr-FR"], "es"],
    ["en-GB", ["es-ES"], "en"],
    ["fr", ["es-ES"], "es"],
    ["spanish", ["es-419"], "es"],
    [null, ["es_MX"], "es"],
    [null, ["ES-es"], "es"],
    [null, ["fr-FR", "es"], "en"],
    [null, ["eso"], "en"],
  ])("a stored %j with the view's languages %j starts in %s", (stored, languages, expected) => {
    if (stored !== null) localStorage.setItem("zorls:language", stored);
    vi.spyOn(navigator, "languages", "get").mockReturnValue(languages);
    expect(startLanguage()).toBe(expected);
  });

  it("reads the view's language by its primary part only", () => {
    expect(viewLanguage("es-MX")).toBe("es");
    expect(viewLanguage("en_GB")).toBe("en");
    expect(viewLanguage("est")).toBeNull();
    expect(viewLanguage(null)).toBeNull();
  });

  it("reports the page language as en unless it is exactly es", async () => {
    await initI18n("en");
    expect(currentLanguage()).toBe("en");
    await i18n.changeLanguage("es");
    expect(currentLanguage()).toBe("es");
    await i18n.changeLanguage("es-MX");
    expect(currentLanguage()).toBe("en");
    await i18n.changeLanguage("en");
  });
});
