import { useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { request } from "../../api/agents";
import { createLocalAgent } from "../../agents/companion";
import { useOnThisMacSwitch } from "../../agents/plan";
import { refreshAgents } from "../../agents/store";
import { closeDialog } from "../../desktop/frame-ui";
import { useErrorText } from "../error-text";
import { ModelPicker, type ModelChoice } from "../../providers/ModelPicker";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { ErrorNote } from "../../ui/ErrorNote";
import { Field } from "../../ui/Field";
import { Fieldset } from "../../ui/Fieldset";
import { Input, TextArea } from "../../ui/Input";
import { Check } from "../../ui/Check";
import { ColorChoice } from "../../ui/ColorChoice";

export const MOST_NAME = 120;
export const MOST_PURPOSE = 20_000;
const COLORS = ["#6366f1", "#0ea5e9", "#10b981", "#f59e0b", "#ef4444", "#a855f7"];

function createdId(answer: unknown): string | null {
  if (!answer || typeof answer !== "object") return null;
  const doc = answer as { id?: unknown; zorl?: { id?: unknown } };
  const id = typeof doc.id === "string" ? doc.id : doc.zorl?.id;
  return typeof id === "string" ? id : null;
}

/** A new agent in the cloud, or on this Mac when the switch is on. */
export default function NewZorlDialog() {
  const { t } = useTranslation(["zorls", "common"]);
  const errorFor = useErrorText("zorls");
  const navigate = useNavigate();
  const here = useOnThisMacSwitch();
  const [name, setName] = useState("");
  const [purpose, setPurpose] = useState("");
  const [color, setColor] = useState(COLORS[0]!);
  const local = here.on;
  const [model, setModel] = useState<ModelChoice | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy || name.trim() === "") return;
    setBusy(true);
    setError(null);
    const look = { color, char: name.trim().slice(0, 1).toUpperCase() };
    const body = { name: name.trim(), purpose: purpose.trim(), look };
    try {
      let id: string | null;
      if (local) {
        id = await createLocalAgent(model ? { ...body, model } : body);
      } else {
        id = createdId(await request("", "POST", body));
        void refreshAgents();
      }
      closeDialog();
      if (id) void navigate(local ? `/companion/${encodeURIComponent(id)}` : `/zorls/${encodeURIComponent(id)}`);
    } catch (failure) {
      setError(errorFor(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog title={t("new.title")} testId="new-zorl" onClose={closeDialog}>
      <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
        <Field label={t("new.name")}>
          <Input required maxLength={MOST_NAME} value={name} onChange={(e) => setName(e.target.value)} autoFocus />
        </Field>
        <Field label={t("new.purpose")}>
          <TextArea className="min-h-24" maxLength={MOST_PURPOSE} placeholder={t("new.purposeHint")} value={purpose} onChange={(e) => setPurpose(e.target.value)} />
        </Field>
        <Fieldset legend={t("new.look")} layout="row">
          <ColorChoice colors={COLORS} value={color} onChange={setColor} />
        </Fieldset>
        {here.offered ? <Check label={t("new.onThisMac")} checked={local} onChange={here.set} /> : null}
        {local ? (
          <Fieldset legend={t("zorls:new.model")}>
            <ModelPicker onChange={setModel} />
          </Fieldset>
        ) : null}
        {error ? <ErrorNote>{error}</ErrorNote> : null}
        <div className="mt-2 flex justify-end gap-2">
          <Button onClick={closeDialog}>{t("common:cancel")}</Button>
          <Button type="submit" variant="primary" disabled={busy || name.trim() === ""}>
            {busy ? t("new.creating") : t("new.create")}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
