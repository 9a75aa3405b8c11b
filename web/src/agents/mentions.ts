// Who a group message is addressed to, from its mentions.

export interface Named {
  id: string;
  name?: string;
}

export interface Addressing {
  /** The agent the message is for, when one is picked. */
  receiver: string | null;
  /** Other agents mentioned. */
  collaborators: string[];
  /** "@everyone": every agent is addressed. */
  everyone: boolean;
}

interface Mention {
  id: string;
  start: number;
  end: number;
}

const EXPLICIT = /@\[([^\]]*)\]\(([A-Za-z0-9_-]+)\)/g;
const GREETING = /^\s*(?:(?:vale|ok|hola|oye|hey|please|por favor)[,\s]+)?/i;
const BOUNDARY = /[\s\p{P}]/u;

function findMentions(text: string, agents: Named[]): Mention[] {
  const found: Mention[] = [];
  const known = new Set(agents.map((a) => a.id));
  for (const match of text.matchAll(EXPLICIT)) {
    if (known.has(match[2]!)) found.push({ id: match[2]!, start: match.index!, end: match.index! + match[0].length });
  }
  const counts = new Map<string, number>();
  for (const agent of agents) {
    const name = agent.name?.trim().toLowerCase();
    if (name) counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  const named = agents
    .filter((a) => a.name?.trim() && counts.get(a.name.trim().toLowerCase()) === 1)
    .sort((a, b) => b.name!.trim().length - a.name!.trim().length);
  const lowered = text.toLowerCase();
  const overlaps = (start: number, end: number) => found.some((m) => start < m.end && m.start < end);
  for (const agent of named) {
    const needle = "@" + agent.name!.trim().toLowerCase();
    for (let at = lowered.indexOf(needle); at >= 0; at = lowered.indexOf(needle, at + 1)) {
      const end = at + needle.length;
      const after = text[end];
      if (after !== undefined && !BOUNDARY.test(after)) continue;
      if (overlaps(at, end)) continue;
      found.push({ id: agent.id, start: at, end });
    }
  }
  return found.sort((a, b) => a.start - b.start);
}

export function addressMessage(text: string, agents: Named[]): Addressing {
  const everyone = /(^|\s)@everyone(?=$|[\s\p{P}])/u.test(text);
  const mentions = findMentions(text, agents);
  const lead = text.match(GREETING)?.[0].length ?? 0;
  const first = mentions.find((m) => m.start === lead) ?? null;
  const receiver = everyone ? null : (first?.id ?? null);
  const collaborators: string[] = [];
  for (const mention of mentions) {
    if (mention.id !== receiver && !collaborators.includes(mention.id)) collaborators.push(mention.id);
  }
  return { receiver, collaborators, everyone };
}
