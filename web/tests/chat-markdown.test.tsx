// Agents' messages: markdown without raw HTML, and structured replies whose buttons say a text or
// open an address, all under the frozen Object.prototype the program runs the page with.
import { describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { DRAWN_KEPT, Markdown, safeUrl } from "../src/attachments/Markdown";
import { MessageBody, isStructured, replyAction } from "../src/chat/StructuredReply";

Object.freeze(Object.prototype);

const none = { say: () => {}, open: () => {} };

describe("markdown", () => {
  it("drops raw HTML and unsafe addresses, keeps tables and links", () => {
    const { container } = render(
      <MessageBody
        actions={none}
        content={'**Bold** <img src=x onerror=alert(1)><script>alert(2)</script>\n\n[run](javascript:alert(3)) [site](https://example.test/a)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n![pic](https://example.test/p.png)'}
      />,
    );
    expect(container.querySelector("script, img, [onerror]")).toBeNull();
    expect(container.querySelector("strong")!.textContent).toBe("Bold");
    expect([...container.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual([null, "https://example.test/a", "https://example.test/p.png"].filter(Boolean));
    expect(container.querySelectorAll("td")).toHaveLength(2);
  });

  it("shows a delivered file's marker as the file's name", () => {
    const { container } = render(<MessageBody actions={none} content={"See [[file:tickets.csv]] and [[file:a`b.md]].\n\n[[file:]]"} />);
    expect(container.textContent).toBe("See tickets.csv and ab.md.");
    expect([...container.querySelectorAll("code")].map((code) => code.textContent)).toEqual(["tickets.csv", "ab.md"]);
  });

  it.each([
    ["https://example.test", "https://example.test"],
    ["mailto:ada@example.test", "mailto:ada@example.test"],
    ["/files?zorl=a", "/files?zorl=a"],
    ["javascript:alert(1)", ""],
    ["data:text/html,hi", ""],
    ["//evil.example/x", ""],
    ["vbscript:x", ""],
  ])("address %s → %j", (url, kept) => {
    expect(safeUrl(url)).toBe(kept);
  });

  it("draws each text as itself when texts are drawn again, in two places at once and after more than are kept", () => {
    const texts = Array.from({ length: DRAWN_KEPT + 5 }, (_, i) => `**item ${i}** and [link ${i}](https://example.test/${i})`);
    const shown = (text: string) => {
      const { container, unmount } = render(
        <>
          <Markdown text={text} />
          <Markdown text={text} />
        </>,
      );
      const drawn = [...container.querySelectorAll("strong")].map((b) => b.textContent);
      const links = [...container.querySelectorAll("a")].map((a) => a.getAttribute("href"));
      unmount();
      return { drawn, links };
    };
    for (const at of [0, 1, 0, ...texts.keys(), 0, DRAWN_KEPT + 4]) {
      expect(shown(texts[at]!)).toEqual({ drawn: [`item ${at}`, `item ${at}`], links: [`https://example.test/${at}`, `https://example.test/${at}`] });
    }
  });
});

describe("structured replies", () => {
  const reply = [
    "]]>openui:content",
    'root = Card("Flights", [intro, table, actions])',
    'intro = Text("Three **options**:")',
    'table = Table(["Airline", "Price"], [["Tap", 120], ["Iberia", 135]])',
    'actions = Buttons([Button("Book the cheapest"), Button("Open the site", {type: "open_url", url: "https://tap.example"})])',
    "]]>openui:end",
  ].join("\n");

  it("draws the reply and turns its buttons into a said text or an opened address", async () => {
    const said: string[] = [];
    const opened: string[] = [];
    expect(isStructured(reply)).toBe(true);
    expect(isStructured("Just **markdown**")).toBe(false);
    render(<MessageBody content={reply} actions={{ say: (s) => said.push(s), open: (u) => opened.push(u) }} />);
    expect((await screen.findByTestId("structured-reply")).textContent).toContain("Iberia135");
    fireEvent.click(screen.getByRole("button", { name: "Book the cheapest" }));
    fireEvent.click(screen.getByRole("button", { name: "Open the site" }));
    expect(said).toEqual(["Book the cheapest"]);
    expect(opened).toEqual(["https://tap.example"]);
  });

  it("keeps only the buttons that open an address once the user wrote after the reply", async () => {
    const said: string[] = [];
    render(<MessageBody content={reply} finished actions={{ say: (s) => said.push(s), open: () => {} }} />);
    await screen.findByTestId("structured-reply");
    const book = screen.getByRole("button", { name: "Book the cheapest" }) as HTMLButtonElement;
    expect(book.disabled).toBe(true);
    fireEvent.click(book);
    expect(said).toEqual([]);
    expect((screen.getByRole("button", { name: "Open the site" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows the text when the reply cannot be drawn", async () => {
    render(<MessageBody content={"]]>openui:content\nthis is not a program at all\n]]>openui:end"} actions={none} />);
    expect(await screen.findByText("this is not a program at all")).toBeTruthy();
  });

  it("acts only on web addresses and on texts to say", () => {
    expect(replyAction({ type: "open_url", params: { url: "javascript:alert(1)" }, humanFriendlyMessage: "x" })).toBeNull();
    expect(replyAction({ type: "continue_conversation", params: { context: " Yes, book it " }, humanFriendlyMessage: "Book" })).toEqual({ say: "Yes, book it" });
    expect(replyAction({ type: "delete_everything", params: {}, humanFriendlyMessage: "x" })).toBeNull();
  });
});
