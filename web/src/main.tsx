import "@fontsource-variable/inter";
import "./styles.css";
import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { boot } from "./boot";
import { initI18n } from "./i18n";
import { App } from "./app/App";
import { BootError } from "./app/BootError";

let root: Root | null = null;
const mount = () => (root ??= createRoot(document.getElementById("root")!));

void boot({
  loadTexts: () => initI18n(),
  render: () =>
    mount().render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  renderError: () => mount().render(<BootError />),
});
