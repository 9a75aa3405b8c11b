import { Menu } from "@base-ui/react/menu";
import { HugeiconsIcon } from "@hugeicons/react";
import { Bug01Icon, Logout01Icon, Moon02Icon, Sun03Icon } from "@hugeicons/core-free-icons";
import { useTranslation } from "react-i18next";
import { useLocation } from "react-router";
import { signOut, useSession } from "../../api/session";
import { openDialog } from "../../desktop/frame-ui";
import { toggleTheme, useTheme } from "../../desktop/theme";
import { currentLanguage } from "../../i18n";

const item =
  "flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-zinc-100 dark:data-[highlighted]:bg-zinc-800";

/** The signed-in user, with theme, feedback and sign-out. */
export function UserMenu({ collapsed }: { collapsed: boolean }) {
  const { t } = useTranslation("nav");
  const user = useSession((state) => state.user);
  const dark = useTheme((state) => state.effective === "dark");
  const location = useLocation();
  const name = (typeof user?.name === "string" && user.name) || (typeof user?.email === "string" && user.email) || "";
  return (
    <Menu.Root>
      <Menu.Trigger
        className={`flex items-center gap-2 rounded-md text-left text-sm hover:bg-zinc-200/60 dark:hover:bg-zinc-800/60 ${
          collapsed ? "justify-center p-1.5" : "px-2 py-1.5"
        }`}
        aria-label={t("account")}
        data-testid="user-menu"
      >
        <span className="inline-flex size-6 shrink-0 items-center justify-center rounded-full bg-zinc-300 text-[11px] font-semibold dark:bg-zinc-700">
          {name.slice(0, 1).toUpperCase() || "?"}
        </span>
        {collapsed ? null : <span className="min-w-0 flex-1 truncate">{name}</span>}
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Positioner side="top" align="start" sideOffset={6} className="z-50">
          <Menu.Popup className="min-w-52 rounded-lg border border-zinc-200 bg-white p-1 shadow-lg dark:border-zinc-700 dark:bg-zinc-900">
            {typeof user?.email === "string" ? <div className="px-2 py-1.5 text-xs text-zinc-500">{user.email}</div> : null}
            <Menu.Item className={item} onClick={toggleTheme}>
              <HugeiconsIcon icon={dark ? Sun03Icon : Moon02Icon} size={16} />
              {dark ? t("lightTheme") : t("darkTheme")}
            </Menu.Item>
            <Menu.Item
              className={item}
              onClick={() => openDialog("feedback", { path: location.pathname + location.search, language: currentLanguage() })}
            >
              <HugeiconsIcon icon={Bug01Icon} size={16} />
              {t("reportProblem")}
            </Menu.Item>
            <Menu.Separator className="my-1 h-px bg-zinc-200 dark:bg-zinc-800" />
            <Menu.Item className={item} onClick={() => void signOut()} data-testid="sign-out">
              <HugeiconsIcon icon={Logout01Icon} size={16} />
              {t("signOut")}
            </Menu.Item>
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}
