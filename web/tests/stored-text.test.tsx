// A draft kept in page storage: the composer draws every key press, while the page around it is
// drawn again only when what it reads from the draft changes.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../src/i18n";
import { DraftComposer } from "../src/chat/Composer";
import { useStoredTextPick, useStoredTextStore } from "../src/chat/stored";

let pageDrawn = 0;

function Page({ storageKey }: { storageKey: string }) {
  pageDrawn += 1;
  const draft = useStoredTextStore(storageKey);
  const drafted = useStoredTextPick(draft, (text) => text.trim() !== "");
  return (
    <>
      <p data-testid="drafted">{String(drafted)}</p>
      <DraftComposer draft={draft} onChange={draft.set} onSend={() => {}} canSend={drafted} maxLength={100} placeholder="" />
    </>
  );
}

const field = () => screen.getByRole("textbox") as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });

describe("a stored draft", () => {
  beforeAll(() => initI18n("en"));
  beforeEach(() => {
    localStorage.clear();
    pageDrawn = 0;
  });

  it("draws the page again only when it starts or stops holding text, and keeps every key press", () => {
    render(<Page storageKey="zorls:draft:a" />);
    expect(pageDrawn).toBe(1);
    for (const text of ["h", "he", "hel", "hello"]) type(text);
    expect(field().value).toBe("hello");
    expect(localStorage.getItem("zorls:draft:a")).toBe("hello");
    expect(screen.getByTestId("drafted").textContent).toBe("true");
    expect(pageDrawn).toBe(2);

    type("");
    expect(localStorage.getItem("zorls:draft:a")).toBeNull();
    expect(screen.getByTestId("drafted").textContent).toBe("false");
    expect(pageDrawn).toBe(3);
  });

  it("reads the draft stored under a new key when the key changes", () => {
    localStorage.setItem("zorls:draft:b", "kept for b");
    const { rerender } = render(<Page storageKey="zorls:draft:a" />);
    type("for a");
    rerender(<Page storageKey="zorls:draft:b" />);
    expect(field().value).toBe("kept for b");
    rerender(<Page storageKey="zorls:draft:a" />);
    expect(field().value).toBe("for a");
  });
});
