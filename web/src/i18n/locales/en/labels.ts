// English labels for what the program and the service say in their own terms: the actions a
// permission is asked for, and the figures of the operations page.
export default {
  zorls: {
    pack: { pick: "Choose a pack file…", none: "No file chosen" },
  },
  common: {
    errors: { invalid_answer: "Velmora sent an answer the page could not read. Try again in a moment." },
  },
  remote: {
    control: { off: "Control is taken and handed back while the computer runs." },
    errors: { invalid_answer: "Velmora sent an answer the page could not read. Try again in a moment." },
  },
  providers: {
    check: { notNow: "It could not be checked now: {{reason}} Its last check still holds." },
    errors: { invalid_answer: "Velmora sent an answer the page could not read. Try again in a moment." },
  },
  workspace: {
    none: { switchOn: "Switch on {{name}}'s computer" },
    emptyStates: {
      folder: { title: "This folder is empty", drop: "Drop files here to upload them.", text: "What the Zorl keeps here shows up in this list." },
      trash: { title: "The trash is empty", text: "What you delete waits here before it goes for good." },
      noMatch: { title: "Nothing matches", text: "Try other words, or clear the search." },
    },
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
