import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { ComputerIcon, KeyboardIcon, Notification01Icon } from "@hugeicons/core-free-icons";
import { commands, quietly } from "../../../desktop/commands";
import { chooseTheme, useTheme, type ThemeChoice } from "../../../desktop/theme";
import { changeLanguage, currentLanguage } from "../../../i18n";
import { ASK_FOR_ACCESS_URL, openInSystemBrowser } from "../../../app/system-browser";
import { primaryButton, quietButton, secondaryButton } from "../../../app/ui";
import { displayAccelerator } from "../../../desktop/platform";
import { finishWelcome } from "./welcome-state";

export const STEPS = ["welcome", "look", "notify", "ready"] as const;

// A link out of the program, drawn as one (a quiet button's grey would win over its colour).
const askLink =
  "-ml-2 inline-flex items-center self-start rounded-md px-2 py-1 text-sm font-medium text-indigo-600 hover:bg-indigo-50 dark:text-indigo-400 dark:hover:bg-indigo-500/10";
export type Step = (typeof STEPS)[number];

type Permission = "granted" | "denied" | "unknown";

const readPermission = (answer: unknown): Permission => (answer === "granted" || answer === "denied" ? answer : "unknown");

function Feature({ icon, title, text }: { icon: IconSvgElement; title: string; text: string }) {
  return (
    <li className="flex gap-3">
      <span className="mt-0.5 inline-flex size-9 shrink-0 items-center justify-center rounded-lg bg-indigo-50 text-indigo-600 dark:bg-indigo-500/15 dark:text-indigo-300">
        <HugeiconsIcon icon={icon} size={20} />
      </span>
      <span>
        <span className="block font-medium">{title}</span>
        <span className="block text-sm text-zinc-600 dark:text-zinc-400">{text}</span>
      </span>
    </li>
  );
}

function Choice({ selected, onClick, children }: { selected: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={`flex-1 rounded-lg border px-3 py-2 text-sm ${
        selected
          ? "border-indigo-500 bg-indigo-50 font-medium text-indigo-900 dark:bg-indigo-500/15 dark:text-indigo-100"
          : "border-zinc-300 hover:bg-zinc-50 dark:border-zinc-700 dark:hover:bg-zinc-800"
      }`}
    >
      {children}
    </button>
  );
}

/** The first-run introduction of the program, before the sign-in form. */
export function Welcome({ onDone }: { onDone: () => void }) {
  const { t } = useTranslation("desktop");
  const [index, setIndex] = useState(0);
  const step = STEPS[index]!;
  const themeChoice = useTheme((state) => state.choice);
  const [language, setLanguage] = useState(currentLanguage());
  const [permission, setPermission] = useState<Permission>("unknown");
  const [shortcut, setShortcut] = useState("Alt+Space");

  useEffect(() => {
    if (step !== "notify") return;
    let live = true;
    commands.notificationsPermission(false).then(
      (answer) => live && setPermission(readPermission(answer)),
      () => {},
    );
    commands.appInfo().then(
      (info) => {
        if (live && typeof info?.prefs?.quickShortcut === "string" && info.prefs.quickShortcut) setShortcut(info.prefs.quickShortcut);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [step]);

  const finish = () => {
    finishWelcome();
    onDone();
  };

  async function askPermission() {
    let answer: unknown;
    try {
      answer = await commands.notificationsPermission(true);
    } catch {
      return;
    }
    const state = readPermission(answer);
    setPermission(state);
    if (state === "granted") quietly(commands.setPrefs({ notifications: true }));
  }

  const pickLanguage = (next: "en" | "es") => {
    setLanguage(next);
    void changeLanguage(next);
  };
  const pickTheme = (choice: ThemeChoice) => chooseTheme(choice);

  return (
    <div className="flex w-[26rem] max-w-full flex-col gap-5" data-testid="welcome" data-step={step}>
      <div>
        <p className="text-xs font-medium text-zinc-500">{t("welcome.stepOf", { n: index + 1, total: STEPS.length })}</p>
        <div
          className="mt-2 h-1 overflow-hidden rounded-full bg-zinc-200 dark:bg-zinc-800"
          role="progressbar"
          aria-valuemin={1}
          aria-valuemax={STEPS.length}
          aria-valuenow={index + 1}
        >
          <div className="h-full rounded-full bg-indigo-600 transition-[width]" style={{ width: `${((index + 1) / STEPS.length) * 100}%` }} />
        </div>
      </div>

      {step === "welcome" ? (
        <section className="flex flex-col gap-4">
          <h1 className="text-2xl font-semibold tracking-tight">{t("welcome.title")}</h1>
          <p className="text-zinc-600 dark:text-zinc-400">{t("welcome.intro")}</p>
          <ul className="flex flex-col gap-4">
            <Feature icon={ComputerIcon} title={t("welcome.computerTitle")} text={t("welcome.computerText")} />
            <Feature icon={Notification01Icon} title={t("welcome.attentionTitle")} text={t("welcome.attentionText")} />
            <Feature icon={KeyboardIcon} title={t("welcome.quickTitle")} text={t("welcome.quickText")} />
          </ul>
        </section>
      ) : null}

      {step === "look" ? (
        <section className="flex flex-col gap-4">
          <h1 className="text-2xl font-semibold tracking-tight">{t("welcome.lookTitle")}</h1>
          <div className="flex flex-col gap-2">
            <h2 className="text-sm font-medium">{t("welcome.theme")}</h2>
            <div className="flex gap-2">
              <Choice selected={themeChoice === "light"} onClick={() => pickTheme("light")}>
                {t("welcome.light")}
              </Choice>
              <Choice selected={themeChoice === "dark"} onClick={() => pickTheme("dark")}>
                {t("welcome.dark")}
              </Choice>
              <Choice selected={themeChoice === null} onClick={() => pickTheme(null)}>
                {t("welcome.automatic")}
              </Choice>
            </div>
          </div>
          <div className="flex flex-col gap-2">
            <h2 className="text-sm font-medium">{t("welcome.language")}</h2>
            <div className="flex gap-2">
              <Choice selected={language === "es"} onClick={() => pickLanguage("es")}>
                Español
              </Choice>
              <Choice selected={language === "en"} onClick={() => pickLanguage("en")}>
                English
              </Choice>
            </div>
          </div>
        </section>
      ) : null}

      {step === "notify" ? (
        <section className="flex flex-col gap-4">
          <h1 className="text-2xl font-semibold tracking-tight">{t("welcome.notifyTitle")}</h1>
          <p className="text-zinc-600 dark:text-zinc-400">{t("welcome.notifyText")}</p>
          {permission === "granted" ? (
            <p role="status" className="text-sm font-medium text-emerald-700 dark:text-emerald-400">
              {t("welcome.notificationsOn")}
            </p>
          ) : permission === "denied" ? (
            <p role="status" className="text-sm text-amber-700 dark:text-amber-400">
              {t("welcome.notificationsDenied")}
            </p>
          ) : (
            <button type="button" className={`${secondaryButton} self-start`} onClick={() => void askPermission()}>
              {t("welcome.turnOn")}
            </button>
          )}
          <p className="text-sm text-zinc-600 dark:text-zinc-400">
            {t("welcome.shortcutLine")}{" "}
            <kbd className="rounded border border-zinc-300 px-1.5 py-0.5 font-sans text-xs dark:border-zinc-700" data-testid="welcome-shortcut">
              {displayAccelerator(shortcut)}
            </kbd>
          </p>
        </section>
      ) : null}

      {step === "ready" ? (
        <section className="flex flex-col gap-4">
          <h1 className="text-2xl font-semibold tracking-tight">{t("welcome.readyTitle")}</h1>
          <p className="text-zinc-600 dark:text-zinc-400">{t("welcome.readyText")}</p>
          <button type="button" className={askLink} onClick={() => openInSystemBrowser(ASK_FOR_ACCESS_URL)}>
            {t("welcome.askForAccess")}
          </button>
        </section>
      ) : null}

      <div className="flex items-center justify-between gap-2">
        <div>
          {index > 0 ? (
            <button type="button" className={quietButton} onClick={() => setIndex(index - 1)}>
              {t("welcome.back")}
            </button>
          ) : null}
        </div>
        <div className="flex items-center gap-2">
          {step !== "ready" ? (
            <>
              <button type="button" className={quietButton} onClick={finish}>
                {t("welcome.skip")}
              </button>
              <button type="button" className={primaryButton} onClick={() => setIndex(index + 1)}>
                {t("welcome.next")}
              </button>
            </>
          ) : (
            <button type="button" className={primaryButton} onClick={finish}>
              {t("welcome.signIn")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
