// The service's agent documents as the page reads them. Members beyond those named here are the
// service's; the page keeps them untouched.

export type Doc = Record<string, unknown>;

export interface AgentGrants {
  paused?: boolean;
  capabilities?: string[];
  [key: string]: unknown;
}

/** One entry of the agents list; "runs_on" "device" marks an agent bound to a Mac. */
export interface AgentEntry {
  id: string;
  name?: string;
  runs_on?: string;
  device_id?: string | null;
  device_label?: string | null;
  grants?: AgentGrants | null;
  model_name?: string | null;
  role?: string | null;
  instructions?: string | null;
  /** Its colour, its figure's style, the letter drawn without a picture, and the picture's version. */
  look?: { color?: string; character?: string | null; char?: string | null; image?: string | null } | null;
  grant_revision?: unknown;
  [key: string]: unknown;
}

export interface TaskCheckpoint {
  reason?: string | null;
  access?: unknown;
  [key: string]: unknown;
}

export interface Task {
  id: string;
  state: string;
  prompt?: string;
  prompt_truncated?: boolean;
  origin?: string | null;
  question?: unknown;
  checkpoint?: TaskCheckpoint | null;
  result?: { text?: string | null; resources?: unknown[] } | null;
  created_at?: string | null;
  updated_at?: string | null;
  [key: string]: unknown;
}

export interface Action {
  id: string;
  state: string;
  expires_at?: string | null;
  task_id?: string | null;
  /** What the decision is bound to; sent back with it. */
  digest?: string | null;
  /** The proposed action, in a line. */
  summary?: string | null;
  /** How to find out whether an action of unknown outcome went through. */
  hint?: string | null;
  [key: string]: unknown;
}

export interface Message {
  id: string;
  role: string;
  content: string;
  task_id?: string | null;
  created_at?: string | null;
  protected?: boolean;
  [key: string]: unknown;
}

export interface Attempt {
  task_id: string;
  started_at?: string | null;
  ended_at?: string | null;
  [key: string]: unknown;
}

export interface Recurrence {
  id: string;
  prompt?: string;
  title?: string;
  enabled?: boolean;
  next_at?: string | null;
  interval_seconds?: number | null;
  [key: string]: unknown;
}

/** One agent's details: GET "/" + id + "?messages=" + count. */
export interface AgentDetails {
  tasks: Task[];
  actions: Action[];
  messages: Message[];
  messagesMore?: boolean;
  adminHistoryRevision?: unknown;
  attempts: Attempt[];
  recurrences: Recurrence[];
  zorl?: AgentEntry | null;
  [key: string]: unknown;
}

export interface TeamSettings {
  spaces: Doc[];
  filters: Doc[];
  [key: string]: unknown;
}
