// The account's plan and usage as the billing pages and the dashboard read them.
import { call } from "./account";
import { API_PREFIX } from "./constants";
import { dict } from "./dict";

export interface Meter {
  used: number;
  /** The cap or limit; null when there is none. */
  limit: number | null;
}

export interface Billing {
  plan: string | null;
  status: string | null;
  /** A plan is needed before agents can work. */
  planRequired: boolean;
  hours: Meter;
  runs: Meter;
  storage: Meter;
  resetsAt: string | null;
  /** Hours each agent's computer ran this period, by agent id. */
  hoursByZorl: Record<string, number>;
  seats: number | null;
}

type Doc = Record<string, unknown>;
const doc = (value: unknown): Doc => (value && typeof value === "object" && !Array.isArray(value) ? (value as Doc) : {});
const num = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);
const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

function meter(value: unknown, limitKey: string): Meter {
  const m = doc(value);
  return { used: num(m.used) ?? 0, limit: num(m[limitKey]) ?? num(m.limit) };
}

export function readBilling(answer: unknown): Billing {
  const root = doc(answer);
  const usage = doc(root.usage);
  const plan = root.plan;
  const byZorl = dict<number>();
  for (const [id, hours] of Object.entries(doc(usage.perZorl))) {
    const value = num(hours);
    if (value !== null) byZorl[id] = value;
  }
  return {
    plan: typeof plan === "string" ? plan : text(doc(plan).name),
    status: text(root.status),
    planRequired: root.planRequired === true,
    hours: meter(usage.hours, "cap"),
    runs: meter(usage.runs, "max"),
    storage: meter(usage.storage, "limit"),
    resetsAt: text(usage.resetsAt),
    hoursByZorl: byZorl,
    seats: num(root.quantity) ?? num(root.seats),
  };
}

export async function loadBilling(): Promise<Billing> {
  return readBilling(await call(`${API_PREFIX}/billing`));
}
