// English labels for what the program and the service say in their own terms: the actions a
// permission is asked for, and the figures of the operations page.
export default {
  common: {
    errors: { invalid_answer: "Velmora sent an answer the page could not read. Try again in a moment." },
  },
  remote: {
    control: { off: "Control is taken and handed back while the computer runs." },
    errors: { invalid_answer: "Velmora sent an answer the page could not read. Try again in a moment." },
  },
  workspace: {
    errors: { invalid_answer: "Velmora sent an answer the page could not read. Try again." },
  },
  group: {
    errors: { invalid_answer: "Velmora sent an answer the page could not read. Nothing was lost: try again in a moment." },
  },
  chat: {
    errors: { invalid_answer: "Velmora sent an answer the page could not read. Nothing was lost: try again in a moment." },
  },
  local: {
    approvalDetails: {
      click: "Click “{{label}}”",
      fill: "Type “{{value}}” in {{label}}",
      select: "Choose “{{value}}” in {{label}}",
      keys: "Press {{keys}}",
      username: "Fill in the user name in “{{label}}”",
      password: "Fill in the password in “{{label}}”",
    },
  },
  ops: {
    names: {
      agents: "Zorls",
      running: "Working",
      queued: "Queued",
      tasks_today: "Tasks today",
      computers: "Computers",
      free: "Free",
      busy: "Busy",
    },
  },
};
