// Texts of the agent pages' later features: deliveries, the browser beside a local agent's chat,
// earlier messages, the computer tab, message actions, and the local agents' packs, models and looks.
export default {
  remote: {
    page: { full: "Open the computer page" },
  },
  providers: {
    picker: { later: "Choose later" },
  },
  zorls: {
    new: { model: "Model" },
  },
  local: {
    tools: { own: "Its tools" },
  },
  panel: {
    routines: {
      edit: "Edit",
      prompt: "What it does each time",
      every: "Every",
      interval: "Interval",
      unit: "Unit",
      units: { minutes: "minutes", hours: "hours", days: "days" },
    },
  },
  chat: {
    computerTab: "Computer",
    earlier: {
      load: "Earlier messages",
      loading: "Loading earlier messages…",
      failed: "The earlier messages could not be loaded.",
    },
    deliveries: {
      tab: "Deliveries",
      loading: "Loading the delivered files…",
      none: "Nothing delivered yet. Files this Zorl delivers in the conversation show here.",
      failed: "The delivered files could not be loaded.",
      retry: "Try again",
      pin: "Pin",
      unpin: "Unpin",
      pinned: "Pinned",
      delete: "Delete",
      cancel: "Cancel",
      deleteTitle: "Delete {{name}}?",
      deleteText: "The file goes from the deliveries of this Zorl. This cannot be undone.",
      gone: "This file is no longer among the deliveries.",
    },
  },
};
