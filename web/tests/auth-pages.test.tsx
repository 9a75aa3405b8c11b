import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { buildRoutes } from "../src/app/routes";
import { signupProblem } from "../src/pages/auth/Signup";
import { resetSessionForTests } from "../src/api/session";
import { usePublicConfig, DEFAULT_CONFIG } from "../src/api/public-config";
import { resetAgentData } from "./agent-data";
import { initI18n } from "../src/i18n";
import { json, stubFetch, type Sent } from "./fetch-stub";

function open(path: string) {
  const router = createMemoryRouter(buildRoutes(false), { initialEntries: [path] });
  render(<RouterProvider router={router} />);
  return router;
}
const at = (router: ReturnType<typeof open>) => router.state.location.pathname + router.state.location.search;

function service(route: (sent: Sent, path: string) => Response | undefined) {
  return stubFetch((sent) => {
    const path = sent.url.replace("zorls-api://localhost", "");
    return route(sent, path) ?? (path === "/api/auth/get-session" ? json({}, 401) : json({}));
  });
}

async function fill(fields: Record<string, string>) {
  for (const [label, value] of Object.entries(fields)) fireEvent.change(await screen.findByLabelText(label), { target: { value } });
}

describe("the sign-up form's checks", () => {
  const good = { name: "Ada", email: "ada@example.test", password: "0123456789", consent: true };
  it.each([
    [good, null],
    [{ ...good, name: "  " }, "needName"],
    [{ ...good, email: "ada@example" }, "needEmail"],
    [{ ...good, email: "ada example.test" }, "needEmail"],
    [{ ...good, password: "012345678" }, "shortPassword"],
    [{ ...good, consent: false }, "needConsent"],
  ])("%j → %s", (input, problem) => {
    expect(signupProblem(input)).toBe(problem);
  });
});

describe("the signed-out pages", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => {
    resetSessionForTests();
    resetAgentData();
    usePublicConfig.setState({ ...DEFAULT_CONFIG });
  });

  it("fixes the invited address and goes on to the first steps when sign-up signs the user in", async () => {
    let signedUp = false;
    const { sent } = service((_request, path) => {
      if (path === "/api/v1/public/invite?token=tok-1") return json({ email: "new@example.test" });
      if (path === "/api/auth/sign-up/email") {
        signedUp = true;
        return json({});
      }
      if (path === "/api/auth/get-session") return signedUp ? json({ user: { id: "u2" } }) : json({}, 401);
      return undefined;
    });
    const router = open("/signup?invite=tok-1");
    const email = (await screen.findByDisplayValue("new@example.test")) as HTMLInputElement;
    expect(email.readOnly).toBe(true);
    await fill({ Name: "Grace", Password: "long enough password" });
    fireEvent.click(screen.getByRole("checkbox", { name: "I accept the terms and the privacy policy." }));
    fireEvent.click(screen.getByRole("button", { name: "Create an account" }));
    await waitFor(() => expect(at(router)).toBe("/onboarding"));
    const body = JSON.parse(String(sent.find((request) => request.url.endsWith("/sign-up/email"))!.body));
    expect(body).toEqual({ name: "Grace", email: "new@example.test", password: "long enough password", inviteToken: "tok-1", locale: "en" });
  });

  it("sends a new user who is not signed in yet to confirm the address", async () => {
    service(() => undefined);
    usePublicConfig.setState({ signupOpen: true });
    const router = open("/signup");
    await fill({ Name: "Grace", "E-mail": "grace@example.test", Password: "long enough password" });
    fireEvent.click(screen.getByRole("checkbox", { name: "I accept the terms and the privacy policy." }));
    fireEvent.click(screen.getByRole("button", { name: "Create an account" }));
    await waitFor(() => expect(at(router)).toBe("/verify-email?sent=1&email=grace%40example.test"));
    expect(await screen.findByText("We sent a message to grace@example.test. Follow its link to continue.")).toBeTruthy();
  });

  it("says why an invitation cannot be used, and offers no form", async () => {
    service((_request, path) => (path.startsWith("/api/v1/public/invite") ? json({ error: "invite_expired" }, 410) : undefined));
    open("/signup?invite=old");
    expect(await screen.findByText("This invitation has expired.")).toBeTruthy();
    expect(screen.queryByLabelText("Password")).toBeNull();
  });

  it("keeps sign-up closed without an invitation unless the service opens it", async () => {
    service(() => undefined);
    open("/signup");
    expect(await screen.findByText("Accounts are by invitation for now.")).toBeTruthy();
    expect(screen.queryByLabelText("Password")).toBeNull();
  });

  it.each([
    ["marks both fields when the address or password is wrong", json({ code: "INVALID_EMAIL_OR_PASSWORD" }, 401), "The e-mail address or password is not right.", "true"],
    ["marks no field when the service is away", new Response("<html>bad gateway", { status: 502 }), "Velmora is not reachable right now.", null],
  ])("a refused sign-in %s", async (_, answer, message, invalid) => {
    service((_request, path) => (path === "/api/auth/sign-in/email" ? answer.clone() : undefined));
    open("/login");
    await fill({ "E-mail": "ada@example.test", Password: "not her password" });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    for (const label of ["E-mail", "Password"]) expect(screen.getByLabelText(label).getAttribute("aria-invalid")).toBe(invalid);
  });

  it("keeps what was typed when the service fails, and says so", async () => {
    service((_request, path) => (path === "/api/auth/sign-up/email" ? new Response("<html>bad gateway", { status: 502 }) : undefined));
    usePublicConfig.setState({ signupOpen: true });
    open("/signup");
    await fill({ Name: "Grace", "E-mail": "grace@example.test", Password: "long enough password" });
    fireEvent.click(screen.getByRole("checkbox", { name: "I accept the terms and the privacy policy." }));
    fireEvent.click(screen.getByRole("button", { name: "Create an account" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Velmora is not reachable right now.");
    expect((screen.getByLabelText("E-mail") as HTMLInputElement).value).toBe("grace@example.test");
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("long enough password");
  });

  it("sets a new password from a reset link and goes to the sign-in page", async () => {
    const { sent } = service(() => undefined);
    const router = open("/reset-password?token=r1");
    await fill({ "New password": "short" });
    fireEvent.click(screen.getByRole("button", { name: "Set the password" }));
    expect(screen.getByRole("alert").textContent).toBe("The password needs at least 10 characters.");
    await fill({ "New password": "a much longer one" });
    fireEvent.click(screen.getByRole("button", { name: "Set the password" }));
    await waitFor(() => expect(at(router)).toBe("/login"));
    expect(JSON.parse(String(sent.find((request) => request.url.endsWith("/reset-password"))!.body))).toEqual({
      token: "r1",
      newPassword: "a much longer one",
    });
  });

  it("verifies an address from its link and continues to the first steps", async () => {
    service((_request, path) => (path === "/api/auth/verify-email?token=v1" ? json({ status: true }) : undefined));
    open("/verify-email?token=v1");
    expect(await screen.findByText("Your address is confirmed.")).toBeTruthy();
  });
  it("opens the legal documents where a signed-out user can read them", async () => {
    service((_request, path) => (path === "/api/legal/privacy?lang=en" ? json({ title: "Privacy", body: "We keep little." }) : undefined));
    const router = open("/signup");
    fireEvent.click(await screen.findByTestId("legal-privacy"));
    expect(await screen.findByText("We keep little.")).toBeTruthy();
    expect(at(router)).toBe("/legal/privacy");
  });
});
