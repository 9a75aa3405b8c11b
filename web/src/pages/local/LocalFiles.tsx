// A local agent's working folder in its settings panel: the files view over the disk commands,
// laid out for a narrow panel (the editor covers the listing while a file is open).
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { createTabs, isUnsaved } from "../../files/tabs";
import { localWorkspace } from "../../files/workspace";
import { FilesBrowser } from "../../files/ui/FilesBrowser";
import { LeaveGuard } from "../../files/ui/LeaveGuard";

export function LocalFiles({ zorlId }: { zorlId: string }) {
  const { t } = useTranslation("workspace");
  const workspace = useMemo(() => localWorkspace(zorlId), [zorlId]);
  const [tabs] = useState(() => createTabs(localWorkspace));
  const [folder, setFolder] = useState("");
  const unsaved = useStore(tabs.store, (s) => s.tabs.some(isUnsaved));
  useEffect(() => () => tabs.closeAll(), [tabs]);
  useEffect(() => setFolder(""), [zorlId]);

  return (
    <div className="flex min-h-80 flex-1 flex-col overflow-hidden rounded-md border border-zinc-200 dark:border-zinc-800" data-testid="local-files">
      <LeaveGuard unsaved={unsaved} />
      <FilesBrowser workspace={workspace} tabs={tabs} folder={folder} onFolder={setFolder} layout="panel" rootLabel={t("places.workspace")} />
    </div>
  );
}
