// A CodeMirror editor over a tab's text. The document is replaced only when the text changes
// from outside (a reload, the conflict's choice), so typing never loses the cursor.
import { useEffect, useRef } from "react";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { editorExtensions } from "./codemirror";
import { documentOf } from "./editor-doc";
import { useDarkPage } from "./useDarkPage";

export interface CodeEditorProps {
  path: string;
  text: string;
  onChange: (text: string) => void;
  onSave: () => void;
  label: string;
}

export default function CodeEditor({ path, text, onChange, onSave, label }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const handlers = useRef({ onChange, onSave });
  handlers.current = { onChange, onSave };
  const dark = useDarkPage();
  // The text the editor holds, as last given to it or sent from it: a long file's text is
  // compared by identity, not joined and compared again on every change.
  const held = useRef(text);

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
    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: view.current?.state.doc ?? documentOf(text),
        extensions: [
          save,
          ...editorExtensions(path, dark),
          EditorView.contentAttributes.of({ "aria-label": label }),
          EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            held.current = update.state.doc.toString();
            handlers.current.onChange(held.current);
          }),
        ],
      }),
    });
    view.current = editor;
    return () => editor.destroy();
    // The text is taken at creation; later changes arrive through the effect below.
  }, [path, dark, label]);

  useEffect(() => {
    const editor = view.current;
    if (!editor || text === held.current) return;
    held.current = text;
    if (editor.state.doc.toString() === text) return;
    editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: documentOf(text) } });
  }, [text]);

  return <div ref={host} className="h-full min-h-0 overflow-hidden" data-testid="code-editor" />;
}
