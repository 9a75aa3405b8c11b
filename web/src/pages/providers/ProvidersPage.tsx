// "/settings/providers": the user's model provider keys, and signing in with a subscription.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { codeOf } from "../../api/errors";
import { useSession } from "../../api/session";
import { currentLanguage } from "../../i18n";
import { Badge } from "../../ui/Badge";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { Confirm } from "../../ui/Confirm";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { Field } from "../../ui/Field";
import { Input } from "../../ui/Input";
import { Name } from "../../ui/Name";
import { PageHeader } from "../../ui/PageHeader";
import { Select } from "../../ui/Select";
import { Spinner } from "../../ui/Spinner";
import { buttonClass, SETTINGS_COLUMN, TEXT } from "../../ui/classes";
import { ProviderMark } from "./ProviderMark";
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
} from "../../providers/keys";

type Note = { ok: boolean; text: string } | null;

/** What a check or a save answered: a line that it worked, or the kit's note of what went wrong. */
function NoteLine({ note }: { note: Note }) {
  if (!note) return null;
  return note.ok ? (
    <p className="text-sm text-emerald-700 dark:text-emerald-400" role="status">
      {note.text}
    </p>
  ) : (
    <ErrorNote>{note.text}</ErrorNote>
  );
}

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
  // A check or a removal that did not go through is told beside its key, not over the whole list.
  const [failure, setFailure] = useState<string | null>(null);
  const subscription = signInProvider !== null && saved.provider === signInProvider;
  const checked = relative(saved.lastValidatedAt, currentLanguage());
  const badge =
    saved.status === "valid"
      ? (["success", t("badge.valid")] as const)
      : saved.status === "invalid"
        ? (["danger", t("badge.invalid")] as const)
        : (["neutral", t("badge.unvalidated")] as const);

  async function check() {
    setChecking(true);
    onNote(null);
    setFailure(null);
    try {
      onNote(validationNote(t, await validateKey(saved.id), saved.providerName));
    } catch (error) {
      setFailure(t("check.notNow", { reason: errorText(error) }));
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
      setFailure(errorText(error));
      setConfirming(false);
    } finally {
      setDeleting(false);
    }
  }

  return (
    <li className="flex flex-wrap items-center gap-3 py-3" data-testid="saved-key">
      <ProviderMark id={saved.provider} name={saved.providerName} />
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium">
          <Name>{saved.label || saved.providerName}</Name>
        </p>
        <p className={`text-xs ${TEXT.muted}`}>
          {saved.providerName} · {subscription ? t("keys.subscription") : `••••${saved.last4}`}
          {checked ? ` · ${t("keys.checked", { when: checked })}` : ""}
        </p>
      </div>
      <Badge tone={badge[0]}>{badge[1]}</Badge>
      <Button variant="quiet" disabled={checking} onClick={() => void check()}>
        {checking ? t("keys.checking") : t("keys.check")}
      </Button>
      <Button variant="danger-quiet" onClick={() => setConfirming(true)}>
        {t("keys.delete")}
      </Button>
      {/* A check that did not run says so under the whole row, apart from the key's own state. */}
      {failure ? <ErrorNote className="basis-full pl-11">{failure}</ErrorNote> : null}
      <Confirm
        open={confirming}
        title={t("keys.deleteTitle", { label: `\u2068${saved.label || saved.providerName}\u2069` })}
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
      <Field label={t("form.provider")}>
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
      </Field>
      <Field label={t("form.label")}>
        <Input value={form.label} maxLength={LONGEST_LABEL} placeholder={provider?.name ?? ""} onChange={(e) => setForm({ ...form, label: e.target.value })} />
      </Field>
      <Field label={t("form.apiKey")} className="sm:col-span-2">
        <Input
          ref={keyField}
          className="font-mono"
          type="password"
          autoComplete="off"
          spellCheck={false}
          value={form.apiKey}
          onChange={(e) => setForm({ ...form, apiKey: e.target.value })}
        />
      </Field>
      <Field label={t("form.baseUrl")} hint={t("form.baseUrlHint")} className="sm:col-span-2">
        <Input
          type="url"
          inputMode="url"
          placeholder={provider?.baseUrl ?? "https://"}
          value={form.baseUrl}
          onChange={(e) => setForm({ ...form, baseUrl: e.target.value })}
        />
      </Field>
      <div className="flex items-center gap-3 sm:col-span-2">
        <Button type="submit" variant="primary" disabled={!keyFormReady(form) || saving}>
          {saving ? t("form.saving") : t("form.save")}
        </Button>
        <NoteLine note={note} />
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
    <section id="subscription-sign-in" className="rounded-xl border border-zinc-200 bg-white p-5 dark:border-zinc-800 dark:bg-zinc-900" data-testid="sign-in-card">
      <div className="flex items-center gap-3">
        <ProviderMark id={provider.id} name={provider.name} />
        <div className="min-w-0 flex-1">
          <h2 className="font-semibold">{t("signIn.title", { name: provider.name })}</h2>
          <p className="text-sm text-zinc-600 dark:text-zinc-300">{t("signIn.text")}</p>
        </div>
        {!start ? (
          <Button variant="primary" disabled={starting} onClick={() => void begin()}>
            {again ? t("signIn.again") : t("signIn.start")}
          </Button>
        ) : null}
      </div>
      {start ? (
        <ol className="mt-4 flex flex-col gap-3 text-sm">
          <li>
            <span className="font-medium">1. </span>
            {t("signIn.step1")}{" "}
            <a className={`${buttonClass("link")} underline`} href={start.verificationUri} target="_blank" rel="noreferrer">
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
            <Button
              variant="quiet"
              onClick={() => {
                void navigator.clipboard?.writeText(start.userCode).then(() => setCopied(true), () => {});
              }}
            >
              {copied ? t("signIn.copied") : t("signIn.copy")}
            </Button>
          </li>
          <li className="flex items-center gap-3 text-zinc-600 dark:text-zinc-300">
            <Spinner inline />
            <span role="status">{t("signIn.waiting")}</span>
            <Button
              onClick={() => {
                wait.current?.cancel();
                setStart(null);
              }}
            >
              {t("signIn.cancel")}
            </Button>
          </li>
        </ol>
      ) : null}
      {note ? (
        <div className="mt-3">
          <NoteLine note={note} />
        </div>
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

  const loadProviders = () => {
    setCatalogError(null);
    loadCatalog().then(
      (providers) => {
        setCatalog(providers);
        setCatalogError(null);
        setChosen((current) => current || (providers.find((p) => !p.signIn)?.id ?? ""));
      },
      (error) => setCatalogError(errorText(error)),
    );
  };
  useEffect(() => {
    if (!signedIn) return;
    void loadProviderKeys();
    loadProviders();
  }, [signedIn]);

  const withKeys = useMemo(() => (catalog ?? []).filter((p) => !p.signIn), [catalog]);
  const subscription = catalog?.find((p) => p.signIn === "chatgpt") ?? null;

  return (
    <div className={SETTINGS_COLUMN} data-testid="providers">
      <PageHeader title={t("title")} description={t("intro")} />

      {subscription ? <SignInCard provider={subscription} again={keys.some((k) => k.provider === subscription.id)} /> : null}

      <Card as="section" padding="lg" title={t("keys.title", { count: keys.length })}>
        {note ? (
          <div className="mt-2">
            <NoteLine note={note} />
          </div>
        ) : null}
        {keysError && keys.length === 0 ? (
          <div className="mt-2">
            <ErrorState layout="row" message={errorText(keysError)} onRetry={() => void loadProviderKeys()} retryLabel={t("retry")} />
          </div>
        ) : keysLoaded && keys.length === 0 ? (
          <p className={`mt-2 text-sm ${TEXT.muted}`}>{t("keys.none")}</p>
        ) : (
          <ul className="divide-y divide-zinc-100 dark:divide-zinc-800">
            {keys.map((saved) => (
              <KeyRow key={saved.id} saved={saved} onNote={setNote} signInProvider={subscription?.id ?? null} />
            ))}
          </ul>
        )}
      </Card>

      <Card as="section" padding="lg" title={t("form.title")} className="flex flex-col gap-3">
        {catalogError ? (
          <ErrorState layout="row" message={catalogError} onRetry={loadProviders} retryLabel={t("retry")} />
        ) : withKeys.length > 0 ? (
          <AddKeyForm providers={withKeys} chosen={chosen} setChosen={setChosen} keyField={keyField} />
        ) : (
          <p className={`text-sm ${TEXT.muted}`}>{t("loading")}</p>
        )}
      </Card>

      {catalog && catalog.length > 0 ? (
        <section>
          <h2 className="mb-3 font-semibold">{t("supported")}</h2>
          <ul className="grid gap-2 sm:grid-cols-2">
            {catalog.map((p) => (
              <li key={p.id} className="flex items-center gap-3 rounded-lg border border-zinc-200 bg-white px-3 py-2 dark:border-zinc-800 dark:bg-zinc-900">
                <ProviderMark id={p.id} name={p.name} />
                <div className="min-w-0 flex-1">
                  <p className="truncate text-sm font-medium">{p.name}</p>
                  <p className={`text-xs ${TEXT.muted}`}>{t("models", { count: p.models.length })}</p>
                </div>
                <Button
                  variant="quiet"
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
                </Button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </div>
  );
}
