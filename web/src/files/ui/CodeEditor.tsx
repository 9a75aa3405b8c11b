// A CodeMirror editor over a tab's text. The document is replaced only when the text changes
// from outside (a reload, the conflict's choice), so typing never loses the cursor. A change hands
// the tab the editor's document, not its joined text: a key press in a long file costs what the
// edit costs.
import { useEffect, useRef } from "react";
import { Annotation, EditorState, type Text } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { textOf, type Content, type Draft } from "../tabs";
import { editorExtensions } from "./codemirror";
import { documentOf, EditorText, originOf, type Origin } from "./editor-doc";
import { useDarkPage } from "./useDarkPage";

export interface CodeEditorProps {
  path: string;
  text: Content;
  onChange: (text: Draft) => void;
  onSave: () => void;
  label: string;
}

/** Marks the replacement of the document by a text from outside, which the tab already holds. */
const fromOutside = Annotation.define<boolean>();

/** The document and origin an editor starts from for a tab's text. */
function startOf(text: Content): { doc: Text; origin: Origin } {
  if (text instanceof EditorText) return { doc: text.doc, origin: text.origin };
  const origin = originOf(textOf(text));
  return { doc: origin.doc, origin };
}

export default function CodeEditor({ path, text, onChange, onSave, label }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const handlers = useRef({ onChange, onSave });
  handlers.current = { onChange, onSave };
  const dark = useDarkPage();
  // The text the editor holds, as last given to it or sent from it, compared by identity.
  const held = useRef(text);
  const origin = useRef<Origin | null>(null);

  useEffect(() => {
    const save = keymap.of([
      {
        key: "Mod-s",
        preventDefault: true,
        run: () => {
          handlers.current.onSave();
          return true;
        },
      },
    ]);
    // An editor made again (another theme or label) takes the document it had.
    const start = view.current && origin.current ? { doc: view.current.state.doc, origin: origin.current } : startOf(text);
    origin.current = start.origin;
    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: start.doc,
        extensions: [
          save,
          ...editorExtensions(path, dark, label),
          EditorView.updateListener.of((update) => {
            if (!update.docChanged || update.transactions.some((tr) => tr.annotation(fromOutside))) return;
            const draft = new EditorText(update.state.doc, origin.current!);
            held.current = draft;
            handlers.current.onChange(draft);
          }),
        ],
      }),
    });
    view.current = editor;
    return () => editor.destroy();
    // The text is taken at creation; later changes arrive through the effect below. The pane
    // gives each tab an editor of its own.
  }, [path, dark, label]);

  useEffect(() => {
    const editor = view.current;
    if (!editor || text === held.current) return;
    held.current = text;
    const doc = editor.state.doc;
    if (text instanceof EditorText) {
      origin.current = text.origin;
      if (!text.doc.eq(doc)) editor.dispatch({ changes: { from: 0, to: doc.length, insert: text.doc }, annotations: fromOutside.of(true) });
      return;
    }
    const given = textOf(text);
    if (doc.sliceString(0, doc.length, origin.current!.lineBreak) !== given) {
      editor.dispatch({ changes: { from: 0, to: doc.length, insert: documentOf(given) }, annotations: fromOutside.of(true) });
    }
    // Later edits are compared with the document as it stands now, which they share.
    origin.current = originOf(given, editor.state.doc);
  }, [text]);

  return <div ref={host} className="h-full min-h-0 overflow-hidden" data-testid="code-editor" />;
}
