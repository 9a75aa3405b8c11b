// Who controls the computer, and taking control or handing it back.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { codeOf } from "../../api/errors";
import { computerOperation } from "../../remote/computer";
import type { ControlState } from "./agent-data";
import { errorText } from "./PowerPanel";

const action =
  "rounded-md bg-indigo-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-indigo-500 disabled:cursor-not-allowed disabled:opacity-50";

export interface ControlPanelProps {
  zorlId: string;
  name: string;
  control: ControlState;
  /** Control can change only while the computer runs. */
  enabled: boolean;
  onChanged: () => Promise<void> | void;
}

export function ControlPanel({ zorlId, name, control, enabled, onChanged }: ControlPanelProps) {
  const { t } = useTranslation("remote");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A hand-back that failed leaves the computer waiting to be given back, whatever was last read.
  const [handBackFailed, setHandBackFailed] = useState(false);
  const state: ControlState = handBackFailed ? "snapshot_required" : control;

  const run = async (operation: "enter" | "leave") => {
    setBusy(true);
    setError(null);
    try {
      await computerOperation(zorlId, operation);
      setHandBackFailed(false);
      await onChanged();
    } catch (failure) {
      setError(codeOf(failure));
      if (operation === "leave") setHandBackFailed(true);
    } finally {
      setBusy(false);
    }
  };

  // Nobody controls a computer that is not running, whatever its last control state says.
  const text = !enabled
    ? t("control.off")
    : state === "human"
      ? t("control.human", { name })
      : state === "snapshot_required"
        ? t("control.snapshot")
        : t("control.agent", { name });
  const button =
    state === "human" ? t("control.handBack") : state === "snapshot_required" ? t("control.handBackAgain") : t("control.take");

  return (
    <section className="flex flex-col gap-2" aria-labelledby="control-title" data-testid="control-panel">
      <h2 id="control-title" className="text-xs font-semibold tracking-wide text-zinc-500 uppercase">
        {t("control.title")}
      </h2>
      <p className="text-sm">{text}</p>
      <div>
        <button type="button" className={action} disabled={busy || !enabled} onClick={() => void run(state === "agent" ? "enter" : "leave")}>
          {busy ? t("control.busy") : button}
        </button>
      </div>
      {error ? (
        <p role="alert" className="text-xs text-red-600 dark:text-red-400">
          {errorText(t, error)}
        </p>
      ) : null}
    </section>
  );
}
