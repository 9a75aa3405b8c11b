import { Bug01Icon, Logout01Icon, Moon02Icon, Sun03Icon } from "@hugeicons/core-free-icons";
import { useTranslation } from "react-i18next";
import { useLocation } from "react-router";
import { signOut, useSession } from "../../api/session";
import { openDialog } from "../../desktop/frame-ui";
import { toggleTheme, useTheme } from "../../desktop/theme";
import { currentLanguage } from "../../i18n";
import { Menu, MenuItem, MenuNote, MenuPopup, MenuSeparator, MenuTrigger } from "../../ui/Menu";
import { Name } from "../../ui/Name";

/** The signed-in user, with theme, feedback and sign-out. */
export function UserMenu({ collapsed }: { collapsed: boolean }) {
  const { t } = useTranslation("nav");
  const user = useSession((state) => state.user);
  const dark = useTheme((state) => state.effective === "dark");
  const location = useLocation();
  const name = (typeof user?.name === "string" && user.name) || (typeof user?.email === "string" && user.email) || "";
  return (
    <Menu>
      <MenuTrigger
        className={`flex items-center gap-2 rounded-md text-left text-sm hover:bg-zinc-200/60 dark:hover:bg-zinc-800/60 ${
          collapsed ? "justify-center p-1.5" : "px-2 py-1.5"
        }`}
        aria-label={t("account")}
        data-testid="user-menu"
      >
        <span aria-hidden="true" className="inline-flex size-6 shrink-0 items-center justify-center rounded-full bg-zinc-300 text-[11px] font-semibold dark:bg-zinc-700">
          {name.slice(0, 1).toUpperCase() || "?"}
        </span>
        {collapsed ? null : <Name className="min-w-0 flex-1 truncate">{name}</Name>}
      </MenuTrigger>
      <MenuPopup side="top" align="start" width="lg">
        {typeof user?.email === "string" ? <MenuNote>{user.email}</MenuNote> : null}
        <MenuItem icon={dark ? Sun03Icon : Moon02Icon} onClick={toggleTheme}>
          {dark ? t("lightTheme") : t("darkTheme")}
        </MenuItem>
        <MenuItem icon={Bug01Icon} onClick={() => openDialog("feedback", { path: location.pathname + location.search, language: currentLanguage() })}>
          {t("reportProblem")}
        </MenuItem>
        <MenuSeparator />
        <MenuItem icon={Logout01Icon} onClick={() => void signOut()} data-testid="sign-out">
          {t("signOut")}
        </MenuItem>
      </MenuPopup>
    </Menu>
  );
}
