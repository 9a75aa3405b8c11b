import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX, enc } from "../../api/constants";
import { dateTime } from "../../app/dates";
import { currentLanguage } from "../../i18n";
import { Button } from "../../ui/Button";
import { TEXT } from "../../ui/classes";
import { AdminList, str } from "./AdminList";

export default function Waitlist() {
  const { t } = useTranslation("waitlist");
  return (
    <AdminList
      testId="admin-waitlist"
      title={t("title")}
      path={`${API_PREFIX}/admin/waitlist`}
      listKey="entries"
      empty={t("empty")}
      row={(item, act) => (
        <>
          <div className="min-w-0 flex-1">
            <p className="text-sm font-medium">{str(item.email)}</p>
            <p className={`text-xs ${TEXT.faint}`}>{dateTime(str(item.created_at), currentLanguage())}</p>
          </div>
          {item.invited === true ? (
            <span className={`text-sm ${TEXT.faint}`}>{t("invited")}</span>
          ) : (
            <Button onClick={() => void act(() => call(`${API_PREFIX}/admin/waitlist/${enc(str(item.id))}/invite`, "POST", {}))}>{t("invite")}</Button>
          )}
        </>
      )}
    />
  );
}
