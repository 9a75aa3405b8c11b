// The agent's MCP servers: switched, refreshed, edited, deleted and added, with warnings when the
// agent's access keeps it from using their tools; and the sign-ins it holds.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { request } from "../api/agents";
import { enc } from "../api/constants";
import { isDoc, text } from "../agents/documents";
import type { AgentGrants, Doc } from "../agents/types";
import { Button } from "../ui/Button";
import { ErrorNote } from "../ui/ErrorNote";
import { ErrorState } from "../ui/ErrorState";
import { Input } from "../ui/Input";
import { Name } from "../ui/Name";
import { Switch } from "../ui/Switch";
import { TEXT } from "../ui/classes";
import { toolWarnings, type ServerTools } from "./access";
import { nameOf, useDocs, useListActions } from "./docs";

/** A server's tools counted as read-only or changing things (by their read-only hint). */
export function serverTools(server: Doc): ServerTools {
  const tools = Array.isArray(server.tools) ? server.tools.filter(isDoc) : [];
  let readOnly = 0;
  for (const tool of tools) {
    const annotations = isDoc(tool.annotations) ? tool.annotations : {};
    if (tool.read_only === true || tool.readOnly === true || annotations.readOnlyHint === true) readOnly += 1;
  }
  return { readOnly, changing: tools.length - readOnly };
}

export const serverReady = (server: Doc) => server.enabled !== false && (text(server.status) ?? "ready") === "ready";

function ServerForm({ initial, onSave, onCancel, busy }: { initial: Doc | null; onSave: (value: Doc) => void; onCancel: () => void; busy: boolean }) {
  const { t } = useTranslation("panel");
  const [name, setName] = useState(initial ? nameOf(initial) : "");
  const [url, setUrl] = useState(initial ? (text(initial.url) ?? "") : "");
  const valid = name.trim() !== "" && /^https:\/\//i.test(url.trim());
  return (
    <form
      className="flex flex-col gap-2 rounded-md border border-zinc-200 p-2 dark:border-zinc-700"
      onSubmit={(event) => {
        event.preventDefault();
        if (valid) onSave({ name: name.trim(), url: url.trim() });
      }}
    >
      <Input value={name} maxLength={120} placeholder={t("tools.name")} aria-label={t("tools.name")} onChange={(e) => setName(e.target.value)} />
      <Input value={url} placeholder="https://" aria-label={t("tools.url")} onChange={(e) => setUrl(e.target.value)} />
      <div className="flex justify-end gap-2">
        <Button onClick={onCancel}>{t("cancel")}</Button>
        <Button type="submit" disabled={busy || !valid} variant="primary">
          {t("save")}
        </Button>
      </div>
    </form>
  );
}

export function ToolsTab({ zorlId, grants, cloud }: { zorlId: string; grants: AgentGrants | null; cloud: boolean }) {
  const { t } = useTranslation("panel");
  const list = useDocs(`/${enc(zorlId)}/mcp`, "servers");
  const signIns = useDocs(`/${enc(zorlId)}/credentials`, "credentials");
  const { busy, error, run } = useListActions(list, zorlId);
  const [editing, setEditing] = useState<string | null>(null);

  const path = (server: Doc) => `/${enc(zorlId)}/mcp/${enc(String(server.id))}`;

  if (list.error && !list.items) return <ErrorState layout="row" message={t("loadFailed")} onRetry={list.reload} />;
  if (!list.items) return <p className={`text-sm ${TEXT.faint}`}>{t("loading")}</p>;
  return (
    <div className="flex flex-col gap-3" data-testid="panel-tools">
      <p className={`text-xs ${TEXT.faint}`}>{t("tools.ready", { count: list.items.filter(serverReady).length })}</p>
      {list.items.length === 0 ? <p className={`text-sm ${TEXT.faint}`}>{t("tools.none")}</p> : null}
      <ul className="flex flex-col gap-2">
        {list.items.map((server) => {
          const id = String(server.id);
          const warnings = cloud ? toolWarnings(serverTools(server), grants) : [];
          return (
            <li key={id} className="flex flex-col gap-1 text-sm">
              <div className="flex items-center gap-2">
                <Name className="min-w-0 flex-1 truncate">{nameOf(server)}</Name>
                <span className={`text-xs ${TEXT.faint}`}>{t(`tools.states.${serverReady(server) ? "ready" : "off"}`)}</span>
                <Switch hideLabel label={nameOf(server)} checked={server.enabled !== false} disabled={busy} onChange={(enabled) => void run(() => request(path(server), "PATCH", { enabled }))} />
              </div>
              {warnings.map((w) => (
                <p key={w} className="text-xs text-amber-700 dark:text-amber-300" data-testid="tool-warning">
                  {t(`tools.warnings.${w}`)}
                </p>
              ))}
              <div className="flex gap-3">
                <Button variant="link" size="sm" disabled={busy} onClick={() => void run(() => request(`${path(server)}/refresh`, "POST", {}))}>
                  {t("tools.refresh")}
                </Button>
                <Button variant="link" size="sm" onClick={() => setEditing(editing === id ? null : id)}>
                  {t("tools.edit")}
                </Button>
                <Button variant="danger-link" size="sm" disabled={busy} onClick={() => void run(() => request(path(server), "DELETE"))}>
                  {t("delete")}
                </Button>
              </div>
              {editing === id ? (
                <ServerForm initial={server} busy={busy} onCancel={() => setEditing(null)} onSave={(value) => void run(() => request(path(server), "PATCH", value)).then((ok) => ok && setEditing(null))} />
              ) : null}
            </li>
          );
        })}
      </ul>
      {editing === "" ? (
        <ServerForm initial={null} busy={busy} onCancel={() => setEditing(null)} onSave={(value) => void run(() => request(`/${enc(zorlId)}/mcp`, "POST", value)).then((ok) => ok && setEditing(null))} />
      ) : (
        <Button onClick={() => setEditing("")} className="self-start">
          {t("tools.add")}
        </Button>
      )}
      {error ? <ErrorNote>{error}</ErrorNote> : null}
      <section className="flex flex-col gap-1">
        <h3 className="text-sm font-semibold">{t("signIns.title")}</h3>
        {signIns.error ? <ErrorState layout="row" message={t("loadFailed")} onRetry={signIns.reload} /> : null}
        {signIns.items && signIns.items.length === 0 ? <p className={`text-sm ${TEXT.faint}`}>{t("signIns.none")}</p> : null}
        <ul className="text-sm">
          {(signIns.items ?? []).map((c) => (
            <li key={String(c.id)} className="truncate py-0.5">
              {nameOf(c)}
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
