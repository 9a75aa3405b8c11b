// English texts, one object per namespace.
import agentTexts from "./agents-en";
import remote from "../../remote/locales/en";
import browser from "../../browser/locales/en";
import chatTexts from "./chat-en";
export default {
  ...agentTexts,
  ...chatTexts,
  remote,
  browser,
  common: {
    loading: "Loading…",
    retry: "Try again",
    close: "Close",
    errors: {
      generic: "Something went wrong. Please try again.",
      service_unavailable: "Velmora is not reachable right now.",
      upgrade_required: "This version of Velmora must be updated before this can load.",
      rate_limited: "Too many requests. Try again in a moment.",
      unauthorized: "The e-mail address or password is not right.",
    },
  },
  nav: {
    toggleSidebar: "Toggle sidebar",
    signOut: "Sign out",
  },
  auth: {
    signInTitle: "Sign in to Velmora",
    email: "E-mail",
    password: "Password",
    signIn: "Sign in",
    signingIn: "Signing in…",
  },
  desktop: {
    offline: "No connection to Velmora. Retrying…",
    update: {
      requiredTitle: "Update required",
      requiredText: "This version of Velmora is no longer supported. Update to version {{version}} or later to continue.",
      available: "Version {{version}} is available.",
      install: "Update",
      downloading: "Downloading the update…",
      checkAgain: "Check again",
      latest: "the latest version",
    },
    quick: {
      signedOut: "Sign in to Velmora to send tasks.",
      openApp: "Open Velmora",
    },
    notFound: "This page does not exist.",
    goHome: "Go to the start page",
    bootError: "Velmora could not start its interface. Restart the program to try again.",
  },
};
