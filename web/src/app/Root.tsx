import { useEffect, useRef } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import { loadSession } from "../api/session";
import { isDesktop } from "../desktop/bridge";
import { installMainWindowListeners } from "../desktop/main-listeners";
import { followCompanionEvents } from "../desktop/native-state";
import { currentLanguage, i18n } from "../i18n";
import { UpdateOverlay } from "./UpdateOverlay";
import { Announcer } from "../ui/Announcer";

/** Every route's parent: loads the sign-in state and connects the page to the native side. */
export function Root() {
  const navigate = useNavigate();
  const location = useLocation();
  const locationRef = useRef(location);
  const navigateRef = useRef(navigate);
  locationRef.current = location;
  navigateRef.current = navigate;

  useEffect(() => {
    void loadSession();
  }, []);

  useEffect(() => {
    if (!isDesktop()) return;
    const stops = [followCompanionEvents()];
    if (window.location.pathname !== "/quick") {
      stops.push(
        installMainWindowListeners({
          navigate: (path) => void navigateRef.current(path),
          currentPath: () => locationRef.current.pathname + locationRef.current.search,
          language: currentLanguage,
          onLanguageChange: (callback) => {
            const handler = () => callback(currentLanguage());
            i18n.on("languageChanged", handler);
            return () => i18n.off("languageChanged", handler);
          },
        }),
      );
    }
    return () => stops.forEach((stop) => stop());
  }, []);

  return (
    <>
      <Outlet />
      <Announcer />
      {isDesktop() && window.location.pathname !== "/quick" ? <UpdateOverlay /> : null}
    </>
  );
}
