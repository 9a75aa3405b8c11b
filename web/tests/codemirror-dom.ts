// jsdom lays nothing out; CodeMirror measures text ranges. Empty measurements let it run.
export function allowCodeMirror(): void {
  const empty = () => ({ x: 0, y: 0, width: 0, height: 0, top: 0, left: 0, right: 0, bottom: 0, toJSON: () => ({}) }) as DOMRect;
  const list = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect ??= empty;
  Range.prototype.getClientRects ??= list;
  document.elementFromPoint ??= () => null;
}
