// "/settings/providers": the user's model provider keys, and signing in with a subscription.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { codeOf } from "../../api/errors";
import { useSession } from "../../api/session";
import { currentLanguage } from "../../i18n";
import { ErrorLine, Confirm, field, primary, quiet, secondary } from "../local/ui";
import { ProviderMark } from "./ProviderMark";
import { settingsColumn } from "../../app/ui";
import {
  LONGEST_LABEL,
  awaitDeviceSignIn,
  deleteKey,
  keyFormReady,
  loadCatalog,
  loadProviderKeys,
  saveKey,
  startDeviceSignIn,
  useProviderKeys,
  validateKey,
  type DeviceStart,
  type NewKey,
  type Provider,
  type SavedKey,
  type SignInWait,
  type Validation,
} from "./keys";
import { Select } from "../../app/controls/Select";

type Note = { ok: boolean; text: string } | null;

function relative(iso: string | null, language: string): string | null {
  const at = iso ? Date.parse(iso) : Number.NaN;
  if (Number.isNaN(at)) return null;
  const seconds = Math.round((at - Date.now()) / 1000);
  const format = new Intl.RelativeTimeFormat(language === "es" ? "es" : "en-US", { numeric: "auto" });
  const steps: Array<[Intl.RelativeTimeFormatUnit, number]> = [
    ["year", 31_536_000],
    ["month", 2_592_000],
    ["day", 86_400],
    ["hour", 3_600],
    ["minute", 60],
  ];
  for (const [unit, size] of steps) if (Math.abs(seconds) >= size) return format.format(Math.round(seconds / size), unit);
  return format.format(0, "minute");
}

function useErrorText() {
  const { t } = useTranslation("providers");
  return (error: unknown) => {
    const code = codeOf(error);
    return t(`errors.${code}`, { defaultValue: t("errors.generic") });
  };
}

function validationNote(t: (key: string, values?: Record<string, unknown>) => string, check: Validation, name: string): Note {
  if (check.result === "valid") return { ok: true, text: t("check.valid", { name, count: check.models ?? 0 }) };
  if (check.result === "invalid") return { ok: false, text: t("check.invalid", { name }) };
  return { ok: false, text: t("check.inconclusive", { name }) };
}

function KeyRow({ saved, onNote, signInProvider }: { saved: SavedKey; onNote: (note: Note) => void; signInProvider: string | null }) {
  const { t } = useTranslation("providers");
  const errorText = useErrorText();
  const [checking, setChecking] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const subscription = signInProvider !== null && saved.provider === signInProvider;
  const checked = relative(saved.lastValidatedAt, currentLanguage());
  const badge =
    saved.status === "valid"
      ? ["bg-emerald-100 text-emerald-800 dark:bg-emerald-900/40 dark:text-emerald-200", t("badge.valid")]
      : saved.status === "invalid"
        ? ["bg-red-100 text-red-800 dark:bg-red-900/40 dark:text-red-200", t("badge.invalid")]
        : ["bg-zinc-200 text-zinc-700 dark:bg-zinc-700 dark:text-zinc-200", t("badge.unvalidated")];

  async function check() {
    setChecking(true);
    onNote(null);
    try {
      onNote(validationNote(t, await validateKey(saved.id), saved.providerName));
    } catch (error) {
      onNote({ ok: false, text: errorText(error) });
    } finally {
      setChecking(false);
    }
  }

  async function remove() {
    setDeleting(true);
    try {
      await deleteKey(saved.id);
      setConfirming(false);
    } catch (error) {
      onNote({ ok: false, text: errorText(error) });
      setConfirming(false);
    } finally {
      setDeleting(false);
    }
  }

  return (
    <li className="flex flex-wrap items-center gap-3 py-3" data-testid="saved-key">
      <ProviderMark id={saved.provider} name={saved.providerName} />
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium">{saved.label || saved.providerName}</p>
        <p className="text-xs text-zinc-500 dark:text-zinc-400">
          {saved.providerName} · {subscription ? t("keys.subscription") : `••••${saved.last4}`}
          {checked ? ` · ${t("keys.checked", { when: checked })}` : ""}
        </p>
      </div>
      <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${badge[0]}`}>{badge[1]}</span>
      <button type="button" className={quiet} disabled={checking} onClick={() => void check()}>
        {checking ? t("keys.checking") : t("keys.check")}
      </button>
      <button type="button" className={quiet} onClick={() => setConfirming(true)}>
        {t("keys.delete")}
      </button>
      <Confirm
        open={confirming}
        title={t("keys.deleteTitle", { label: saved.label || saved.providerName })}
        text={t("keys.deleteText")}
        confirm={t("keys.delete")}
        cancel={t("keys.cancel")}
        busy={deleting}
        onConfirm={() => void remove()}
        onClose={() => setConfirming(false)}
      />
    </li>
  );
}

function AddKeyForm({
  providers,
  chosen,
  setChosen,
  keyField,
}: {
  providers: Provider[];
  chosen: string;
  setChosen: (id: string) => void;
  keyField: React.RefObject<HTMLInputElement | null>;
}) {
  const { t } = useTranslation("providers");
  const errorText = useErrorText();
  const [form, setForm] = useState<NewKey>({ provider: chosen, label: "", apiKey: "", baseUrl: "" });
  const [saving, setSaving] = useState(false);
  const [note, setNote] = useState<Note>(null);
  const provider = providers.find((p) => p.id === form.provider);

  useEffect(() => setForm((f) => ({ ...f, provider: chosen })), [chosen]);

  async function submit() {
    if (!keyFormReady(form) || saving || !provider) return;
    setSaving(true);
    setNote(null);
    let saved: SavedKey;
    try {
      saved = await saveKey(form, provider.name);
    } catch (error) {
      // Nothing was saved: the form keeps what was typed.
      setNote({ ok: false, text: errorText(error) });
      setSaving(false);
      return;
    }
    setForm({ provider: form.provider, label: "", apiKey: "", baseUrl: "" });
    try {
      setNote(validationNote(t, await validateKey(saved.id), provider.name));
    } catch (error) {
      setNote({ ok: false, text: `${t("check.savedNotChecked")} ${errorText(error)}` });
    } finally {
      setSaving(false);
    }
  }

  return (
    <form
      className="grid gap-3 sm:grid-cols-2"
      data-testid="add-key"
      autoComplete="off"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <label className="flex flex-col gap-1 text-xs font-medium text-zinc-600 dark:text-zinc-300">
        {t("form.provider")}
        <Select
          size="field"
          value={form.provider}
          onChange={(e) => {
            setChosen(e.target.value);
            setForm({ ...form, provider: e.target.value });
          }}
        >
          {providers.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </Select>
      </label>
      <label className="flex flex-col gap-1 text-xs font-medium text-zinc-600 dark:text-zinc-300">
        {t("form.label")}
        <input
          className={field}
          value={form.label}
          maxLength={LONGEST_LABEL}
          placeholder={provider?.name ?? ""}
          onChange={(e) => setForm({ ...form, label: e.target.value })}
        />
      </label>
      <label className="flex flex-col gap-1 text-xs font-medium text-zinc-600 sm:col-span-2 dark:text-zinc-300">
        {t("form.apiKey")}
        <input
          ref={keyField}
          className={`${field} font-mono`}
          type="password"
          autoComplete="off"
          spellCheck={false}
          value={form.apiKey}
          onChange={(e) => setForm({ ...form, apiKey: e.target.value })}
        />
      </label>
      <label className="flex flex-col gap-1 text-xs font-medium text-zinc-600 sm:col-span-2 dark:text-zinc-300">
        {t("form.baseUrl")}
        <input
          className={field}
          type="url"
          inputMode="url"
          placeholder={provider?.baseUrl ?? "https://"}
          value={form.baseUrl}
          onChange={(e) => setForm({ ...form, baseUrl: e.target.value })}
        />
        <span className="font-normal text-zinc-500">{t("form.baseUrlHint")}</span>
      </label>
      <div className="flex items-center gap-3 sm:col-span-2">
        <button type="submit" className={primary} disabled={!keyFormReady(form) || saving}>
          {saving ? t("form.saving") : t("form.save")}
        </button>
        {note ? (
          note.ok ? <p className="text-sm text-emerald-700 dark:text-emerald-400" role="status">{note.text}</p> : <ErrorLine>{note.text}</ErrorLine>
        ) : null}
      </div>
    </form>
  );
}

function SignInCard({ provider, again }: { provider: Provider; again: boolean }) {
  const { t } = useTranslation("providers");
  const errorText = useErrorText();
  const [start, setStart] = useState<DeviceStart | null>(null);
  const [note, setNote] = useState<Note>(null);
  const [copied, setCopied] = useState(false);
  const [starting, setStarting] = useState(false);
  const wait = useRef<SignInWait | null>(null);

  useEffect(() => () => wait.current?.cancel(), []);

  async function begin() {
    setStarting(true);
    setNote(null);
    try {
      const started = await startDeviceSignIn();
      setStart(started);
      wait.current = awaitDeviceSignIn(started, {
        connected: () => {
          setStart(null);
          setNote({ ok: true, text: t("signIn.connected") });
        },
        failed: (code) => {
          setStart(null);
          setNote({ ok: false, text: errorText(code) });
        },
      });
    } catch (error) {
      setNote({ ok: false, text: errorText(error) });
    } finally {
      setStarting(false);
    }
  }

  return (
    <section id="subscription-sign-in" className="rounded-xl border border-zinc-200 p-5 dark:border-zinc-800" data-testid="sign-in-card">
      <div className="flex items-center gap-3">
        <ProviderMark id={provider.id} name={provider.name} />
        <div className="min-w-0 flex-1">
          <h2 className="font-semibold">{t("signIn.title", { name: provider.name })}</h2>
          <p className="text-sm text-zinc-600 dark:text-zinc-300">{t("signIn.text")}</p>
        </div>
        {!start ? (
          <button type="button" className={primary} disabled={starting} onClick={() => void begin()}>
            {again ? t("signIn.again") : t("signIn.start")}
          </button>
        ) : null}
      </div>
      {start ? (
        <ol className="mt-4 flex flex-col gap-3 text-sm">
          <li>
            <span className="font-medium">1. </span>
            {t("signIn.step1")}{" "}
            <a className="font-medium text-indigo-600 underline dark:text-indigo-400" href={start.verificationUri} target="_blank" rel="noreferrer">
              {start.verificationUri}
            </a>
          </li>
          <li className="flex flex-wrap items-center gap-2">
            <span>
              <span className="font-medium">2. </span>
              {t("signIn.step2")}
            </span>
            <code className="rounded bg-zinc-100 px-2 py-1 font-mono text-base tracking-widest dark:bg-zinc-800" data-testid="user-code">
              {start.userCode}
            </code>
            <button
              type="button"
              className={quiet}
              onClick={() => {
                void navigator.clipboard?.writeText(start.userCode).then(() => setCopied(true), () => {});
              }}
            >
              {copied ? t("signIn.copied") : t("signIn.copy")}
            </button>
          </li>
          <li className="flex items-center gap-3 text-zinc-600 dark:text-zinc-300" role="status">
            <span className="size-3 animate-spin rounded-full border-2 border-zinc-300 border-t-indigo-600" />
            {t("signIn.waiting")}
            <button
              type="button"
              className={secondary}
              onClick={() => {
                wait.current?.cancel();
                setStart(null);
              }}
            >
              {t("signIn.cancel")}
            </button>
          </li>
        </ol>
      ) : null}
      {note ? (
        <p className={`mt-3 text-sm ${note.ok ? "text-emerald-700 dark:text-emerald-400" : "text-red-600 dark:text-red-400"}`} role={note.ok ? "status" : "alert"}>
          {note.text}
        </p>
      ) : null}
    </section>
  );
}

export default function ProvidersPage() {
  const { t } = useTranslation("providers");
  const signedIn = useSession((s) => s.status === "authenticated");
  const keys = useProviderKeys((s) => s.keys);
  const keysLoaded = useProviderKeys((s) => s.loaded);
  const keysError = useProviderKeys((s) => s.error);
  const [catalog, setCatalog] = useState<Provider[] | null>(null);
  const [catalogError, setCatalogError] = useState<string | null>(null);
  const [chosen, setChosen] = useState("");
  const [note, setNote] = useState<Note>(null);
  const keyField = useRef<HTMLInputElement>(null);
  const errorText = useErrorText();

  useEffect(() => {
    if (!signedIn) return;
    void loadProviderKeys();
    loadCatalog().then(
      (providers) => {
        setCatalog(providers);
        setCatalogError(null);
        setChosen((current) => current || (providers.find((p) => !p.signIn)?.id ?? ""));
      },
      (error) => setCatalogError(errorText(error)),
    );
  }, [signedIn]);

  const withKeys = useMemo(() => (catalog ?? []).filter((p) => !p.signIn), [catalog]);
  const subscription = catalog?.find((p) => p.signIn === "chatgpt") ?? null;

  return (
    <div className={settingsColumn} data-testid="providers">
      <header>
        <h1 className="text-2xl font-semibold">{t("title")}</h1>
        <p className="mt-1 text-sm text-zinc-600 dark:text-zinc-300">{t("intro")}</p>
      </header>

      {subscription ? <SignInCard provider={subscription} again={keys.some((k) => k.provider === subscription.id)} /> : null}

      <section className="rounded-xl border border-zinc-200 p-5 dark:border-zinc-800">
        <h2 className="font-semibold">{t("keys.title", { count: keys.length })}</h2>
        {note ? (
          <p className={`mt-2 text-sm ${note.ok ? "text-emerald-700 dark:text-emerald-400" : "text-red-600 dark:text-red-400"}`} role={note.ok ? "status" : "alert"}>
            {note.text}
          </p>
        ) : null}
        {keysError && keys.length === 0 ? (
          <div className="mt-2 flex items-center gap-3">
            <ErrorLine>{errorText(keysError)}</ErrorLine>
            <button type="button" className={quiet} onClick={() => void loadProviderKeys()}>
              {t("retry")}
            </button>
          </div>
        ) : keysLoaded && keys.length === 0 ? (
          <p className="mt-2 text-sm text-zinc-600 dark:text-zinc-300">{t("keys.none")}</p>
        ) : (
          <ul className="divide-y divide-zinc-100 dark:divide-zinc-800">
            {keys.map((saved) => (
              <KeyRow key={saved.id} saved={saved} onNote={setNote} signInProvider={subscription?.id ?? null} />
            ))}
          </ul>
        )}
      </section>

      <section className="rounded-xl border border-zinc-200 p-5 dark:border-zinc-800">
        <h2 className="mb-3 font-semibold">{t("form.title")}</h2>
        {catalogError ? (
          <ErrorLine>{catalogError}</ErrorLine>
        ) : withKeys.length > 0 ? (
          <AddKeyForm providers={withKeys} chosen={chosen} setChosen={setChosen} keyField={keyField} />
        ) : (
          <p className="text-sm text-zinc-500">{t("loading")}</p>
        )}
      </section>

      {catalog && catalog.length > 0 ? (
        <section>
          <h2 className="mb-3 font-semibold">{t("supported")}</h2>
          <ul className="grid gap-2 sm:grid-cols-2">
            {catalog.map((p) => (
              <li key={p.id} className="flex items-center gap-3 rounded-lg border border-zinc-200 px-3 py-2 dark:border-zinc-800">
                <ProviderMark id={p.id} name={p.name} />
                <div className="min-w-0 flex-1">
                  <p className="truncate text-sm font-medium">{p.name}</p>
                  <p className="text-xs text-zinc-500">{t("models", { count: p.models.length })}</p>
                </div>
                <button
                  type="button"
                  className={quiet}
                  onClick={() => {
                    if (p.signIn) {
                      document.getElementById("subscription-sign-in")?.scrollIntoView?.({ behavior: "smooth" });
                      return;
                    }
                    setChosen(p.id);
                    keyField.current?.focus();
                  }}
                >
                  {p.signIn ? t("signIn.short") : t("addKey")}
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </div>
  );
}
