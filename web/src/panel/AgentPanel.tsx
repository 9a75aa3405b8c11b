// The side panel beside the agent chat: the agent's settings, skills, tools and, for a cloud
// agent, the files it delivered. Other views may add tabs of their own (the computer).
import { memo, useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Tabs } from "@base-ui/react/tabs";
import { Cancel01Icon, MagicWand01Icon, PackageDeliveredIcon, Settings02Icon, Wrench01Icon } from "@hugeicons/core-free-icons";
import { grantsOf } from "../agents/status";
import type { AgentDetails, AgentEntry } from "../agents/types";
import { DeliveriesTab } from "../chat/Deliveries";
import { useDeliveries, type Deliveries } from "../chat/deliveries";
import { ViewSwitcher, type SwitcherTab } from "../ui/ViewSwitcher";
import { IconButton } from "../ui/IconButton";
import { SettingsTab } from "./SettingsTab";
import { SkillsTab } from "./SkillsTab";
import { ToolsTab } from "./ToolsTab";

export interface ExtraTab extends SwitcherTab {
  render: () => ReactNode;
}

function OwnDeliveries({ zorlId }: { zorlId: string }) {
  return <DeliveriesTab deliveries={useDeliveries(zorlId)} />;
}

interface PanelTabsProps {
  agent: AgentEntry;
  details: AgentDetails | undefined;
  extraTabs?: ExtraTab[];
  initialTab?: string;
  trailing?: ReactNode;
  /** The chat's list of delivered files; without it the tab loads its own. */
  deliveries?: Deliveries;
  /** A tab to show whenever this changes to it (the computer, once a person took control). */
  focusTab?: string | null;
}

/** The tabs with their content, for the panel and for a full page. */
export function PanelTabs({ agent, details, extraTabs = [], initialTab = "settings", trailing, deliveries, focusTab = null }: PanelTabsProps) {
  const { t } = useTranslation("panel");
  const [tab, setTab] = useState(focusTab ?? initialTab);
  useEffect(() => {
    if (focusTab) setTab(focusTab);
  }, [focusTab]);
  const cloud = agent.runs_on !== "device";
  const deliveriesTab: ExtraTab = {
    id: "deliveries",
    label: t("chat:deliveries.tab"),
    icon: PackageDeliveredIcon,
    render: () => (deliveries ? <DeliveriesTab deliveries={deliveries} /> : <OwnDeliveries zorlId={agent.id} />),
  };
  const added = cloud ? [...extraTabs, deliveriesTab] : extraTabs;
  const tabs = [
    { id: "settings", label: t("tabs.settings"), icon: Settings02Icon },
    { id: "skills", label: t("tabs.skills"), icon: MagicWand01Icon },
    { id: "tools", label: t("tabs.tools"), icon: Wrench01Icon },
    ...added,
  ];
  return (
    <Tabs.Root value={tab} onValueChange={(value) => setTab(String(value))} className="flex min-h-0 flex-1 flex-col">
      <ViewSwitcher tabs={tabs} trailing={trailing} />
      <div className="flex min-h-0 flex-1 flex-col overflow-auto p-4">
        <Tabs.Panel value="settings">
          <SettingsTab key={agent.id} agent={agent} details={details} />
        </Tabs.Panel>
        <Tabs.Panel value="skills">
          <SkillsTab zorlId={agent.id} />
        </Tabs.Panel>
        <Tabs.Panel value="tools">
          <ToolsTab zorlId={agent.id} grants={grantsOf(details, agent)} cloud={agent.runs_on !== "device"} />
        </Tabs.Panel>
        {added.map((item) => (
          <Tabs.Panel key={item.id} value={item.id}>
            {item.render()}
          </Tabs.Panel>
        ))}
      </div>
    </Tabs.Root>
  );
}

// Beside a chat, drawn again only when what it is given changes, not on each key press.
export const AgentPanel = memo(function AgentPanel({ onClose, ...tabs }: Omit<PanelTabsProps, "trailing"> & { onClose: () => void }) {
  const { t } = useTranslation("panel");
  return (
    <aside
      className="absolute inset-y-0 right-0 z-30 flex w-[24rem] max-w-full shrink-0 flex-col border-l border-zinc-200 bg-zinc-50 shadow-xl lg:static lg:bg-zinc-50/60 lg:shadow-none dark:border-zinc-800 dark:bg-zinc-900 lg:dark:bg-zinc-900/40"
      aria-label={t("label")}
      data-testid="agent-panel"
    >
      <PanelTabs
        {...tabs}
        trailing={<IconButton label={t("close")} icon={Cancel01Icon} onClick={onClose} />}
      />
    </aside>
  );
});
