// A menu of plain entries behind one button, cheap to have many of: a long conversation has one
// per message and most are never opened, so until its first opening it is a plain button, and
// its entries are built and drawn only while it is open (`entries` may be a function for that).
import { useState, type ReactNode } from "react";
import { Menu, MenuItem, MenuPopup, MenuTrigger } from "./Menu";
import { iconButtonClass } from "./classes";

export interface MenuEntry {
  label: string;
  onClick: () => void;
  danger?: boolean;
  disabled?: boolean;
}

export interface DropMenuProps {
  /** What the button shows (an icon). */
  trigger: ReactNode;
  /** The button's name and tooltip. */
  label: string;
  entries: MenuEntry[] | (() => MenuEntry[]);
  testId?: string;
  /** The trigger's look when it is not a quiet icon button (`buttonClass`). */
  className?: string;
}

export function DropMenu({ trigger, label, entries, testId, className = iconButtonClass("quiet", "md") }: DropMenuProps) {
  const [armed, setArmed] = useState(false);
  const [open, setOpen] = useState(false);
  if (!armed) {
    const openNow = () => {
      setArmed(true);
      setOpen(true);
    };
    return (
      <button
        type="button"
        className={className}
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={false}
        data-testid={testId}
        onClick={openNow}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            openNow();
          }
        }}
      >
        {trigger}
      </button>
    );
  }
  const shown = open ? (typeof entries === "function" ? entries() : entries) : [];
  return (
    <Menu open={open} onOpenChange={setOpen}>
      <MenuTrigger className={className} aria-label={label} title={label} data-testid={testId}>
        {trigger}
      </MenuTrigger>
      <MenuPopup>
        {shown.map((entry) => (
          <MenuItem key={entry.label} disabled={entry.disabled} onClick={entry.onClick} danger={entry.danger}>
            {entry.label}
          </MenuItem>
        ))}
      </MenuPopup>
    </Menu>
  );
}
