// The editor beside the listing: a strip of open files, and the active one in the code editor,
// as a markdown preview, as a picture or PDF, or with the reason it cannot be shown and its
// download. Closing an unsaved tab asks first.
import { Suspense, lazy, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import {
  ArrowLeft01Icon,
  Cancel01Icon,
  Download04Icon,
  FullScreenIcon,
  LinkSquare01Icon,
  RefreshIcon,
  ArrowShrinkIcon,
} from "@hugeicons/core-free-icons";
import { importWithRecovery } from "../../desktop/module-recovery";
import { MediaPreview } from "../../attachments/FileViewer";
import { Markdown } from "../../attachments/Markdown";
import { baseName, isMarkdown } from "../paths";
import { isUnsaved, textOf, type Content, type Tab, type Tabs } from "../tabs";
import { errorText } from "./dialogs";
import { Button } from "../../ui/Button";
import { Confirm } from "../../ui/Confirm";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { IconButton } from "../../ui/IconButton";
import { TEXT } from "../../ui/classes";

const CodeEditor = lazy(() => importWithRecovery(() => import("./CodeEditor")));
const ConflictDialog = lazy(() => importWithRecovery(() => import("./ConflictDialog")));


function TabStrip({ tabs, active, onActivate, onClose }: { tabs: Tab[]; active: string | null; onActivate: (key: string) => void; onClose: (tab: Tab) => void }) {
  const { t } = useTranslation("workspace");
  return (
    <div role="tablist" className="flex min-w-0 flex-1 items-stretch gap-0.5 overflow-x-auto" aria-label={t("editor.openFiles")}>
      {tabs.map((tab) => (
        <div
          key={tab.key}
          className={`group flex max-w-52 shrink-0 items-center gap-1 rounded-t-md border-b-2 pr-1 pl-2.5 text-sm ${
            tab.key === active
              ? "border-indigo-500 bg-white text-zinc-900 dark:bg-zinc-900 dark:text-zinc-100"
              : "border-transparent text-zinc-600 hover:bg-zinc-100 dark:text-zinc-400 dark:hover:bg-zinc-800"
          }`}
        >
          <button type="button" role="tab" aria-selected={tab.key === active} className="min-w-0 truncate py-1.5" title={tab.path} onClick={() => onActivate(tab.key)}>
            {baseName(tab.path)}
          </button>
          {isUnsaved(tab) ? <span className="size-1.5 shrink-0 rounded-full bg-amber-500" aria-label={t("editor.unsaved")} /> : null}
          <IconButton size="sm" label={t("editor.close", { name: baseName(tab.path) })} icon={Cancel01Icon} onClick={() => onClose(tab)} />
        </div>
      ))}
    </div>
  );
}

/** A markdown file's preview; its text is joined once for each text shown. */
function Preview({ text }: { text: Content }) {
  const joined = useMemo(() => textOf(text), [text]);
  return (
    <div className="min-h-0 flex-1 overflow-auto px-6 py-4 text-sm" data-testid="markdown-preview">
      <Markdown text={joined} />
    </div>
  );
}

function Body({ tab, tabs, onDownload }: { tab: Tab; tabs: Tabs; onDownload: (tab: Tab) => void }) {
  const { t } = useTranslation("workspace");
  const name = baseName(tab.path);
  if (tab.status === "loading") return <p className={`p-6 text-center text-sm ${TEXT.faint}`}>{t("editor.loading")}</p>;
  if (tab.status === "error") {
    return (
      <ErrorState message={errorText(t, tab.error ?? "generic")} onRetry={() => void tabs.reload(tab.key)} retryLabel={t("retry")} />
    );
  }
  if (tab.status !== "ready") {
    return (
      <div className="flex min-h-0 flex-1 flex-col gap-3 p-3">
        {tab.preview ? <MediaPreview url={tab.preview.url} type={tab.preview.type} name={name} /> : null}
        <div className={`flex flex-col items-center gap-3 py-4 text-center text-sm ${TEXT.muted}`}>
          {tab.preview ? null : <p>{t(`editor.${tab.status}`)}</p>}
          <Button icon={Download04Icon} onClick={() => onDownload(tab)}>
            {t("editor.download")}
          </Button>
        </div>
      </div>
    );
  }
  if (tab.mode === "preview") return <Preview text={tab.text} />;
  return (
    <Suspense fallback={<p className={`p-6 text-center text-sm ${TEXT.faint}`}>{t("editor.loading")}</p>}>
      <div className="min-h-0 flex-1">
        <CodeEditor
          key={tab.key}
          path={tab.path}
          text={tab.text}
          label={t("editor.label", { name })}
          onChange={(text) => tabs.edit(tab.key, text)}
          onSave={() => void tabs.save(tab.key)}
        />
      </div>
    </Suspense>
  );
}

export function EditorPane({
  tabs,
  onDownload,
  onOpenWithApp,
  focused,
  onFocus,
  onBack,
}: {
  tabs: Tabs;
  onDownload: (tab: Tab) => void;
  /** Offered for files the system can open (a local agent's). */
  onOpenWithApp: ((tab: Tab) => void) | null;
  /** Focus mode: the editor alone; null where the layout has no such mode. */
  focused: boolean | null;
  onFocus: (on: boolean) => void;
  /** Back to the listing, where the editor covers it. */
  onBack: (() => void) | null;
}) {
  const { t } = useTranslation("workspace");
  const state = useStore(tabs.store);
  const [closing, setClosing] = useState<Tab | null>(null);
  const tab = state.tabs.find((x) => x.key === state.active) ?? null;
  if (!tab) return null;

  const close = (which: Tab) => (isUnsaved(which) ? setClosing(which) : tabs.close(which.key));
  const markdownFile = tab.status === "ready" && isMarkdown(tab.path);
  const conflictTab = state.conflict ? state.tabs.find((x) => x.key === state.conflict!.key) : undefined;

  return (
    <section className="flex min-h-0 min-w-0 flex-1 flex-col bg-white dark:bg-zinc-900" aria-label={t("editor.title")} data-testid="editor">
      <div className="flex items-end gap-1 border-b border-zinc-200 bg-zinc-50 px-1 pt-1 dark:border-zinc-800 dark:bg-zinc-950/40">
        {onBack ? (
          <IconButton className="mb-0.5" label={t("editor.back")} icon={ArrowLeft01Icon} onClick={onBack} />
        ) : null}
        <TabStrip tabs={state.tabs} active={state.active} onActivate={(key) => tabs.activate(key)} onClose={close} />
      </div>
      <div className="flex flex-wrap items-center gap-1 border-b border-zinc-200 px-2 py-1 dark:border-zinc-800">
        <span className={`min-w-0 flex-1 truncate font-mono text-xs ${TEXT.faint}`} title={tab.path}>
          {tab.path}
        </span>
        {markdownFile ? (
          <div className="flex rounded-md border border-zinc-200 p-0.5 text-xs dark:border-zinc-700" role="group" aria-label={t("editor.view")}>
            {(["edit", "preview"] as const).map((mode) => (
              <button
                key={mode}
                type="button"
                aria-pressed={tab.mode === mode}
                className={`rounded px-2 py-0.5 focus-visible:outline-2 focus-visible:outline-indigo-500 ${tab.mode === mode ? "bg-zinc-200 font-medium dark:bg-zinc-700" : TEXT.muted}`}
                onClick={() => tabs.setMode(tab.key, mode)}
              >
                {t(`editor.${mode}`)}
              </button>
            ))}
          </div>
        ) : null}
        <IconButton
          label={t("editor.reload")}
          tooltip={isUnsaved(tab) ? t("editor.reloadRefused") : undefined}
          icon={RefreshIcon}
          disabled={tab.saving || isUnsaved(tab)}
          onClick={() => void tabs.reload(tab.key)}
        />
        <IconButton label={t("editor.download")} icon={Download04Icon} onClick={() => onDownload(tab)} />
        {onOpenWithApp ? <IconButton label={t("actions.openWithApp")} icon={LinkSquare01Icon} onClick={() => onOpenWithApp(tab)} /> : null}
        {focused !== null ? (
          <IconButton
            aria-pressed={focused}
            label={focused ? t("editor.unfocus") : t("editor.focus")}
            icon={focused ? ArrowShrinkIcon : FullScreenIcon}
            onClick={() => onFocus(!focused)}
          />
        ) : null}
        {tab.status === "ready" ? (
          <Button disabled={!isUnsaved(tab) || tab.saving} onClick={() => void tabs.save(tab.key)} variant="primary" size="sm" className="ml-1">
            {tab.saving ? t("editor.saving") : t("editor.save")}
          </Button>
        ) : null}
      </div>
      {tab.error && tab.status === "ready" ? (
        <div className="border-b border-red-200 bg-red-50 px-3 py-1.5 dark:border-red-900 dark:bg-red-950/30">
          <ErrorNote>{t("editor.saveFailed", { reason: errorText(t, tab.error) })}</ErrorNote>
        </div>
      ) : null}
      <div className="flex min-h-0 flex-1 flex-col">
        <Body tab={tab} tabs={tabs} onDownload={onDownload} />
      </div>
      <Confirm
        open={closing !== null}
        title={t("editor.discardTitle")}
        text={t("editor.discardText", { name: closing ? baseName(closing.path) : "" })}
        confirm={t("editor.discard")}
        cancel={t("dialogs.cancel")}
        onConfirm={() => {
          if (closing) tabs.close(closing.key);
          setClosing(null);
        }}
        onClose={() => setClosing(null)}
      />
      {state.conflict && conflictTab ? (
        <Suspense fallback={null}>
          <ConflictDialog
            conflict={state.conflict}
            path={conflictTab.path}
            onChoose={(choice, merged) => void tabs.resolve(choice, merged)}
            onCancel={() => tabs.dismissConflict()}
          />
        </Suspense>
      ) : null}
    </section>
  );
}

