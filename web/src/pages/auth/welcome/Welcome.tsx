import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { ComputerIcon, KeyboardIcon, Notification01Icon } from "@hugeicons/core-free-icons";
import { commands, quietly } from "../../../desktop/commands";
import { chooseTheme, useTheme, type ThemeChoice } from "../../../desktop/theme";
import { changeLanguage, currentLanguage } from "../../../i18n";
import { ASK_FOR_ACCESS_URL, openInSystemBrowser } from "../../../app/system-browser";
import { Button } from "../../../ui/Button";
import { TEXT } from "../../../ui/classes";
import { displayAccelerator } from "../../../desktop/platform";
import { finishWelcome } from "./welcome-state";

export const STEPS = ["welcome", "look", "notify", "ready"] as const;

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
        <span className={`block text-sm ${TEXT.muted}`}>{text}</span>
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
      className={`flex-1 rounded-lg border px-3 py-2 text-sm focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-indigo-500 ${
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
        <p className={`text-xs font-medium ${TEXT.faint}`}>{t("welcome.stepOf", { n: index + 1, total: STEPS.length })}</p>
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
          <p className={TEXT.muted}>{t("welcome.intro")}</p>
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
          <p className={TEXT.muted}>{t("welcome.notifyText")}</p>
          {permission === "granted" ? (
            <p role="status" className="text-sm font-medium text-emerald-700 dark:text-emerald-400">
              {t("welcome.notificationsOn")}
            </p>
          ) : permission === "denied" ? (
            <p role="status" className="text-sm text-amber-700 dark:text-amber-400">
              {t("welcome.notificationsDenied")}
            </p>
          ) : (
            <Button className="self-start" onClick={() => void askPermission()}>
              {t("welcome.turnOn")}
            </Button>
          )}
          <p className={`text-sm ${TEXT.muted}`}>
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
          <p className={TEXT.muted}>{t("welcome.readyText")}</p>
          <Button variant="link" className="self-start" onClick={() => openInSystemBrowser(ASK_FOR_ACCESS_URL)}>
            {t("welcome.askForAccess")}
          </Button>
        </section>
      ) : null}

      <div className="flex items-center justify-between gap-2">
        <div>
          {index > 0 ? (
            <Button variant="quiet" onClick={() => setIndex(index - 1)}>
              {t("welcome.back")}
            </Button>
          ) : null}
        </div>
        <div className="flex items-center gap-2">
          {step !== "ready" ? (
            <>
              <Button variant="quiet" onClick={finish}>
                {t("welcome.skip")}
              </Button>
              <Button variant="primary" onClick={() => setIndex(index + 1)}>
                {t("welcome.next")}
              </Button>
            </>
          ) : (
            <Button variant="primary" onClick={finish}>
              {t("welcome.signIn")}
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}
