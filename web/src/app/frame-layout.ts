// Layout choices a page makes for the frame around it.
import { useEffect } from "react";
import { create } from "zustand";

export const useFrameLayout = create<{ sidebarHidden: boolean }>(() => ({ sidebarHidden: false }));

/** Hides the sidebar (and its rail) while the calling page is shown, for pages that need the room. */
export function useHideSidebar(hide = true): void {
  useEffect(() => {
    if (!hide) return;
    useFrameLayout.setState({ sidebarHidden: true });
    return () => useFrameLayout.setState({ sidebarHidden: false });
  }, [hide]);
}
