import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX, enc } from "../../api/constants";
import { Button } from "../../ui/Button";
import { TEXT } from "../../ui/classes";
import { AdminList, str } from "./AdminList";

export default function SkillHubModeration() {
  const { t } = useTranslation("moderation");
  const decide = (id: string, status: "approved" | "rejected") => () =>
    call(`${API_PREFIX}/admin/templates/${enc(id)}`, "PATCH", { status });
  return (
    <AdminList
      testId="admin-skill-hub"
      title={t("title")}
      intro={t("intro")}
      path={`${API_PREFIX}/admin/templates?status=pending`}
      listKey="templates"
      empty={t("empty")}
      row={(item, act) => (
        <>
          <div className="min-w-0 flex-1">
            <p className="font-medium">{str(item.name)}</p>
            <p className={`line-clamp-2 text-sm ${TEXT.faint}`}>{str(item.description)}</p>
          </div>
          <div className="flex gap-2">
            <Button variant="primary" onClick={() => void act(decide(str(item.id), "approved"))}>
              {t("approve")}
            </Button>
            <Button onClick={() => void act(decide(str(item.id), "rejected"))}>{t("reject")}</Button>
          </div>
        </>
      )}
    />
  );
}
