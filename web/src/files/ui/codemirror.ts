// The code editor's shared setup: the basic editing set, markdown for markdown files, line
// wrapping, and colours that follow the page's light or dark theme.
import { basicSetup } from "codemirror";
import { EditorView } from "@codemirror/view";
import { EditorState, type Extension } from "@codemirror/state";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { markdown } from "@codemirror/lang-markdown";
import { tags } from "@lezer/highlight";
import { currentLanguage } from "../../i18n";
import { isMarkdown } from "../paths";

const surface = EditorView.theme({
  "&": { height: "100%", fontSize: "13px", backgroundColor: "transparent" },
  ".cm-scroller": { fontFamily: "ui-monospace, SFMono-Regular, Menlo, monospace", lineHeight: "1.55" },
  ".cm-content": { padding: "8px 0" },
  ".cm-gutters": { backgroundColor: "transparent" },
  "&.cm-focused": { outline: "none" },
  // The merge view's mark for folded unchanged lines, in a character every font has.
  ".cm-collapsedLines:before, .cm-collapsedLines:after": { content: '"…"' },
});

// The colours of each theme stand apart, so that neither can show through the other.
const lightSurface = EditorView.theme({
  // Line numbers are text: zinc-600 on white, 7.7:1.
  ".cm-gutters": { borderRight: "1px solid rgb(228 228 231)", color: "rgb(82 82 91)" },
});

const SPANISH: Record<string, string> = {
  "$ unchanged lines": "$ líneas sin cambios",
  "$ more lines": "$ líneas más",
  Find: "Buscar",
  Replace: "Reemplazar",
  next: "siguiente",
  previous: "anterior",
  all: "todo",
  "match case": "mayúsculas",
  regexp: "expresión regular",
  "by word": "palabra completa",
  replace: "reemplazar",
  "replace all": "reemplazar todo",
  close: "cerrar",
  "Go to line": "Ir a la línea",
  go: "ir",
};

const darkSurface = EditorView.theme(
  {
    "&": { color: "rgb(228 228 231)" },
    // zinc-400 on the dark page, 7.8:1.
    ".cm-gutters": { borderRight: "1px solid rgb(63 63 70)", color: "rgb(161 161 170)" },
    ".cm-activeLine": { backgroundColor: "rgb(255 255 255 / 0.04)" },
    ".cm-activeLineGutter": { backgroundColor: "rgb(255 255 255 / 0.06)" },
    ".cm-cursor": { borderLeftColor: "rgb(228 228 231)" },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": { backgroundColor: "rgb(99 102 241 / 0.35)" },
    ".cm-searchMatch": { backgroundColor: "rgb(234 179 8 / 0.3)" },
    ".cm-panels": { backgroundColor: "rgb(39 39 42)", color: "rgb(228 228 231)" },
  },
  { dark: true },
);

const darkHighlight = HighlightStyle.define([
  { tag: tags.heading, fontWeight: "600", color: "rgb(165 180 252)" },
  { tag: [tags.strong], fontWeight: "700" },
  { tag: [tags.emphasis], fontStyle: "italic" },
  { tag: [tags.link, tags.url], color: "rgb(125 211 252)", textDecoration: "underline" },
  { tag: [tags.keyword, tags.operatorKeyword], color: "rgb(216 180 254)" },
  { tag: [tags.string, tags.special(tags.string)], color: "rgb(134 239 172)" },
  { tag: [tags.number, tags.bool, tags.null], color: "rgb(253 186 116)" },
  { tag: [tags.comment, tags.meta], color: "rgb(161 161 170)" },
  { tag: [tags.monospace], color: "rgb(252 165 165)" },
]);

/** The extensions of an editor for the file at `path`. */
export function editorExtensions(path: string, dark: boolean, label: string, readOnly = false): Extension[] {
  return [
    basicSetup,
    // The text area is named for a screen reader, as a field's label names it.
    EditorView.contentAttributes.of({ "aria-label": label }),
    EditorView.lineWrapping,
    surface,
    ...(dark ? [darkSurface, syntaxHighlighting(darkHighlight)] : [lightSurface]),
    ...(isMarkdown(path) ? [markdown()] : []),
    ...(readOnly ? [EditorView.editable.of(false)] : []),
    ...(currentLanguage() === "es" ? [EditorState.phrases.of(SPANISH)] : []),
  ];
}
