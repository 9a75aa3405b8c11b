import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX, enc } from "../../api/constants";
import { useErrorText } from "../../app/error-text";
import { errorText, field, primaryButton, quietButton } from "../../app/ui";
import { EMAIL } from "../../api/account";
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
        <input className={field} type="email" placeholder={t("invites.email")} aria-label={t("invites.email")} value={email} onChange={(e) => setEmail(e.target.value)} />
        <button type="submit" className={primaryButton}>
          {t("invites.send")}
        </button>
      </div>
      {error ? (
        <p role="alert" className={errorText}>
          {error}
        </p>
      ) : null}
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
            <p className="text-xs text-zinc-500">{t(`invites.states.${str(item.status) || "pending"}`, { defaultValue: str(item.status) })}</p>
          </div>
          <button type="button" className={quietButton} onClick={() => void act(() => call(`${API_PREFIX}/admin/invites/${enc(str(item.id))}`, "DELETE"))}>
            {t("invites.revoke")}
          </button>
        </>
      )}
    />
  );
}
