// Structured replies: an agent's message written in the structured-reply language (a stored
// message with its "content" marker) is drawn with our own small component library. Buttons
// either say a text in the conversation or open an address; nothing else runs. The runtime's
// usage reporting stays off: it never reports from a browser, and its install-time report is
// switched off where the packages are installed.
import { createContext, useContext, useState } from "react";
import { z } from "zod";
import { Renderer, action, createLibrary, defineComponent, parseMessage, useTriggerAction, type ActionEvent } from "@openuidev/react-lang";
import { Button as KitButton } from "../ui/Button";
import { prepareMarkdown } from "../attachments/Markdown";
import { Markdown, withFileNames } from "./Markdown";

const MARKER = "]]>openui:content";

/** Whether a message is a structured reply (and not plain markdown). */
export function isStructured(content: string): boolean {
  return content.includes(MARKER);
}

/** The plain text to show when a structured reply cannot be drawn. */
export function structuredFallback(content: string): string {
  return parseMessage(content).content.trim();
}

const TONES = {
  info: "border-sky-200 bg-sky-50 text-sky-900 dark:border-sky-900 dark:bg-sky-950/40 dark:text-sky-100",
  success: "border-emerald-200 bg-emerald-50 text-emerald-900 dark:border-emerald-900 dark:bg-emerald-950/40 dark:text-emerald-100",
  warning: "border-amber-200 bg-amber-50 text-amber-900 dark:border-amber-900 dark:bg-amber-950/40 dark:text-amber-100",
  error: "border-red-200 bg-red-50 text-red-900 dark:border-red-900 dark:bg-red-950/40 dark:text-red-100",
} as const;

const Text = defineComponent({
  name: "Text",
  description: "A paragraph of markdown text",
  props: z.object({ text: z.string() }),
  component: ({ props }) => <Markdown text={props.text} />,
});

const Callout = defineComponent({
  name: "Callout",
  description: "A highlighted note",
  props: z.object({ text: z.string(), tone: z.enum(["info", "success", "warning", "error"]).optional() }),
  component: ({ props }) => (
    <div className={`my-1 rounded-md border px-3 py-2 text-sm ${TONES[props.tone ?? "info"]}`}>
      <Markdown text={props.text} />
    </div>
  ),
});

const List = defineComponent({
  name: "List",
  description: "A list of short items",
  props: z.object({ items: z.array(z.string()), ordered: z.boolean().optional() }),
  component: ({ props }) => {
    const Tag = props.ordered ? "ol" : "ul";
    return (
      <Tag className={`my-1 pl-5 text-[15px] ${props.ordered ? "list-decimal" : "list-disc"}`}>
        {props.items.map((item, i) => (
          <li key={i}>{item}</li>
        ))}
      </Tag>
    );
  },
});

const Table = defineComponent({
  name: "Table",
  description: "A table with a header row",
  props: z.object({ columns: z.array(z.string()), rows: z.array(z.array(z.union([z.string(), z.number()]))) }),
  component: ({ props }) => (
    <div className="my-2 max-w-full overflow-x-auto">
      <table className="min-w-full border-collapse text-sm">
        <thead>
          <tr>
            {props.columns.map((c, i) => (
              <th key={i} className="border-b border-zinc-300 px-2 py-1 text-left font-semibold dark:border-zinc-600">
                {c}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {props.rows.map((row, r) => (
            <tr key={r}>
              {row.map((cell, c) => (
                <td key={c} className="border-b border-zinc-200 px-2 py-1 dark:border-zinc-800">
                  {String(cell)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  ),
});

/** Whether the reply drawn was answered already: its buttons that would speak for the user are off. */
const Finished = createContext(false);

function ActionButton({ label, plan }: { label: string; plan: unknown }) {
  const trigger = useTriggerAction();
  const finished = useContext(Finished);
  const opensPage = !!plan && typeof plan === "object" && (plan as { type?: unknown }).type === "open_url";
  return (
    <KitButton
      variant="offer"
      disabled={finished && !opensPage}
      onClick={() => void trigger(label, undefined, (plan ?? { type: "continue_conversation" }) as Parameters<typeof trigger>[2])}
    >
      {label}
    </KitButton>
  );
}

const Button = defineComponent({
  name: "Button",
  description: "A button that says its label in the conversation, or opens an address",
  props: z.object({ label: z.string(), action: action().optional() }),
  component: ({ props }) => <ActionButton label={props.label} plan={props.action} />,
});

const Buttons = defineComponent({
  name: "Buttons",
  description: "A row of buttons",
  props: z.object({ buttons: z.array(Button.ref) }),
  component: ({ props, renderNode }) => <div className="my-2 flex flex-wrap gap-2">{renderNode(props.buttons)}</div>,
});

const Card = defineComponent({
  name: "Card",
  description: "The reply: an optional title and its parts",
  props: z.object({
    title: z.string().optional(),
    children: z.array(z.union([Text.ref, Callout.ref, List.ref, Table.ref, Buttons.ref])),
  }),
  component: ({ props, renderNode }) => (
    <section className="rounded-xl border border-zinc-200 bg-white p-3 dark:border-zinc-800 dark:bg-zinc-900" data-testid="structured-reply">
      {props.title ? <h2 className="mb-1 font-semibold">{props.title}</h2> : null}
      <div className="flex flex-col gap-1">{renderNode(props.children)}</div>
    </section>
  ),
});

export const replyLibrary = createLibrary({ components: [Card, Text, Callout, List, Table, Buttons, Button], root: "Card" });

export interface ReplyActions {
  /** A button asked to say a text in the conversation. */
  say: (text: string) => void;
  /** A button asked to open an address. */
  open: (url: string) => void;
}

/** The action a button of a structured reply asks for, or null when it asks for nothing we do. */
export function replyAction(event: Pick<ActionEvent, "type" | "params" | "humanFriendlyMessage">): { say: string } | { open: string } | null {
  if (event.type === "open_url") {
    const url = typeof event.params.url === "string" ? event.params.url : "";
    return /^https?:\/\//i.test(url) ? { open: url } : null;
  }
  if (event.type === "continue_conversation") {
    const context = typeof event.params.context === "string" ? event.params.context.trim() : "";
    const said = context || event.humanFriendlyMessage.trim();
    return said ? { say: said } : null;
  }
  return null;
}

export function StructuredReply({
  content,
  streaming,
  actions,
  finished = false,
}: {
  content: string;
  streaming: boolean;
  actions: ReplyActions;
  finished?: boolean;
}) {
  const [drawn, setDrawn] = useState(true);
  if (!drawn && !streaming) return <Markdown text={structuredFallback(content)} />;
  return (
    <Finished.Provider value={finished}>
    <Renderer
      response={content}
      library={replyLibrary}
      isStreaming={streaming}
      publishObservability={false}
      onParseResult={(result) => setDrawn(!!result?.root)}
      onAction={(event) => {
        const wanted = replyAction(event);
        if (!wanted) return;
        if ("say" in wanted) actions.say(wanted.say);
        else actions.open(wanted.open);
      }}
    />
    </Finished.Provider>
  );
}

/** An agent's message: a structured reply, or markdown. `finished` once the user wrote after it. */
export function MessageBody({
  content,
  streaming = false,
  actions,
  finished = false,
}: {
  content: string;
  streaming?: boolean;
  actions: ReplyActions;
  finished?: boolean;
}) {
  if (isStructured(content)) return <StructuredReply content={content} streaming={streaming} actions={actions} finished={finished} />;
  return <Markdown text={content} />;
}

/**
 * Parses beforehand, in spare time, the markdown of agent messages about to be drawn (the one
 * needed soonest last); `links` when their file markers are drawn as links.
 */
export function prepareBodies(contents: readonly string[], links: boolean): void {
  prepareMarkdown(contents.filter((content) => content !== "" && !isStructured(content)).map((content) => withFileNames(content, links)));
}
