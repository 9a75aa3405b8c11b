// The billing page says it is a demonstration only when the service says so.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import Billing from "../src/pages/settings/Billing";
import { DEFAULT_CONFIG, useConfigAnswer, usePublicConfig } from "../src/api/public-config";
import { initI18n } from "../src/i18n";
import { serveRecorded } from "./recorded-service";

const NOTE = "Billing is in demonstration mode: nothing is charged.";

beforeAll(async () => {
  await initI18n("en");
});

beforeEach(() => {
  serveRecorded();
  usePublicConfig.setState({ ...DEFAULT_CONFIG });
  useConfigAnswer.setState({ keys: [] });
});

describe("the billing page", () => {
  it.each([
    ["the service has not said", [], null, false],
    ["the service answered without a billing mode", ["productName"], null, false],
    ["the service says it is a demonstration", ["billingMode"], "demo", true],
    ["the service says it charges", ["billingMode"], "live", false],
  ])("when %s", async (_when, keys, mode, demo) => {
    if (mode) usePublicConfig.setState({ billingMode: mode });
    useConfigAnswer.setState({ keys });
    render(<Billing />);
    const plan = await screen.findByRole("button", { name: /Manage billing|Choose a plan/ });
    expect(screen.queryByText(NOTE) !== null).toBe(demo);
    expect((plan as HTMLButtonElement).disabled).toBe(demo);
  });
});
