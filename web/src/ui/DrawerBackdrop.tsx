/**
 * Below the wide layout a side panel lies over the page as a drawer: the page under it dims, and
 * a click on it closes the drawer. The panel stands above it (z-20).
 */
export function DrawerBackdrop({ onClose }: { onClose: () => void }) {
  return <div aria-hidden="true" data-testid="drawer-backdrop" className="absolute inset-0 z-20 bg-zinc-950/40 lg:hidden dark:bg-black/60" onClick={onClose} />;
}
