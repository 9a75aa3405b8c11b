import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => {
  cleanup();
  delete window.__SHELL__;
  localStorage.clear();
  sessionStorage.clear();
});
