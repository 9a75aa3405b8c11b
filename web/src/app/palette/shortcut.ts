import { useEffect } from "react";
import { openDialog } from "../../desktop/frame-ui";

/** Command or Control with K opens the command palette (the app menu does the same in the program). */
export function usePaletteShortcut(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && !event.altKey && !event.shiftKey && event.code === "KeyK") {
        event.preventDefault();
        openDialog("palette");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
