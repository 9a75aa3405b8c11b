// The agent chat's computer tab: offered for an agent with a computer, and shown by itself while
// a person controls that computer.
import { describe, expect, it } from "vitest";
import { screen, waitFor, within } from "@testing-library/react";
import { chatService, NOVA, showChat, signedInChat } from "./chat-page";

const WITH_COMPUTER = { ...NOVA, grants: { capabilities: ["computer.read", "computer.write"] } };
const answers = (control: string) => ({
  [`GET /api/v1/zorls/nova?messages=20`]: { zorl: WITH_COMPUTER, computer: { control }, tasks: [] },
  "POST /api/v1/zorls/nova/computer": { state: "running" },
});

signedInChat();

describe("the computer tab beside the agent chat", () => {
  it("opens the panel on the computer while a person has control", async () => {
    chatService({ computer: { control: "human" } }, answers("human"), WITH_COMPUTER);
    localStorage.setItem("zorls:panel", "closed");
    showChat();
    const tab = await screen.findByRole("tab", { name: "Computer" });
    await waitFor(() => expect(tab.getAttribute("aria-selected")).toBe("true"));
    const view = await screen.findByTestId("computer-tab");
    expect(await within(view).findByText(/You are in control/)).toBeTruthy();
  });

  it("is offered, not chosen, while the agent has control, and not offered without a computer", async () => {
    window.innerWidth = 1300;
    chatService({}, answers("agent"), WITH_COMPUTER);
    const first = showChat();
    const tab = await screen.findByRole("tab", { name: "Computer" });
    expect(tab.getAttribute("aria-selected")).toBe("false");
    expect(screen.getByRole("tab", { name: "Settings" }).getAttribute("aria-selected")).toBe("true");
    first.unmount();

    chatService({});
    showChat();
    await screen.findByRole("tab", { name: "Settings" });
    expect(screen.queryByRole("tab", { name: "Computer" })).toBeNull();
  });
});
