import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { errorCode } from "../../desktop/bridge";
import { commands, type Prefs, type PrefsPatch } from "../../desktop/commands";
import { shellOps } from "../../desktop/shell-ops";
import { keys, readKey, writeKey } from "../../desktop/storage";
import { checkForUpdate, installUpdate, useUpdate } from "../../desktop/update";
import { recordKey } from "./recorder";
import { displayAccelerator } from "../../desktop/platform";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { Check } from "../../ui/Check";
import { ErrorNote } from "../../ui/ErrorNote";
import { PageHeader } from "../../ui/PageHeader";
import { Switch } from "../../ui/Switch";
import { SETTINGS_COLUMN, TEXT } from "../../ui/classes";

type Links = "integrated" | "system";

function Section({ title, text, children }: { title: string; text?: string; children: ReactNode }) {
  return (
    <Card as="section" className="flex flex-col gap-3">
      <div>
        <h2 className="font-medium">{title}</h2>
        {text ? <p className={`mt-0.5 text-sm ${TEXT.muted}`}>{text}</p> : null}
      </div>
      {children}
    </Card>
  );
}

/** The quick window's shortcut: shown, and recorded anew from the next key press. */
export function ShortcutSetting({
  shortcut,
  ready,
  save,
}: {
  shortcut: string | null;
  ready: boolean;
  save: (accelerator: string) => Promise<void>;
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
          {recording ? t("settings.pressShortcut") : shortcut === null ? "…" : displayAccelerator(shortcut)}
        </div>
        {recording ? (
          <Button onMouseDown={(event) => event.preventDefault()} onClick={stop}>
            {t("settings.cancel")}
          </Button>
        ) : (
          <Button
            disabled={!ready}
            onClick={() => {
              setMessage(null);
              setRecording(true);
            }}>
            {t("settings.change")}
          </Button>
        )}
      </div>
      {message ? <ErrorNote>{message}</ErrorNote> : null}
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
        <Button onClick={() => void installUpdate()} variant="primary">
          {t("update.install")}
        </Button>
      </div>
    );
  }
  const outcome: Partial<Record<typeof phase, string>> = {
    current: t("settings.upToDate"),
    downloading: t("update.downloading"),
    ready: t("settings.restarting"),
    // A failure of the timer's own check is not the user's business; theirs is.
    error: asked ? t("settings.updateFailed") : undefined,
  };
  return (
    <div className="flex flex-wrap items-center gap-3">
      <Button
        disabled={phase === "checking" || phase === "downloading"}
        onClick={() => void checkForUpdate(true)}>
        {phase === "checking" ? t("settings.checking") : t("settings.checkUpdates")}
      </Button>
      {outcome[phase] ? (
        <p role="status" className={`text-sm ${TEXT.muted}`}>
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

  useEffect(() => {
    let live = true;
    commands.appInfo().then(
      (info) => {
        if (!live || !info || typeof info !== "object") return;
        if (info.prefs && typeof info.prefs === "object") setPrefs(info.prefs);
        if (typeof info.version === "string") setVersion(info.version);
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
    <div className={SETTINGS_COLUMN} data-testid="desktop-settings">
      <PageHeader title={t("settings.title")} />

      <Section title={t("settings.quickTitle")} text={t("settings.quickText")}>
        <ShortcutSetting
          shortcut={prefs ? (typeof prefs.quickShortcut === "string" ? prefs.quickShortcut : "Alt+Space") : null}
          ready={ready}
          save={(quickShortcut) => change({ quickShortcut })}
        />
      </Section>

      <Section title={t("settings.notificationsTitle")}>
        <Switch
          label={t("settings.showNotifications")}
          checked={prefs?.notifications !== false}
          disabled={!ready}
          onChange={(notifications) => void change({ notifications }).catch(() => {})}
        />
      </Section>

      <Section title={t("settings.routinesTitle")}>
        <Switch
          label={t("settings.runRoutines")}
          checked={prefs?.routines !== false}
          disabled={!ready}
          onChange={(routines) => void change({ routines }).catch(() => {})}
        />
      </Section>

      <Section title={t("settings.loginTitle")} text={t("settings.loginText")}>
        <Switch label={t("settings.openAtLogin")} checked={atLogin} onChange={(enable) => void setLogin(enable)} />
      </Section>

      <Section title={t("settings.linksTitle")}>
        <div role="radiogroup" aria-label={t("settings.linksTitle")} className="flex flex-col gap-2 text-sm">
          {(["integrated", "system"] as const).map((value) => (
            <Check
              key={value}
              type="radio"
              name="links"
              value={value}
              label={t(value === "integrated" ? "settings.linksApp" : "settings.linksSystem")}
              checked={links === value}
              onChange={() => chooseLinks(value)}
            />
          ))}
        </div>
      </Section>

      <Section title={t("settings.updatesTitle")}>
        <UpdateSetting />
      </Section>

      {version ? <p className={`text-sm ${TEXT.muted}`}>{t("settings.version", { version })}</p> : null}
    </div>
  );
}
