import { afterEach, vi } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// Pages load their modules on demand; on a busy machine that takes many seconds. The bounds only
// end a wait that is never going to be met: a page that shows late still passes.
configure({ asyncUtilTimeout: 30_000 });
vi.setConfig({ testTimeout: 90_000 });

afterEach(() => {
  cleanup();
  delete window.__SHELL__;
  localStorage.clear();
  sessionStorage.clear();
});
