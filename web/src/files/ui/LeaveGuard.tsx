// While a file is unsaved: leaving the page asks the web view's leave confirmation, and going to
// another page of the app asks to discard the changes first.
import { useEffect } from "react";
import { useBlocker } from "react-router";
import { useTranslation } from "react-i18next";
import { Confirm } from "../../ui/Confirm";

export function LeaveGuard({ unsaved }: { unsaved: boolean }) {
  const { t } = useTranslation("workspace");
  const blocker = useBlocker(({ currentLocation, nextLocation }) => unsaved && currentLocation.pathname !== nextLocation.pathname);

  useEffect(() => {
    if (!unsaved) return;
    const ask = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, [unsaved]);

  return (
    <Confirm
      open={blocker.state === "blocked"}
      title={t("editor.leaveTitle")}
      text={t("editor.leaveText")}
      confirm={t("editor.discard")}
      cancel={t("dialogs.cancel")}
      onConfirm={() => blocker.proceed?.()}
      onClose={() => blocker.reset?.()}
    />
  );
}
