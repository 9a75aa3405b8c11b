// Who controls the computer, and taking control or handing it back.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { codeOf } from "../api/errors";
import { computerOperation } from "./computer";
import type { ControlState } from "./agent-data";
import { errorText } from "./PowerPanel";
import { Button } from "../ui/Button";
import { ErrorNote } from "../ui/ErrorNote";
import { TEXT } from "../ui/classes";

export interface ControlPanelProps {
  zorlId: string;
  name: string;
  control: ControlState;
  /** Control can change only while the computer runs. */
  enabled: boolean;
  onChanged: () => Promise<void> | void;
}

export function ControlPanel({ zorlId, name, control, enabled, onChanged }: ControlPanelProps) {
  const { t, i18n } = useTranslation("remote");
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
  const named = `\u2068${name}\u2069`;
  const text = !enabled
    ? t("control.off")
    : state === "human"
      ? t("control.human", { name: named })
      : state === "snapshot_required"
        ? t("control.snapshot")
        : t("control.agent", { name: named });
  // A hand-back refused without a reason of its own is told by what it left: the computer waits.
  const refusal =
    error && state === "snapshot_required" && !i18n.exists(`remote:errors.${error}`) ? t("control.snapshot") : error ? errorText(t, error) : null;
  const button =
    state === "human" ? t("control.handBack") : state === "snapshot_required" ? t("control.handBackAgain") : t("control.take");

  return (
    <section className="flex flex-col gap-2" aria-labelledby="control-title" data-testid="control-panel">
      <h2 id="control-title" className={TEXT.sectionTitle}>
        {t("control.title")}
      </h2>
      {/* A refusal says why in place of the state line, so the panel holds one message; the
          button under it says what to do. */}
      {error ? <ErrorNote>{refusal}</ErrorNote> : <p className="text-sm">{text}</p>}
      <div>
        <Button variant="primary" disabled={busy || !enabled} onClick={() => void run(state === "agent" ? "enter" : "leave")}>
          {busy ? t("control.busy") : button}
        </Button>
      </div>
    </section>
  );
}
