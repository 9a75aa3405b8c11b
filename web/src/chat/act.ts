// Running a change through the agents store (which refreshes afterwards), with its error as a text
// of the "chat" namespace and a busy flag for the controls.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { perform } from "../agents/store";

export function useAct(zorlId: string) {
  const { t } = useTranslation("chat");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  async function act(action: () => Promise<unknown>): Promise<boolean> {
    setBusy(true);
    setError(null);
    const code = await perform(action, zorlId);
    setBusy(false);
    if (code !== null) setError(t(`errors.${code}`, { defaultValue: t("errors.action_failed") }));
    return code === null;
  }
  return { act, error, busy, setError };
}
