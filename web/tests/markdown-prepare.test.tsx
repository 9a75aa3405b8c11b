// Replies about to be drawn are parsed beforehand in spare time: drawing them then parses nothing,
// and what a later preparation asks for replaces what an earlier one left waiting.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { render, waitFor } from "@testing-library/react";
import { MessageBody, prepareBodies } from "../src/chat/StructuredReply";
import { FileMarkerContext } from "../src/chat/deliveries";

const parsed = vi.hoisted(() => ({ texts: [] as string[] }));
vi.mock("react-markdown", async (original) => {
  const real = await original<typeof import("react-markdown")>();
  return { ...real, default: (options: { children?: string }) => (parsed.texts.push(options.children ?? ""), real.default(options)) };
});

const none = { say: () => {}, open: () => {} };
const settled = () => new Promise((resolve) => setTimeout(resolve, 20));

describe("replies prepared beforehand", () => {
  beforeEach(() => void (parsed.texts = []));

  it("are drawn without parsing, file markers as links included; structured replies are left to their renderer", async () => {
    const replies = ["**one** with [[file:report.csv]]", "- two\n- items", "third | text", 'x ]]>openui:content root = Card("hi")'];
    prepareBodies(replies, true);
    await waitFor(() => expect(parsed.texts).toHaveLength(3));
    parsed.texts = [];
    const { container } = render(
      <FileMarkerContext.Provider value={() => {}}>
        {replies.slice(0, 3).map((content) => (
          <MessageBody key={content} content={content} actions={none} />
        ))}
      </FileMarkerContext.Provider>,
    );
    expect(parsed.texts).toEqual([]);
    expect(container.querySelector("strong")?.textContent).toBe("one");
    expect(container.querySelector('a[href^="#zorls-file:"]')?.textContent).toBe("report.csv");
    expect(container.querySelectorAll("li")).toHaveLength(2);
  });

  it("replace what an earlier preparation left waiting", async () => {
    prepareBodies(["first **a**", "first **b**", "first **c**"], true);
    prepareBodies(["later **d**"], true);
    await settled();
    expect(parsed.texts.filter((text) => text.startsWith("first"))).toEqual([]);
    expect(parsed.texts).toHaveLength(1);
  });
});
