// The tab strip of a side panel: tabs of a picture over their name, which share the row by the
// length of their names, so that up to five keep one row in a drawer in either language. A name
// that still does not fit is in its tab's tooltip. It goes inside a `Tabs.Root`; `trailing` ends
// the row (a close button).
import type { ReactNode } from "react";
import { Tabs } from "@base-ui/react/tabs";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";

export interface SwitcherTab {
  id: string;
  label: string;
  icon: IconSvgElement;
}

const tabClass =
  "flex min-w-0 max-w-24 flex-auto flex-col items-center gap-0.5 rounded-md px-1 py-1 text-[11px] leading-tight text-zinc-600 " +
  "hover:bg-zinc-100 data-[active]:bg-zinc-200 data-[active]:font-medium data-[active]:text-zinc-900 " +
  "dark:text-zinc-300 dark:hover:bg-zinc-800 dark:data-[active]:bg-zinc-700 dark:data-[active]:text-white";

export function ViewSwitcher({ tabs, trailing }: { tabs: readonly SwitcherTab[]; trailing?: ReactNode }) {
  return (
    <div className="flex items-center gap-1 border-b border-zinc-200 px-2 py-1.5 dark:border-zinc-800">
      <Tabs.List className="flex min-w-0 flex-1 gap-0.5">
        {tabs.map((tab) => (
          <Tabs.Tab key={tab.id} value={tab.id} className={tabClass} title={tab.label}>
            <HugeiconsIcon icon={tab.icon} size={16} aria-hidden />
            <span className="max-w-full truncate">{tab.label}</span>
          </Tabs.Tab>
        ))}
      </Tabs.List>
      {trailing}
    </div>
  );
}
