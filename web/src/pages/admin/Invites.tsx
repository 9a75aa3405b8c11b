import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX, enc } from "../../api/constants";
import { useErrorText } from "../../app/error-text";
import { EMAIL } from "../../api/account";
import { Button } from "../../ui/Button";
import { ErrorNote } from "../../ui/ErrorNote";
import { Input } from "../../ui/Input";
import { TEXT } from "../../ui/classes";
import { AdminList, str } from "./AdminList";

function NewInvite({ reload }: { reload: () => Promise<void> }) {
  const { t } = useTranslation("admin");
  const errorFor = useErrorText("admin");
  const [email, setEmail] = useState("");
  const [error, setError] = useState<string | null>(null);
  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!EMAIL.test(email.trim())) return setError(t("invites.needEmail"));
    setError(null);
    try {
      await call(`${API_PREFIX}/admin/invites`, "POST", { email: email.trim() });
      setEmail("");
      await reload();
    } catch (failure) {
      setError(errorFor(failure));
    }
  }
  return (
    <form className="flex flex-col gap-2" onSubmit={(event) => void submit(event)}>
      <div className="flex gap-2">
        <Input type="email" placeholder={t("invites.email")} aria-label={t("invites.email")} aria-invalid={error ? true : undefined} value={email} onChange={(e) => setEmail(e.target.value)} />
        <Button type="submit" variant="primary">
          {t("invites.send")}
        </Button>
      </div>
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </form>
  );
}

export default function Invites() {
  const { t } = useTranslation("admin");
  return (
    <AdminList
      testId="admin-invites"
      title={t("invites.title")}
      path={`${API_PREFIX}/admin/invites`}
      listKey="invites"
      empty={t("invites.empty")}
      toolbar={(reload) => <NewInvite reload={reload} />}
      row={(item, act) => (
        <>
          <div className="min-w-0 flex-1">
            <p className="text-sm font-medium">{str(item.email)}</p>
            <p className={`text-xs ${TEXT.faint}`}>{t(`invites.states.${str(item.status) || "pending"}`, { defaultValue: str(item.status) })}</p>
          </div>
          <Button variant="quiet" onClick={() => void act(() => call(`${API_PREFIX}/admin/invites/${enc(str(item.id))}`, "DELETE"))}>
            {t("invites.revoke")}
          </Button>
        </>
      )}
    />
  );
}
