import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { errorCode } from "../../desktop/bridge";
import { commands, type Prefs, type PrefsPatch, type ShortcutBinding } from "../../desktop/commands";
import { shellOps } from "../../desktop/shell-ops";
import { keys, readKey, writeKey } from "../../desktop/storage";
import { checkForUpdate, installUpdate, useUpdate } from "../../desktop/update";
import { Toggle } from "../../app/controls/Toggle";
import { card, errorText, mutedText, pageTitle, primaryButton, secondaryButton, settingsColumn } from "../../app/ui";
import { recordKey } from "./recorder";
import { desktopTrigger, ShortcutBindingNote, useShortcutBinding } from "./ShortcutBinding";
import { displayAccelerator } from "../../desktop/platform";

type Links = "integrated" | "system";

function Section({ title, text, children }: { title: string; text?: string; children: ReactNode }) {
  return (
    <section className={`${card} flex flex-col gap-3`}>
      <div>
        <h2 className="font-medium">{title}</h2>
        {text ? <p className={`${mutedText} mt-0.5`}>{text}</p> : null}
      </div>
      {children}
    </section>
  );
}

/** The quick window's shortcut: shown, and recorded anew from the next key press. */
export function ShortcutSetting({
  shortcut,
  ready,
  save,
  trigger = null,
}: {
  shortcut: string | null;
  ready: boolean;
  save: (accelerator: string) => Promise<void>;
  /** The keys as the desktop that binds them writes them, shown in place of the stored shortcut. */
  trigger?: string | null;
}) {
  const { t } = useTranslation("desktop");
  const [recording, setRecording] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const display = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (recording) display.current?.focus();
  }, [recording]);

  const stop = () => {
    setRecording(false);
    setMessage(null);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!recording) return;
    event.preventDefault();
    event.stopPropagation();
    const step = recordKey(event);
    if (step.kind === "stop") stop();
    else if (step.kind === "invalid") setMessage(t("settings.shortcutNeedsModifier"));
    else if (step.kind === "record") {
      setRecording(false);
      save(step.accelerator).then(
        () => setMessage(null),
        (failure: unknown) =>
          setMessage(errorCode(failure) === "shortcut_unavailable" ? t("settings.shortcutTaken") : t("settings.shortcutInvalid")),
      );
    }
  };

  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-3">
        <div
          ref={display}
          tabIndex={recording ? 0 : -1}
          role="textbox"
          aria-label={t("settings.shortcut")}
          aria-readonly="true"
          data-testid="shortcut-display"
          onKeyDown={onKeyDown}
          onBlur={() => recording && stop()}
          className={`min-w-32 rounded-md border px-3 py-1.5 text-center font-medium outline-none ${
            recording ? "border-indigo-500 ring-2 ring-indigo-500/20" : "border-zinc-300 dark:border-zinc-700"
          }`}
        >
          {recording ? t("settings.pressShortcut") : shortcut === null ? "…" : (trigger ?? displayAccelerator(shortcut))}
        </div>
        {recording ? (
          <button type="button" className={secondaryButton} onMouseDown={(event) => event.preventDefault()} onClick={stop}>
            {t("settings.cancel")}
          </button>
        ) : (
          <button
            type="button"
            className={secondaryButton}
            disabled={!ready}
            onClick={() => {
              setMessage(null);
              setRecording(true);
            }}
          >
            {t("settings.change")}
          </button>
        )}
      </div>
      {message ? (
        <p role="alert" className={errorText}>
          {message}
        </p>
      ) : null}
    </div>
  );
}

function UpdateSetting() {
  const { t } = useTranslation("desktop");
  const { phase, version, asked } = useUpdate();
  if (phase === "available") {
    return (
      <div className="flex items-center justify-between gap-3">
        <p className="text-sm">{t("update.available", { version: version ?? "" })}</p>
        <button type="button" className={primaryButton} onClick={() => void installUpdate()}>
          {t("update.install")}
        </button>
      </div>
    );
  }
  // The package manager brings the updates: nothing to check here.
  if (phase === "managed") return <p className={mutedText}>{t("update.managed")}</p>;
  const outcome: Partial<Record<typeof phase, string>> = {
    current: t("settings.upToDate"),
    downloading: t("update.downloading"),
    ready: t("settings.restarting"),
    // A failure of the timer's own check is not the user's business; theirs is.
    error: asked ? t("settings.updateFailed") : undefined,
  };
  return (
    <div className="flex flex-wrap items-center gap-3">
      <button
        type="button"
        className={secondaryButton}
        disabled={phase === "checking" || phase === "downloading"}
        onClick={() => void checkForUpdate(true)}
      >
        {phase === "checking" ? t("settings.checking") : t("settings.checkUpdates")}
      </button>
      {outcome[phase] ? (
        <p role="status" className={mutedText}>
          {outcome[phase]}
        </p>
      ) : null}
    </div>
  );
}

/** The program's own settings: shortcut, notifications, routines, launch at login, links, updates. */
export default function DesktopSettings() {
  const { t } = useTranslation("desktop");
  const [prefs, setPrefs] = useState<Prefs | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [atLogin, setAtLogin] = useState(false);
  const [links, setLinks] = useState<Links>(() => (readKey(keys.links) === "system" ? "system" : "integrated"));
  const [answeredBinding, setAnsweredBinding] = useState<ShortcutBinding | null>(null);
  const binding = useShortcutBinding(answeredBinding);

  useEffect(() => {
    let live = true;
    commands.appInfo().then(
      (info) => {
        if (!live || !info || typeof info !== "object") return;
        if (info.prefs && typeof info.prefs === "object") setPrefs(info.prefs);
        if (typeof info.version === "string") setVersion(info.version);
        if (info.shortcut && typeof info.shortcut === "object") setAnsweredBinding(info.shortcut);
      },
      () => {},
    );
    shellOps.autostartIsEnabled().then(
      (enabled) => live && setAtLogin(enabled === true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  /** Sends a change; the answer replaces the shown preferences. Rejects with the error code. */
  const change = async (patch: PrefsPatch) => {
    const answer = await commands.setPrefs(patch);
    if (answer && typeof answer === "object") setPrefs(answer);
  };

  const setLogin = async (enable: boolean) => {
    try {
      await (enable ? shellOps.autostartEnable() : shellOps.autostartDisable());
      setAtLogin(enable);
    } catch {
      // The switch stays where it was.
    }
  };

  const chooseLinks = (value: Links) => {
    writeKey(keys.links, value);
    setLinks(value);
  };

  const ready = prefs !== null;
  return (
    <div className={settingsColumn} data-testid="desktop-settings">
      <h1 className={pageTitle}>{t("settings.title")}</h1>

      <Section title={t("settings.quickTitle")} text={t("settings.quickText")}>
        <ShortcutSetting
          shortcut={prefs ? (typeof prefs.quickShortcut === "string" ? prefs.quickShortcut : "Alt+Space") : null}
          ready={ready}
          save={(quickShortcut) => change({ quickShortcut })}
          trigger={desktopTrigger(binding)}
        />
        <ShortcutBindingNote binding={binding} />
      </Section>

      <Section title={t("settings.notificationsTitle")}>
        <Toggle
          label={t("settings.showNotifications")}
          checked={prefs?.notifications !== false}
          disabled={!ready}
          onChange={(notifications) => void change({ notifications }).catch(() => {})}
        />
      </Section>

      <Section title={t("settings.routinesTitle")}>
        <Toggle
          label={t("settings.runRoutines")}
          checked={prefs?.routines !== false}
          disabled={!ready}
          onChange={(routines) => void change({ routines }).catch(() => {})}
        />
      </Section>

      <Section title={t("settings.loginTitle")} text={t("settings.loginText")}>
        <Toggle label={t("settings.openAtLogin")} checked={atLogin} onChange={(enable) => void setLogin(enable)} />
      </Section>

      <Section title={t("settings.linksTitle")}>
        <div role="radiogroup" aria-label={t("settings.linksTitle")} className="flex flex-col gap-2 text-sm">
          {(["integrated", "system"] as const).map((value) => (
            <label key={value} className="flex items-center gap-2">
              <input type="radio" name="links" value={value} checked={links === value} onChange={() => chooseLinks(value)} />
              {t(value === "integrated" ? "settings.linksApp" : "settings.linksSystem")}
            </label>
          ))}
        </div>
      </Section>

      <Section title={t("settings.updatesTitle")}>
        <UpdateSetting />
      </Section>

      {version ? <p className={mutedText}>{t("settings.version", { version })}</p> : null}
    </div>
  );
}
