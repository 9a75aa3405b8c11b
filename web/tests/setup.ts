import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// Lazily loaded pages can take seconds to import on a busy two-core machine.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  delete window.__SHELL__;
  localStorage.clear();
  sessionStorage.clear();
});
