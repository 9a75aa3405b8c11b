/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { brandLogos } from "./scripts/brand-logos";
import { preloadTexts } from "./scripts/preload-texts";
import { firstLoadGroup } from "./scripts/first-load";

// The build lands in the repository's dist/ folder, which the native build embeds and serves at
// app://localhost/. Root-relative asset paths resolve against that origin.
export default defineConfig({
  plugins: [react(), tailwindcss(), brandLogos(), preloadTexts()],
  base: "/",
  resolve: {
    // The structured-reply runtime's development inspector loads its code from the network: never.
    alias: { "@openuidev/devtools": fileURLToPath(new URL("./src/chat/no-devtools.ts", import.meta.url)) },
  },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "safari16",
    sourcemap: false,
    chunkSizeWarningLimit: 800,
    rolldownOptions: {
      output: {
        codeSplitting: { groups: [firstLoadGroup(fileURLToPath(new URL(".", import.meta.url)).replace(/\/$/, ""))] },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
    // Module loading under jsdom is slow on a busy two-core machine.
    testTimeout: 30_000,
  },
});
