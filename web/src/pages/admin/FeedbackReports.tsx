import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX, enc } from "../../api/constants";
import { dateTime } from "../../app/dates";
import { currentLanguage } from "../../i18n";
import { Select } from "../../ui/Select";
import { TEXT } from "../../ui/classes";
import { AdminList, str } from "./AdminList";

const STATUSES = ["new", "reviewing", "resolved"] as const;

export default function FeedbackReports() {
  const { t } = useTranslation("admin");
  return (
    <AdminList
      testId="admin-feedback"
      title={t("feedback.title")}
      path={`${API_PREFIX}/admin/feedback`}
      listKey="reports"
      empty={t("feedback.empty")}
      row={(item, act) => (
        <>
          <div className="min-w-0 flex-1">
            <p className="text-sm whitespace-pre-line">{str(item.message)}</p>
            <p className={`text-xs ${TEXT.faint}`}>
              {str(item.path)} · {dateTime(str(item.created_at), currentLanguage())}
            </p>
          </div>
          <Select
            aria-label={t("feedback.status")}
            value={str(item.status) || "new"}
            onChange={(event) => void act(() => call(`${API_PREFIX}/admin/feedback/${enc(str(item.id))}`, "PATCH", { status: event.target.value }))}
          >
            {STATUSES.map((status) => (
              <option key={status} value={status}>
                {t(`feedback.statuses.${status}`)}
              </option>
            ))}
          </Select>
        </>
      )}
    />
  );
}
