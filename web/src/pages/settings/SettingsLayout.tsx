import { NavLink, Outlet } from "react-router";
import { useTranslation } from "react-i18next";
import { routeEntries } from "../../app/route-table";
import { isDesktop } from "../../desktop/bridge";

/** The settings pages with their navigation; "desktop" is listed only inside the program. */
export default function SettingsLayout() {
  const { t } = useTranslation("settings");
  const links = routeEntries(isDesktop()).filter((entry) => entry.settings);
  return (
    <div className="flex h-full flex-col lg:flex-row" data-testid="settings">
      <nav aria-label={t("title")} className="flex shrink-0 gap-1 overflow-x-auto border-b border-zinc-200 px-4 py-3 lg:w-52 lg:flex-col lg:border-r lg:border-b-0 lg:px-3 lg:py-6 dark:border-zinc-800">
        <h1 className="hidden px-2 pb-2 text-lg font-semibold lg:block">{t("title")}</h1>
        {links.map((entry) => (
          <NavLink
            key={entry.path}
            to={entry.path}
            className={({ isActive }) =>
              `shrink-0 rounded-md px-2 py-1.5 text-sm ${isActive ? "bg-zinc-100 font-medium dark:bg-zinc-800" : "text-zinc-600 hover:bg-zinc-50 dark:text-zinc-300 dark:hover:bg-zinc-800/60"}`
            }
          >
            {t(`nav.${entry.path.slice("/settings/".length)}`)}
          </NavLink>
        ))}
      </nav>
      <div className="min-h-0 min-w-0 flex-1 overflow-auto">
        <Outlet />
      </div>
    </div>
  );
}
