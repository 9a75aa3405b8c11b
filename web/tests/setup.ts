import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// Pages load their modules on demand; on a busy machine that takes more than the default second.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  delete window.__SHELL__;
  localStorage.clear();
  sessionStorage.clear();
});
