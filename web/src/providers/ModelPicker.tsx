// Choosing a model over the user's saved keys. Shared by the pages that set an agent's model.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { savedModelKeys, type ModelKeyChoice } from "../api/agents";
import { codeOf } from "../api/errors";
import { Button } from "../ui/Button";
import { ErrorState } from "../ui/ErrorState";
import { Field } from "../ui/Field";
import { Select } from "../ui/Select";
import { TEXT, buttonClass } from "../ui/classes";
import { useProviderKeys } from "./keys";
import { modelLabel } from "./model-label";

export const THINKING_LEVELS = ["off", "low", "medium", "high"] as const;

export interface ModelChoice {
  source: "external";
  keyId: string | null;
  provider: string | null;
  model: string;
  thinking: string;
}

export function ModelPicker({
  onChoose,
  onChange,
  busy = false,
  action,
}: {
  onChoose?: (choice: ModelChoice) => void;
  /**
   * Picking inside another form: no button of its own, a first choice of none ("Choose later"),
   * and every change reported.
   */
  onChange?: (choice: ModelChoice | null) => void;
  busy?: boolean;
  /** The button's text. */
  action?: string;
}) {
  const { t } = useTranslation("providers");
  const held = useProviderKeys((state) => state.keys);
  const [choices, setChoices] = useState<ModelKeyChoice[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [picked, setPicked] = useState(0);
  const [model, setModel] = useState("");
  const [thinking, setThinking] = useState<string>("off");

  useEffect(() => {
    let live = true;
    savedModelKeys().then(
      (got) => {
        if (!live) return;
        setChoices(got);
        setError(null);
      },
      (failure) => live && setError(codeOf(failure)),
    );
    return () => {
      live = false;
    };
  }, [held, attempt]);

  const inForm = onChange !== undefined;
  const [none, setNone] = useState(inForm);
  const choice = none ? null : (choices?.[picked] ?? null);
  useEffect(() => {
    setModel(choice?.defaultModel ?? "");
  }, [choice]);
  const report = useRef(onChange);
  report.current = onChange;
  useEffect(() => {
    report.current?.(choice && model ? { source: "external", keyId: choice.keyId, provider: choice.providerId, model, thinking } : null);
  }, [choice, model, thinking]);

  if (error && !choices) return <ErrorState layout="row" message={t("picker.loadFailed")} onRetry={() => setAttempt((n) => n + 1)} />;
  if (!choices) return <p className={`text-sm ${TEXT.faint}`}>{t("picker.loading")}</p>;
  if (choices.length === 0) {
    return (
      <p className="text-sm">
        {t("picker.noKeys")}{" "}
        <Link to="/settings/providers" className={buttonClass("link")}>
          {t("picker.addKey")}
        </Link>
      </p>
    );
  }
  // A function, not a component: the fields stay the same elements from one drawing to the next.
  const wrap = (children: ReactNode) =>
    inForm ? (
      <div className="grid gap-3 sm:grid-cols-[2fr_2fr_1fr] sm:items-end" data-testid="model-picker">
        {children}
      </div>
    ) : (
      <form
        className="grid gap-3 sm:grid-cols-[2fr_2fr_1fr_auto] sm:items-end"
        onSubmit={(event) => {
          event.preventDefault();
          if (!choice || !model) return;
          onChoose?.({ source: "external", keyId: choice.keyId, provider: choice.providerId, model, thinking });
        }}
      >
        {children}
      </form>
    );
  return wrap(
    <>
      <Field label={t("picker.key")}>
        <Select
          size="field"
          value={none ? -1 : picked}
          onChange={(e) => {
            const at = Number(e.target.value);
            setNone(at < 0);
            if (at >= 0) setPicked(at);
          }}
        >
          {inForm ? <option value={-1}>{t("picker.later")}</option> : null}
          {choices.map((c, i) => (
            <option key={`${c.keyId}-${i}`} value={i}>
              {c.label}
            </option>
          ))}
        </Select>
      </Field>
      <Field label={t("picker.model")}>
        <Select size="field" value={model} onChange={(e) => setModel(e.target.value)}>
          {(choice?.models ?? []).map((m) => (
            <option key={m} value={m}>
              {modelLabel(m)}
            </option>
          ))}
        </Select>
      </Field>
      <Field label={t("picker.thinking")}>
        <Select size="field" value={thinking} onChange={(e) => setThinking(e.target.value)}>
          {THINKING_LEVELS.map((level) => (
            <option key={level} value={level}>
              {t(`picker.levels.${level}`)}
            </option>
          ))}
        </Select>
      </Field>
      {inForm ? null : (
        <Button type="submit" variant="primary" className="h-[38px]" disabled={busy || !model}>
          {action ?? t("picker.use")}
        </Button>
      )}
    </>,
  );
}
